#pragma once
// The command-line search: sources against targets (or among themselves), results to a file.
#include <string>

namespace sorvelin {

class TDVezere;
class TSettings;

// Runs the search the engine's list and output fields describe, with the signature cache at
// cache_path (folder and base name).
void BatchSearch(TDVezere& engine, TSettings& settings, const std::string& cache_path);

}  // namespace sorvelin
