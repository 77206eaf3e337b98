#pragma once
// The optional diagnostic log. Everything outside this file writes through LogLine, which does
// nothing unless logging is on and a log exists.
#include <cstdio>
#include <mutex>
#include <string>

namespace sorvelin {

enum TLogMessageMode { lmmSimple, lmmFullTimeInfo };

// 0 none, 1 information, 2 warning, 3 error, 4 fatal error.
using TLogKind = int;

class TLog {
 public:
  TLog();
  ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  const std::string& FileName() const { return file_name_; }
  // A different name closes the current file and creates (truncates) the new one.
  void SetFileName(const std::string& name);

  TLogMessageMode MessageMode() const { return mode_; }
  void SetMessageMode(TLogMessageMode mode) { mode_ = mode; }

  bool Open();
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // Safe to call from several threads at once: each line is written whole and flushed.
  void WriteRaw(const std::string& line);
  void WriteMessage(TLogKind kind, const std::string& text);
  void Write(const std::string& text) { WriteMessage(0, text); }

  // The line WriteMessage writes for a message, at the given local time text.
  static std::string FormatLine(TLogMessageMode mode, TLogKind kind, const std::string& text,
                                const std::string& time_text);

 private:
  std::string name_;
  std::string file_name_;
  TLogMessageMode mode_ = lmmFullTimeInfo;
  std::mutex lock_;
  std::FILE* file_ = nullptr;
};

// The program's one log, empty when none exists. Owners clear it before freeing the object.
extern TLog* GlobalLog;
// Whether logging is on; owners copy the EnableLog setting here when they create the log.
extern bool LogEnabled;

// Writes the text to the program's log when logging is on and a log exists.
void LogLine(const std::string& text);

// Owns the program's log for one scan or batch run: creates it in lmmSimple mode at the given
// path when enabled, publishes it as GlobalLog, and clears GlobalLog before freeing it.
class ScopedProgramLog {
 public:
  ScopedProgramLog(bool enabled, const std::string& file_name);
  ~ScopedProgramLog();
  ScopedProgramLog(const ScopedProgramLog&) = delete;
  ScopedProgramLog& operator=(const ScopedProgramLog&) = delete;

 private:
  TLog* log_ = nullptr;
  bool previous_enabled_ = false;
};

// The log file's name in the user's Documents folder.
inline constexpr const char* kLogFileName = "KVELT_Log.txt";

}  // namespace sorvelin
