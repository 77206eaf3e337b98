// Headless scanner for scripts and benchmarks: the window's scan engine and saved settings, the
// groups written as text or JSON.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app_info.h"
#include "app/perform_lock.h"
#include "cache/storage.h"
#include "config/lightroom.h"
#include "config/project.h"
#include "config/settings.h"
#include "engine/auto_check.h"
#include "engine/batch_result.h"
#include "engine/codec_probe.h"
#include "engine/dvezere.h"
#include "engine/file_types.h"
#include "engine/find_file.h"
#include "engine/perform.h"
#include "engine/scan_flags.h"
#include "options.h"
#include "report.h"
#include "scan_runner.h"

namespace {

using namespace sorvelin;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

std::atomic<bool> interrupted{false};
// Stores to these are all a signal handler may do.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  interrupted.store(true);
  AbortRequested.store(true);
}

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // A second interrupt ends the process at once, for a user who does not want to wait for the
  // loading tasks already under way.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int Fail(int code, const std::string& message) {
  std::string line = message;
  // Messages made for a message box may hold line breaks; standard error gets one line.
  for (size_t p; (p = line.find_first_of("\r\n")) != std::string::npos;) {
    const size_t e = line.find_first_not_of("\r\n", p);
    line.replace(p, e == std::string::npos ? std::string::npos : e - p, ": ");
  }
  std::fprintf(stderr, "pictwin-scan: %s\n", line.c_str());
  return code;
}

void Note(const std::string& message) {
  std::fprintf(stderr, "pictwin-scan: %s\n", message.c_str());
}

// Holds interrupts back while a file is written, so that the write is not cut short; one that
// came meanwhile is handled when the write is over.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

bool WriteStandardOutput(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

// Where the result of a scan goes: path itself, unless the scan was interrupted and path holds
// an earlier file. A partial result never takes the place of a complete one: it goes beside it,
// to PATH.partial, and standard error says so. A device or a pipe is no earlier result.
std::string ResultPath(const std::string& path, bool partial, const char* what) {
  if (!partial) return path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Note("the " + std::string(what) + " " + path + " holds a partial result");
    return path;
  }
  const std::string beside = path + ".partial";
  Note("the partial result goes to " + beside + "; the earlier " + what + " " + path +
       " is kept as it was");
  return beside;
}

// The report to the output file (replaced whole) or to standard output.
int WriteReport(const scan::ScanOptions& options, TDVezere& engine, const scan::ReportInfo& info) {
  const bool to_file = !options.output.empty();
  const std::string report = options.format == scan::OutputFormat::Json
                                 ? scan::JsonReport(engine, info)
                                 : scan::TextReport(engine, to_file ? "\r\n" : "\n");
  std::string error;
  if (to_file) {
    const std::string path = ResultPath(options.output, info.outcome.aborted, "output");
    InterruptsHeld held;
    if (!WriteResultFile(path, report, error)) return Fail(kExitFailed, error);
  } else if (!WriteStandardOutput(report)) {
    return Fail(kExitFailed, std::string("standard output: ") + std::strerror(errno));
  }
  return kExitOk;
}

// A saved project's result set in the chosen format; nothing is scanned.
int ShowProject(const scan::ScanOptions& options) {
  TProjectContent content;
  std::string error;
  if (!ReadProjectFile(options.read_project, content, error)) return Fail(kExitFailed, error);
  TDVezere engine;
  ApplyProjectContent(std::move(content), engine);
  // A project keeps no file identities; the files as they are now tell which members are one.
  for (auto& image : engine.FImages) {
    struct stat st {};
    if (image->FInode == 0 && ::stat(image->FullName().c_str(), &st) == 0) {
      image->FDevice = static_cast<uint64_t>(st.st_dev);
      image->FInode = static_cast<uint64_t>(st.st_ino);
    }
  }
  scan::ReportInfo info;
  info.project = options.read_project;
  for (const auto& folder : engine.FFolders) info.folders.push_back(folder.Path);
  info.outcome.files = static_cast<int32_t>(engine.FImages.size());
  return WriteReport(options, engine, info);
}

