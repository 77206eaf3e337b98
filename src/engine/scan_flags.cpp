/*
 * Defines the process-wide stop flag of the scan, starting false.
 */
#include "engine/scan_flags.h"

namespace sorvelin {

std::atomic<bool> AbortRequested{false};

}  // namespace sorvelin
