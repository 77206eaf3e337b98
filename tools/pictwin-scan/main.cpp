// Headless scanner for scripts and benchmarks: the window's scan engine and saved settings, the
// groups written as text or JSON.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_info.h"
#include "cache/storage.h"
#include "config/lightroom.h"
#include "config/project.h"
#include "config/settings.h"
#include "engine/batch_result.h"
#include "engine/codec_probe.h"
#include "engine/dvezere.h"
#include "engine/find_file.h"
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
  std::fprintf(stderr, "pictwin-scan: %s\n", message.c_str());
  return code;
}

// Whether the output file can be written, asked before a scan that may take hours. Creates the
// file when missing and leaves an existing one as it is until the report replaces it.
bool CanWrite(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

bool WriteStandardOutput(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  InitAppInfo();
  scan::ScanOptions options;
  std::string error;
  if (!scan::ParseScanOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
    return Fail(kExitUsage, error);
  if (options.help) {
    std::fputs(scan::HelpText().c_str(), stdout);
    return kExitOk;
  }
  InstallInterruptHandlers();
  if (!options.output.empty() && !CanWrite(options.output, error)) return Fail(kExitFailed, error);

  InstallEmbeddedCodecProbe();
  TSettings settings;  // loads the saved settings; never saved from here
  scan::ApplyScanOptions(options, settings);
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
  info.outcome = scan::RunScan(engine, settings, finder, settings.CacheName, progress, interrupted);
  if (!info.outcome.error.empty()) return Fail(kExitFailed, info.outcome.error);

  if (!options.project.empty()) {
    TProject project;
    project.CacheName = settings.CacheName;
    if (!project.SaveAs(options.project, engine, error)) return Fail(kExitFailed, error);
  }

  const bool to_file = !options.output.empty();
  const std::string report = options.format == scan::OutputFormat::Json
                                 ? scan::JsonReport(engine, info)
                                 : scan::TextReport(engine, to_file ? "\r\n" : "\n");
  if (to_file) {
    if (!WriteResultFile(options.output, report, error)) return Fail(kExitFailed, error);
  } else if (!WriteStandardOutput(report)) {
    return Fail(kExitFailed, std::string("standard output: ") + std::strerror(errno));
  }
  return info.outcome.aborted ? kExitInterrupted : kExitOk;
}
