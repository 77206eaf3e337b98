// The command-line road: no window, no message box, only an exit code and the files it writes.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "app/known_folders.h"
#include "app/log.h"
#include "config/settings.h"
#include "engine/batch_search.h"
#include "engine/dvezere.h"
#include "pictwin/entry.h"

namespace sorvelin::entry {

namespace {

bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

int RunBatchRoad(const Params& params, const std::string& whole_command_line) {
  int exit_code = kExitOk;
  // What the option checks found missing, said once on standard error.
  std::vector<std::string> problems;
  try {
    // Declared in this order so they are freed engine first, then settings, then the log.
    std::unique_ptr<ScopedProgramLog> log;
    auto settings = std::make_unique<TSettings>();
    auto engine = std::make_unique<TDVezere>();

    log = std::make_unique<ScopedProgramLog>(settings->EnableLog,
                                             SpecialFolder(kFolderDocuments) + kLogFileName);
    LogLine("Command line: " + whole_command_line);

    std::string value;
    const bool has_sources = ReadOption(params, "-src_list", value);
    if (has_sources) engine->FSourceListFile = value;
    if (!IsExistingFile(value)) {
      exit_code = kExitNoSourceList;
      problems.push_back(!has_sources || value.empty()
                             ? "-src_list is missing (the text file listing the source images)"
                             : "-src_list names no existing file: " + value);
    }

    if (ReadOption(params, "-target_list", value)) engine->FTargetListFile = value;

    if (ReadOption(params, "-log", value)) engine->FOutputFile = value;
    if (Trim(value).empty()) {
      exit_code = kExitNoOutput;
      problems.push_back("-log is missing or blank (the file that receives the result)");
    }

    bool found = ReadOption(params, "-s", value);
    settings->Similarity = ThresholdFromOption(found, value);

    std::string cache_path;
    if (!ReadOption(params, "-db", cache_path)) {
      exit_code = kExitNoCache;
      problems.push_back("-db is missing (the signature cache path)");
    }

    if (HasOption(params, "-p")) engine->FPSwitch = true;

    if (exit_code == kExitOk) {
      std::string failure;
      try {
        const TBatchOutcome outcome = BatchSearch(*engine, *settings, cache_path);
        failure = outcome.Error;
        // The search ran, but the next one will decode these files again: said, not failed.
        if (failure.empty() && engine->FCacheWriteFailures > 0)
          std::fprintf(stderr, "pictwin: %s\n", engine->CacheWriteFailureText().c_str());
      } catch (const std::exception& error) {
        failure = std::string("the search failed: ") + error.what();
        LogLine("*** Error: " + failure);
      } catch (...) {
        failure = "the search failed with an unknown error";
        LogLine("*** Error: " + failure);
      }
      if (!failure.empty()) {
        exit_code = kExitSearchFailed;
        problems.push_back(failure);
      }
    }
    engine.reset();
    settings.reset();
    log.reset();
  } catch (const std::exception& error) {
    // Clean-up has run through the owners above. A run that had not failed yet did not do its
    // work, which is no success.
    if (exit_code == kExitOk) {
      exit_code = kExitSearchFailed;
      problems.push_back(std::string("the search could not start: ") + error.what());
    }
  } catch (...) {
    if (exit_code == kExitOk) {
      exit_code = kExitSearchFailed;
      problems.push_back("the search could not start: unknown error");
    }
  }
  if (!problems.empty()) {
    std::string line = "pictwin: ";
    for (size_t i = 0; i < problems.size(); ++i) line += (i ? "; " : "") + problems[i];
    if (exit_code != kExitSearchFailed) line += " (pictwin --help shows the usage)";
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return exit_code;
}

}  // namespace sorvelin::entry
