#include "scan_runner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "engine/dvezere.h"
#include "engine/find_file.h"
#include "engine/scan_flags.h"
#include "engine/scan_thread.h"

namespace sorvelin::scan {

namespace {

using Clock = std::chrono::steady_clock;

// Short enough that the phase timings mean something on small folders; the line is redrawn less
// often.
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

const char* PhaseName(int phase) {
  switch (phase) {
    case 0:
      return "Listing files";
    case 1:
      return "Preprocessing";
    case 2:
      return "Comparing";
    default:
      return "Preparing results";
  }
}

// One line on standard error, rewritten in place.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}

  void Draw(int phase, int32_t processed, int32_t file_count, Clock::time_point now) {
    if (!enabled_ || phase < 0 || (phase == last_phase_ && now - last_draw_ < kRedrawInterval))
      return;
    last_phase_ = phase;
    last_draw_ = now;
    char text[128];
    if (phase == 0) {
      std::snprintf(text, sizeof text, "%s: %d found", PhaseName(phase), file_count);
    } else {
      const int64_t total = 2 * static_cast<int64_t>(std::max(file_count, 0));
      const int64_t position = std::clamp<int64_t>(processed, 0, total);
      std::snprintf(text, sizeof text, "%s: %lld/%lld (%d%%)", PhaseName(phase),
                    static_cast<long long>(position), static_cast<long long>(total),
                    total > 0 ? static_cast<int>(100 * position / total) : 100);
    }
    Show(text);
  }

  void Clear() {
    if (enabled_ && width_ > 0) Show("");
  }

 private:
  void Show(const std::string& text) {
    std::string line = "\r" + text;
    // Blanks over what a longer previous line left.
    if (text.size() < width_) line.append(width_ - text.size(), ' ');
    if (text.empty()) line += '\r';
    width_ = text.size();
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }

  bool enabled_;
  int last_phase_ = -2;
  Clock::time_point last_draw_{};
  size_t width_ = 0;
};

int64_t Milliseconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

ScanOutcome RunScan(TDVezere& engine, const TSettings& settings, TFindFile& finder,
                    const std::string& cache_name, bool show_progress,
                    const std::atomic<bool>& interrupted) {
  ScanOutcome outcome;
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;

  TDVezereThread thread(engine, settings, finder);
  // No cache store is installed: with OpenCache empty the scan runs without a cache.
  thread.FCacheName = cache_name;
  thread.OnError = [&](const std::string& message) { outcome.error = message; };
  thread.OnTerminate = [&] {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    ended.notify_all();
  };

  ProgressLine progress(show_progress);
  const Clock::time_point start = Clock::now();
  // When phases 1, 2 and 3 were first seen; a phase passed between two looks gets the later look.
  std::array<Clock::time_point, 4> reached{};
  std::array<bool, 4> seen{};
  int32_t files_seen = 0;
  thread.Start();
  for (bool finished = false; !finished;) {
    // The scan clears the flag when it starts, so an early interrupt is raised again here.
    if (interrupted.load() && !AbortRequested.load()) AbortRequested = true;
    {
      std::unique_lock<std::mutex> guard(lock);
      finished = ended.wait_for(guard, kPollInterval, [&] { return done; });
    }
    const Clock::time_point now = Clock::now();
    const int phase = engine.FPhase.load();
    for (int p = 1; p <= std::min(phase, 3); ++p) {
      if (!seen[p]) reached[p] = now;
      seen[p] = true;
    }
    // During listing and preprocessing FFileCount counts every record taken in.
    if (phase == 0 || phase == 1) files_seen = std::max(files_seen, engine.FFileCount.load());
    progress.Draw(phase, engine.FProcessed.load(), engine.FFileCount.load(), now);
  }
  thread.WaitFor();
  const Clock::time_point end = Clock::now();
  progress.Clear();

  for (int p = 1; p <= 3; ++p)
    if (!seen[p]) reached[p] = end;
  outcome.timings.total_ms = Milliseconds(end - start);
  if (engine.FPhase.load() >= 0) {
    outcome.timings.list_ms = Milliseconds(reached[1] - start);
    outcome.timings.preprocess_ms = Milliseconds(reached[2] - reached[1]);
    outcome.timings.compare_ms = Milliseconds(end - reached[2]);
  }

  outcome.aborted = interrupted.load() || AbortRequested.load();
  // A scan that ran to its end leaves an exact count behind, whether or not the watcher saw the
  // short phases: the comparing loop takes FProcessed from n to 2n - 1 for n records, and a search
  // by samples keeps FFileCount at n. Undecodable files left the records before that.
  int32_t files_left = 0;
  if (!outcome.aborted && engine.FPhase.load() >= 2) {
    if (engine.FSampleSearch) {
      files_left = engine.FFileCount.load();
    } else {
      const int32_t processed = engine.FProcessed.load();
      files_left = processed > 0 ? (processed + 1) / 2 : 0;
    }
    std::lock_guard<std::mutex> guard(engine.FErrorLock);
    files_left += static_cast<int32_t>(engine.FCorruptImages.size());
  }
  outcome.files = std::max(files_seen, files_left);
  return outcome;
}

}  // namespace sorvelin::scan
