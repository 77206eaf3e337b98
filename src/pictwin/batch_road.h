#pragma once
// The command-line search as the batch road runs it: the lists read, the signature cache opened,
// the engine's search run with the options of the settings, the result file written.
#include <string>

namespace sorvelin {

class TDVezere;
class TSettings;

// How a search ended. Error is empty when the search ran and wrote its result file; otherwise it
// is one line naming the file that failed and the system's reason (the same text follows
// "*** Error: " in the log), and no result file was written.
struct TBatchOutcome {
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

// Runs the search the engine's list and output fields describe, with the signature cache at
// cache_path (folder and base name). Afterwards the engine's FImages own every record (targets,
// then sources) and FGroups holds the groups the result file lists. A result path that cannot be
// written is found before any image is read.
TBatchOutcome BatchSearch(TDVezere& engine, const TSettings& settings,
                          const std::string& cache_path);

}  // namespace sorvelin
