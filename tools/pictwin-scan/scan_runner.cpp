#include "scan_runner.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "config/engine_options.h"
#include "config/settings.h"
#include "engine/dvezere.h"
#include "engine/find_file.h"
#include "engine/scan_flags.h"
#include "engine/scan_thread.h"
#include "report.h"

namespace sorvelin::scan {

namespace {

using Clock = std::chrono::steady_clock;

// Short enough that the phase timings mean something on small folders; the line is redrawn less
// often.
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

int64_t Milliseconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The phases shown, one line each; preparing the results belongs to comparing.
constexpr int kShownPhases = 3;
const char* const kPhaseNames[kShownPhases] = {"Listing files", "Preprocessing", "Comparing"};

// Where a phase stands: done of total files (total -1 while the listing runs, when no total is
// known yet).
struct PhaseCount {
  int64_t done = 0;
  int64_t total = -1;
};

// One line per phase on standard error: the running phase's line is redrawn in place and, once
// the scan has left the phase, completed at 100 % and ended; phases the scan passed between two
// looks get their completed line too.
class PhaseProgress {
 public:
  PhaseProgress(bool enabled, Clock::time_point start) : enabled_(enabled), phase_start_(start) {}

  // shown: the phase the scan is in (0..2), running: its count now, finals: the counts of the
  // phases it has left.
  void Update(int shown, const PhaseCount& running, const std::array<PhaseCount, 3>& finals,
              Clock::time_point now) {
    if (!enabled_ || shown < 0) return;
    while (current_ < shown) Complete(finals[static_cast<size_t>(current_)], now, nullptr);
    if (now - last_draw_ < kRedrawInterval && drawn_) return;
    last_draw_ = now;
    drawn_ = true;
    const int64_t elapsed = Milliseconds(now - phase_start_);
    std::string text = std::string(kPhaseNames[current_]) + ": ";
    if (running.total < 0) {
      text += std::to_string(running.done) + " found, " + DurationText(elapsed) + " elapsed";
    } else {
      const int64_t total = std::max<int64_t>(running.total, 0);
      const int64_t done = std::clamp<int64_t>(running.done, 0, total);
      text += Fraction(done, total) + ", " + DurationText(elapsed) + " elapsed, ";
      // The rate so far carries on; nothing can be said before the first file is done.
      text += done > 0 ? "about " + DurationText(elapsed * (total - done) / done) + " left"
                       : std::string("time left not known yet");
    }
    Show(text, false);
  }

  // The scan has ended: the lines of the phases up to where it got are completed. A scan that
  // stopped early (stop_note says why) has its line end where it stopped.
  void Finish(int reached, const PhaseCount& running, const std::array<PhaseCount, 3>& finals,
              const char* stop_note, Clock::time_point now) {
    if (!enabled_) return;
    const int last = stop_note ? std::max(reached, 0) : kShownPhases - 1;
    while (current_ < last) Complete(finals[static_cast<size_t>(current_)], now, nullptr);
    if (current_ == last && current_ < kShownPhases)
      Complete(stop_note ? running : finals[static_cast<size_t>(current_)], now, stop_note);
  }

 private:
  static std::string Fraction(int64_t done, int64_t total) {
    const int percent = total > 0 ? static_cast<int>(100 * done / total) : 100;
    return std::to_string(done) + " of " + std::to_string(total) + " files (" +
           std::to_string(percent) + "%)";
  }

  void Complete(const PhaseCount& count, Clock::time_point now, const char* note) {
    const int64_t total = std::max<int64_t>(count.total, count.total < 0 ? count.done : 0);
    const int64_t done = note ? std::clamp<int64_t>(count.done, 0, total) : total;
    std::string text = std::string(kPhaseNames[current_]) + ": " + Fraction(done, total) + ", " +
                       DurationText(Milliseconds(now - phase_start_)) + " elapsed";
    if (note) text += std::string(", ") + note;
    Show(text, true);
    ++current_;
    phase_start_ = now;
    drawn_ = false;
  }

  void Show(std::string text, bool end_line) {
    // A line wider than the terminal would wrap, and "\r" would then redraw only its last part.
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
        text.size() >= size.ws_col)
      text.resize(size.ws_col - 1u);
    std::string line = "\r" + text;
    // Blanks over what a longer previous line left.
    if (text.size() < width_) line.append(width_ - text.size(), ' ');
    width_ = end_line ? 0 : text.size();
    if (end_line) line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }

