#pragma once
// Runs one scan on the engine's scan thread while the calling thread watches its progress
// counters: it times the phases, draws the progress line and passes an interrupt on to the scan.
#include <atomic>
#include <cstdint>
#include <string>

namespace sorvelin {
class TDVezere;
class TFindFile;
class TSettings;
}  // namespace sorvelin

namespace sorvelin::scan {

struct ScanTimings {
  int64_t list_ms = 0;        // building the file list
  int64_t preprocess_ms = 0;  // signatures (or hashes, metadata)
  int64_t compare_ms = 0;     // comparing and preparing the results
  int64_t total_ms = 0;
};

struct ScanOutcome {
  ScanTimings timings;
  // Image files the scan considered (found by the walk, listed by a catalog, the samples), before
  // any was set aside as corrupt, unreadable or lacking what the method compares.
  int32_t files = 0;
  bool aborted = false;
  // Set when the scan could not run (the signature cache could not be opened).
  std::string error;
};

// interrupted is set by the signal handler; the watcher raises AbortRequested from it for as long
// as the scan runs (the scan clears that flag when it starts). With show_progress standard error
// gets one line per phase (listing, preprocessing, comparing): files done of the phase's files,
// the time spent and an estimate of the time left, redrawn in place and ended at 100 %.
ScanOutcome RunScan(TDVezere& engine, const TSettings& settings, TFindFile& finder,
                    const std::string& cache_name, bool show_progress,
                    const std::atomic<bool>& interrupted);

}  // namespace sorvelin::scan
