#pragma once
// The background scan: builds the image records of the folders (and catalog or sample files),
// fills each with what the comparison method needs, compares them and leaves the duplicate groups
// in the engine. It reports progress only through the engine's counters and never touches a window.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/comparer.h"
#include "engine/dvezere.h"
#include "engine/filter.h"
#include "engine/loader.h"

namespace sorvelin {

class TFindFile;
class ISignatureCache;
class ScopedProgramLog;

// Opens the named signature cache for a sample size; on failure returns null and sets error.
using TCacheOpener = std::function<std::unique_ptr<ISignatureCache>(
    const std::string& name, int sample_size, std::string& error)>;

// What a scan reads of the user's options, taken once when the scan is made
// (config/engine_options.h fills it from the settings).
struct TScanOptions {
  TResultMethod Method;     // FindMode 0 is the visual method; 1 to 4 read no pixels
  TLoadOptions Load;        // the visual method's loading
  TCompareOptions Compare;  // the visual method's comparing
  bool Recurse = true;      // walk the subfolders of the listed folders
  uint8_t Priority = 2;     // of the scan thread and its workers (thread_priority.h)
  bool EnableLog = false;   // write the scan log in the documents folder
  TFilter Filter;           // applies when its EnableFilter is set
};

class TDVezereThread {
 public:
  TDVezereThread(TDVezere& engine, TScanOptions options, TFindFile& finder);
  // Asks a running scan to end and waits for it.
  ~TDVezereThread();
  TDVezereThread(const TDVezereThread&) = delete;
  TDVezereThread& operator=(const TDVezereThread&) = delete;

  // The cache chosen for the scan; empty: none.
  std::string FCacheName;
  // How to open it (the cache store provides one).
  TCacheOpener OpenCache;
  // Called on the scan thread, with the text to show, when the cache cannot be opened or saved,
  // and when the scan fails on an unexpected error: that run then ends without a result set
  // (OnTerminate still follows).
  std::function<void(const std::string&)> OnError;
  // Called on the scan thread when the scan has ended (the window queues its handler from here).
  std::function<void()> OnTerminate;

  // Runs the scan on a new thread.
  void Start();
  // Runs the scan on the calling thread (headless runs and tests).
  void Execute();
  void WaitFor();
  bool Running() const;

  // The window closing: the scan skips its comparing phase and ends.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Holds the scan at its next pause point (between records and between task submissions), where
  // it holds no lock; tasks already handed to workers run to their end.
  void Pause();
  void Resume();
  bool Paused() const;
  // Whether the scan is standing at a pause point now.
  bool Held() const { return held_; }

 private:
  // The scan with its top-level guard: no error leaves the scan thread.
  void Run();
  void Scan();
  void Failed(const std::string& what);
  void Finish();
  void PausePoint();
  bool Stopping() const;

  TDVezere& engine_;
  const TScanOptions options_;
  TFindFile& finder_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> running_{false};
  mutable std::mutex pause_lock_;
  std::condition_variable pause_changed_;
  bool paused_ = false;
  std::atomic<bool> held_{false};
  // Whether the run has reached OnTerminate.
  bool finished_ = false;
  std::unique_ptr<ScopedProgramLog> log_;
};

}  // namespace sorvelin