// Acts on the marked files, one line each on standard output; stops between files when
// interrupted. Exit status 1 when any file failed.
int PerformMarked(const scan::ScanOptions& options, const TSettings& settings, TDVezere& engine) {
  TPerformOptions perform;
  perform.Action = static_cast<TPerformAction>(*options.perform);
  perform.Destination = options.perform_to;
  perform.KeepFolderStructure = options.keep_structure.value_or(settings.KeepFolderStructure);
  perform.DeleteEmptyFolders = options.delete_empty_folders.value_or(settings.DeleteEmptyFolders);
  perform.Sidecars = settings.EnableSidecars;
  perform.SidecarExts = settings.SidecarExtList();
  perform.PictureExts = PictureExtensions();
  perform.CompareContent = engine.FMethod.FindMode == 1;
  for (const auto& folder : engine.FFolders) perform.Roots.push_back(folder.Path);
  perform.DryRun = options.dry_run;

  // One run at a time acts on this user's files; a second one waits for the first, then finds
  // every file as the first left it (the files are looked at again before each act).
  TPerformLock lock;
  if (!options.dry_run) {
    bool told = false;
    for (;;) {
      const int error = lock.TryAcquire();
      if (error == 0) break;
      if (error != EWOULDBLOCK) return Fail(kExitFailed, "cannot take the lock: " + lock.Cause());
      if (!told) Note("waiting: " + lock.Cause());
      told = true;
      if (interrupted.load()) {
        Note("interrupted while waiting: no file was touched");
        return kExitInterrupted;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  bool failed = false;
  auto print = [&](const TPerformResult& result) {
    std::printf("%s\n", scan::EscapedLine(result.Message).c_str());
    failed = failed || result.Outcome == TPerformOutcome::Failed;
  };
  const TPerformPlan plan = PlanPerform(engine.FGroups);
  for (const TPerformResult& skipped : SkippedResults(plan)) print(skipped);
  auto performer = MakePerformer(perform);
  for (TDImage* image : plan.Items) {
    if (interrupted.load()) break;
    for (const auto& result : performer->Perform(*image)) print(result);
  }
  for (const auto& result : performer->Finish()) print(result);
  if (std::fflush(stdout) != 0) return Fail(kExitFailed, "standard output: write failed");
  if (interrupted.load()) {
    Note("interrupted: the files not listed above were not touched");
    return kExitInterrupted;
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  InitAppInfo();
  scan::ScanOptions options;
  std::string error;
  if (!scan::ParseScanOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
    return Fail(kExitUsage, error);
  if (options.help) {
    const TSettings saved;  // the defaults the help shows
    std::fputs(scan::HelpText(saved).c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    std::fputs(scan::VersionText().c_str(), stdout);
    return kExitOk;
  }
  InstallInterruptHandlers();
  // Checked before a scan that may take hours; nothing is created until the results are there.
  for (const std::string* path : {&options.output, &options.project})
    if (!path->empty() && !CheckResultPath(*path, error)) return Fail(kExitFailed, error);
  if (!options.read_project.empty()) return ShowProject(options);

  InstallEmbeddedCodecProbe();
  TSettings settings;  // loads the saved settings; never saved from here
  scan::ApplyScanOptions(options, settings);
  // Equal files have equal sizes: the window refuses these rules for that method too.
  if (options.autocheck && settings.FindMode == 1 &&
      (*options.autocheck == acSmallerSizes || *options.autocheck == acLargerSizes))
    return Fail(kExitUsage,
                "The selected auto-check action is not applicable in equal files scan mode.");
  // A saved name that is a path could put cache files anywhere; it is not followed.
  if (!options.cache && !scan::IsPlainCacheName(settings.CacheName)) {
    Note("the saved cache name \"" + settings.CacheName +
         "\" is not a plain name (empty, or with \"/\", \"\\\" or \"..\"); scanning without a "
         "cache");
    settings.CacheName.clear();
  }
  // Named caches live in the settings' cache folder; "--no-cache" leaves the name empty.
  SetDefaultCacheOpener(MakeCacheOpener(settings.CacheFolder));

  TFindFile finder;
  std::vector<std::string> masks;
  settings.FillFileMasks(masks);
  finder.SetFilters(masks);

  TDVezere engine;
  for (const auto& folder : options.folders) engine.FFolders.push_back({folder, 0});
  engine.FSampleFiles = options.samples;
  engine.FSampleSearch = !options.samples.empty();
  if (!options.lightroom.empty() && !PrepareLightroomScan(options.lightroom, engine, error))
    return Fail(kExitFailed, options.lightroom + ": " + error);

  const bool progress = !options.quiet && ::isatty(STDERR_FILENO);
  scan::ReportInfo info;
  info.method = settings.FindMode;
  info.similarity = settings.Similarity;
  info.folders = options.folders;
  // A project written from the results says how they were made.
  engine.FMethod = {.FindMode = settings.FindMode,
                    .Similarity = settings.Similarity,
                    .Duration = settings.Duration,
                    .EXIFTagIndex = settings.EXIFTagIndex};
  info.outcome = scan::RunScan(engine, settings, finder, settings.CacheName, progress, interrupted);
  if (!info.outcome.error.empty()) return Fail(kExitFailed, info.outcome.error);

  for (const auto& line : engine.FCacheRepairs) Note(line);
  if (!options.quiet)
    for (const auto& line : engine.FCollapsed) Note("listed once: " + line);
  if (info.outcome.aborted) Note("the scan was interrupted; what it had found is written");
  if (engine.FCacheWriteFailures > 0) Note(engine.CacheWriteFailureText());

  if (options.autocheck) {
    const TExcludeRules rules = scan::ExcludeRulesOf(options, settings);
    for (const auto& group : engine.FGroups)
      AutoCheckGroup(*group, *options.autocheck, rules, engine);
  }

  if (!options.project.empty()) {
    TProject project;
    project.CacheName = settings.CacheName;
    const std::string path = ResultPath(options.project, info.outcome.aborted, "project");
    InterruptsHeld held;
    if (!project.SaveAs(path, engine, error)) return Fail(kExitFailed, error);
  }
  if (const int code = WriteReport(options, engine, info); code != kExitOk) return code;
  if (progress) Note(scan::SummaryLine(engine, info));
  if (info.outcome.aborted) return kExitInterrupted;
  // An interrupted scan has not compared every file; nothing is acted on then.
  if (options.perform) return PerformMarked(options, settings, engine);
  return kExitOk;
}