  bool enabled_;
  int current_ = 0;
  Clock::time_point phase_start_;
  Clock::time_point last_draw_{};
  bool drawn_ = false;
  size_t width_ = 0;
};

}  // namespace

ScanOutcome RunScan(TDVezere& engine, const TSettings& settings, TFindFile& finder,
                    const std::string& cache_name, bool show_progress,
                    const std::atomic<bool>& interrupted) {
  ScanOutcome outcome;
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;

  TDVezereThread thread(engine, ScanOptionsFrom(settings), finder);
  // No cache store is installed: with OpenCache empty the scan runs without a cache.
  thread.FCacheName = cache_name;
  thread.OnError = [&](const std::string& message) {
    std::lock_guard<std::mutex> guard(lock);
    outcome.error = message;
  };
  thread.OnTerminate = [&] {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    ended.notify_all();
  };

  // What the phases count, from the engine's progress counters: preprocessing takes FProcessed from
  // 0 to FFileCount; comparing takes it from n to 2n - 1 for n records, except in a visual search
  // by samples, which counts the samples done from 0.
  const bool visual = settings.FindMode == 0;
  const bool by_samples = engine.FSampleSearch;
  const auto samples = static_cast<int64_t>(engine.FSampleFiles.size());
  int64_t compared = -1;  // the records compared, FFileCount when the comparing phase began
  auto comparing_total = [&] { return by_samples ? samples : std::max<int64_t>(compared, 0); };
  auto running_count = [&](int phase) {
    PhaseCount count;
    if (phase <= 0) {
      count.done = engine.FFileCount.load();
    } else if (phase == 1) {
      count.done = engine.FProcessed.load();
      count.total = engine.FFileCount.load();
    } else {
      const int64_t base = visual && by_samples ? 0 : std::max<int64_t>(compared, 0);
      count.done = engine.FProcessed.load() - base;
      count.total = comparing_total();
    }
    return count;
  };
  auto final_counts = [&] {
    const int64_t considered = engine.FFilesConsidered.load();
    const int64_t total = comparing_total();
    return std::array<PhaseCount, 3>{PhaseCount{considered, considered},
                                     PhaseCount{considered, considered}, PhaseCount{total, total}};
  };

  const Clock::time_point start = Clock::now();
  PhaseProgress progress(show_progress, start);
  // When phases 1, 2 and 3 were first seen; a phase passed between two looks gets the later look.
  std::array<Clock::time_point, 4> reached{};
  std::array<bool, 4> seen{};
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
    // FFileCount holds the records to compare from the moment the phase begins until the
    // results are prepared, when the ungrouped ones leave.
    if (phase == 2 && compared < 0) compared = engine.FFileCount.load();
    if (!finished) progress.Update(std::min(phase, 2), running_count(phase), final_counts(), now);
  }
  thread.WaitFor();
  const Clock::time_point end = Clock::now();

  for (int p = 1; p <= 3; ++p)
    if (!seen[p]) reached[p] = end;
  outcome.timings.total_ms = Milliseconds(end - start);
  const int last_phase = engine.FPhase.load();
  if (last_phase >= 0) {
    outcome.timings.list_ms = Milliseconds(reached[1] - start);
    outcome.timings.preprocess_ms = Milliseconds(reached[2] - reached[1]);
    outcome.timings.compare_ms = Milliseconds(end - reached[2]);
  }

  outcome.aborted = interrupted.load() || AbortRequested.load();
  // A comparing phase that passed between two looks: its loop left FProcessed at 2n - 1.
  if (compared < 0 && last_phase >= 2 && !by_samples) {
    const int64_t processed = engine.FProcessed.load();
    compared = processed > 0 ? (processed + 1) / 2 : 0;
  }
  const char* stop_note = outcome.aborted          ? "interrupted"
                          : !outcome.error.empty() ? "failed"
                                                   : nullptr;
  progress.Finish(std::min(last_phase, 2), running_count(std::min(last_phase, 2)), final_counts(),
                  stop_note, end);
  outcome.files = engine.FFilesConsidered.load();
  return outcome;
}

}  // namespace sorvelin::scan
