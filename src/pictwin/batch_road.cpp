// The command-line road: no window, no message box, only an exit code and the files it writes.
#include <sys/stat.h>

#include <memory>

#include "app/log.h"
#include "app/known_folders.h"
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
  try {
    // Declared in this order so they are freed engine first, then settings, then the log.
    std::unique_ptr<ScopedProgramLog> log;
    auto settings = std::make_unique<TSettings>();
    auto engine = std::make_unique<TDVezere>();

    log = std::make_unique<ScopedProgramLog>(settings->EnableLog,
                                             SpecialFolder(kFolderDocuments) + kLogFileName);
    LogLine("Command line: " + whole_command_line);

    std::string value;
    if (ReadOption(params, "-src_list", value)) engine->FSourceListFile = value;
    if (!IsExistingFile(value)) exit_code = kExitNoSourceList;

    if (ReadOption(params, "-target_list", value)) engine->FTargetListFile = value;

    if (ReadOption(params, "-log", value)) engine->FOutputFile = value;
    if (Trim(value).empty()) exit_code = kExitNoOutput;

    bool found = ReadOption(params, "-s", value);
    settings->Similarity = ThresholdFromOption(found, value);

    std::string cache_path;
    if (!ReadOption(params, "-db", cache_path)) exit_code = kExitNoCache;

    if (HasOption(params, "-p")) engine->FPSwitch = true;

    if (exit_code == kExitOk) {
      try {
        BatchSearch(*engine, *settings, cache_path);
      } catch (...) {
        // A failing search still ends the run normally; its errors are in its own output.
      }
    }
    engine.reset();
    settings.reset();
    log.reset();
  } catch (...) {
    // Clean-up has run through the owners above; the code decided so far stands.
  }
  return exit_code;
}

}  // namespace sorvelin::entry
