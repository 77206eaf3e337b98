/*
 * Writes diagnostic lines to a file that is created or truncated when its name is set; in full
 * mode each line gets the local time and kind. ScopedProgramLog sets GlobalLog and LogEnabled and
 * later restores them, and LogLine reads both before writing.
 */
#include "app/log.h"

#include <ctime>

namespace sorvelin {

TLog* GlobalLog = nullptr;
bool LogEnabled = false;

namespace {

const char* KindName(TLogKind kind) {
  switch (kind) {
    case 1:
      return "Information";
    case 2:
      return "Warning";
    case 3:
      return "Error";
    case 4:
      return "FATAL ERROR";
    default:
      // Kind 0 and unknown kinds give an empty name, so a full line reads "[time]  : text".
      return "";
  }
}

std::string LocalTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%x %X", &tm);
  return buf;
}

}  // namespace

TLog::TLog() = default;

TLog::~TLog() {
  Close();
}

void TLog::SetFileName(const std::string& name) {
  // Setting the same name again keeps the open file, so it is not truncated.
  if (name == file_name_) return;
  Close();
  file_name_ = name;
  Open();
}

bool TLog::Open() {
  if (file_) return true;
  if (file_name_.empty()) return false;
  // On failure file_ stays null, and WriteRaw then drops every line.
  file_ = std::fopen(file_name_.c_str(), "wb");
  return file_ != nullptr;
}

void TLog::Close() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void TLog::WriteRaw(const std::string& line) {
  if (!file_) return;
  std::lock_guard<std::mutex> guard(lock_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fwrite("\r\n", 1, 2, file_);
  // Flushed after each line, so the text is on disk even if the process dies next.
  std::fflush(file_);
}

std::string TLog::FormatLine(TLogMessageMode mode, TLogKind kind, const std::string& text,
                             const std::string& time_text) {
  if (mode == lmmFullTimeInfo) return "[" + time_text + "] " + KindName(kind) + " : " + text;
  return text;
}

void TLog::WriteMessage(TLogKind kind, const std::string& text) {
  WriteRaw(FormatLine(mode_, kind, text, mode_ == lmmFullTimeInfo ? LocalTimeText() : ""));
}

void LogLine(const std::string& text) {
  if (!LogEnabled) return;
  // Owners publish and clear the global on their own thread before and after the concurrent
  // writers run, so a plain read sees either a live log or none.
  TLog* log = GlobalLog;
  if (log) log->Write(text);
}

ScopedProgramLog::ScopedProgramLog(bool enabled, const std::string& file_name)
    : previous_enabled_(LogEnabled) {
  LogEnabled = enabled;
  // When disabled, no log is made and GlobalLog is left as it was.
  if (!enabled) return;
  log_ = new TLog();
  log_->SetMessageMode(lmmSimple);
  log_->SetFileName(file_name);
  GlobalLog = log_;
}

ScopedProgramLog::~ScopedProgramLog() {
  // Cleared only while it is still this owner's log, so a log published by someone else since then
  // stays.
  if (GlobalLog == log_) GlobalLog = nullptr;
  delete log_;
  LogEnabled = previous_enabled_;
}

}  // namespace sorvelin
