// The command-line road: no window, no message box, only an exit code and the files it writes.
#include "pictwin/batch_road.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "app/known_folders.h"
#include "app/log.h"
#include "cache/storage.h"
#include "config/engine_options.h"
#include "config/settings.h"
#include "engine/batch_result.h"
#include "engine/batch_search.h"
#include "engine/dvezere.h"
#include "engine/signature.h"
#include "pictwin/entry.h"

namespace sorvelin {

namespace {

bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsReadable(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

TBatchOutcome BatchSearch(TDVezere& engine, const TSettings& settings,
                          const std::string& cache_path) {
  engine.ClearResults();
  auto failed = [](const std::string& error) {
    LogLine("*** Error: " + error);
    return TBatchOutcome{error};
  };
  if (!IsExistingFile(engine.FSourceListFile)) {
    LogLine("*** Error: Could not find \"-src_list\" file: " + engine.FSourceListFile);
    return {"Could not find \"-src_list\" file: " + engine.FSourceListFile};
  }
  // A list that exists but cannot be read would otherwise pass for an empty one.
  std::string error;
  if (!IsReadable(engine.FSourceListFile, error)) return failed(error);
  if (IsExistingFile(engine.FTargetListFile) && !IsReadable(engine.FTargetListFile, error))
    return failed(error);
  if (!CheckResultPath(engine.FOutputFile, error)) return failed(error);
  std::vector<std::string> source_lines = ReadImageList(engine.FSourceListFile);

  const TBatchOptions options = BatchOptionsFrom(settings);
  const int s = options.Load.SampleSize;
  SetCurrentSampleSize(s);
  std::unique_ptr<TStorage> cache =
      TStorage::Open(CacheBaseForDbPath(cache_path), PrecisionLevelForSampleSize(s), error);
  if (!cache) return failed(error);
  // What opening repaired (also logged by the store); loading adds what it finds later.
  for (std::string& line : cache->TakeRepairs()) engine.FCacheRepairs.push_back(std::move(line));
  std::vector<std::string> target_lines;
  if (IsExistingFile(engine.FTargetListFile)) target_lines = ReadImageList(engine.FTargetListFile);

  // Targets named but none usable: nothing is compared (the sources are not compared among
  // themselves either).
  const bool with_targets = !target_lines.empty();
  TImageList sources;
  if (!source_lines.empty()) LoadImageList(engine, options, cache.get(), source_lines, sources);
  if (!target_lines.empty())
    LoadImageList(engine, options, cache.get(), target_lines, engine.FImages);
  engine.FCacheWriteFailures = cache->WriteFailures().Count;
  engine.FCacheWriteError = cache->WriteFailures().First;
  if (!cache->Flush(error)) LogLine("*** Error: " + error);
  cache.reset();

  const std::vector<std::string> lines = SearchImageLists(engine, options, sources, with_targets);
  if (!WriteResultFile(engine.FOutputFile, JoinResultLines(lines, "\r\n"), error))
    return failed(error);
  return {};
}

namespace entry {

namespace {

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

}  // namespace entry
}  // namespace sorvelin
