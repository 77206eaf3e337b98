#pragma once
#include <atomic>

namespace sorvelin {

// Set by the window (or a signal handler of a headless run) to stop the scan; read by the scan
// thread and every task. Cleared by the scan thread at its start.
extern std::atomic<bool> AbortRequested;

}  // namespace sorvelin
