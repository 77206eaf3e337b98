/*
 * Checks TLog: how FormatLine builds a line from mode, kind, text and time stamp, and how the file
 * log writes CRLF-ended lines, drops the file's old content when it opens, puts each line on disk
 * at once and keeps lines whole under concurrent writers. The last test covers LogLine, which
 * writes only while a ScopedProgramLog created with logging on owns GlobalLog.
 */
#include "app/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace sorvelin {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Log, FormatsLinesByMode) {
  struct Case {
    TLogMessageMode mode;
    TLogKind kind;
    std::string line;
  };
  // In full-time mode a line reads "[time] label : text", with an empty label for kind 0; simple
  // mode and a mode number outside the enum both give the bare text.
  const Case cases[] = {
      {lmmSimple, 3, "text"},
      {lmmFullTimeInfo, 0, "[T]  : text"},
      {lmmFullTimeInfo, 1, "[T] Information : text"},
      {lmmFullTimeInfo, 2, "[T] Warning : text"},
      {lmmFullTimeInfo, 3, "[T] Error : text"},
      {lmmFullTimeInfo, 4, "[T] FATAL ERROR : text"},
      {static_cast<TLogMessageMode>(7), 3, "text"},
  };
  // "T" is passed as the time stamp, so the expected lines need no clock.
  for (const auto& c : cases) EXPECT_EQ(TLog::FormatLine(c.mode, c.kind, "text", "T"), c.line);
}

TEST(Log, WritesCrLfLinesAndTruncatesOnEveryOpen) {
  test::TempDir dir("log");
  // The file starts with a line from an earlier run; the final check shows that line was dropped
  // when the log opened.
  const std::string path = dir.write("KVELT_Log.txt", "previous run\r\n");
  {
    TLog log;
    EXPECT_EQ(log.MessageMode(), lmmFullTimeInfo);
    log.SetMessageMode(lmmSimple);
    log.SetFileName(path);
    ASSERT_TRUE(log.IsOpen());
    log.Write("Loading \"/a/ü.jpg\"");
    // The line is on disk at once, before the log closes.
    EXPECT_EQ(ReadAll(path), "Loading \"/a/ü.jpg\"\r\n");
    // Passing the current name does not reopen, so the file is not truncated again and "second"
    // follows the first line.
    log.SetFileName(path);  // the same name again changes nothing
    log.Write("second");
  }
  EXPECT_EQ(ReadAll(path), "Loading \"/a/ü.jpg\"\r\nsecond\r\n");
}

TEST(Log, UncreatableFileLeavesTheLogClosedAndSilent) {
  test::TempDir dir("log");
  TLog log;
  // The folder does not exist, so the file cannot be created; later writes are dropped without
  // error and Open keeps failing, as it does for a log with no name.
  log.SetFileName(dir.file("missing-folder/KVELT_Log.txt"));
  EXPECT_FALSE(log.IsOpen());
  log.Write("dropped");
  EXPECT_FALSE(log.Open());
  TLog unnamed;
  EXPECT_FALSE(unnamed.Open());
}

TEST(Log, ConcurrentWritersKeepEveryLineWhole) {
  test::TempDir dir("log");
  const std::string path = dir.file("log.txt");
  {
    TLog log;
    log.SetMessageMode(lmmSimple);
    log.SetFileName(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&log, t] {
        // 4 threads times 500 lines gives the 2000 lines counted below, each 100 copies of one
        // letter.
        for (int i = 0; i < 500; ++i) log.Write(std::string(100, static_cast<char>('a' + t)));
      });
    for (auto& th : threads) th.join();
  }
  std::istringstream in(ReadAll(path));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    // getline strips only the '\n', so a whole line is 100 letters plus '\r'; a line mixing two
    // threads' text would fail the length or letter check.
    ASSERT_EQ(line.size(), 101u);
    EXPECT_EQ(line.back(), '\r');
    EXPECT_EQ(line.find_first_not_of(line[0]), 100u);
    ++count;
  }
  EXPECT_EQ(count, 2000);
}

TEST(Log, LogLineWritesOnlyWhenEnabled) {
  test::TempDir dir("log");
  const std::string path = dir.file("KVELT_Log.txt");
  {
    ScopedProgramLog off(false, path);
    LogLine("nothing");
  }
  EXPECT_FALSE(std::filesystem::exists(path));  // no file is created or touched
  {
    ScopedProgramLog on(true, path);
    ASSERT_NE(GlobalLog, nullptr);
    LogLine("Starting scan...");
  }
  // Leaving the scope clears GlobalLog, so the LogLine after it is dropped and only the enabled
  // line reaches the file.
  EXPECT_EQ(GlobalLog, nullptr);
  LogLine("after the owner is gone");
  EXPECT_EQ(ReadAll(path), "Starting scan...\r\n");
}

}  // namespace
}  // namespace sorvelin
