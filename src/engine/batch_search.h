#pragma once
// The command-line search: sources against targets (or among themselves), results to a file.
#include <string>
#include <vector>

#include "engine/dvezere.h"

namespace sorvelin {

class ISignatureCache;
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
TBatchOutcome BatchSearch(TDVezere& engine, TSettings& settings, const std::string& cache_path);

// The paths of a list file: a byte-order mark selects UTF-8, UTF-16 LE or BE (UTF-8 without
// one); lines end with CR LF, LF or CR; a line wrapped in double quotes loses them and a doubled
// quote inside becomes one; empty lines are left out. Each path is made absolute (from the
// current folder) and normalised lexically ("//" and "/./" collapse), so that one file is spelled
// one way. UTF-16 lists may carry bytes of names that are not UTF-8 as lone surrogates
// (Utf16ToPath). Empty when the file cannot be read.
std::vector<std::string> ReadImageList(const std::string& path);

// Makes a record with signatures of every line's file and appends it to target: served by the
// cache when it holds them, else decoded by loading tasks (which store them in the cache). Lines
// that give no record are deleted from lines, in one pass; so is a line naming the same file
// (device and inode) as an earlier line, which becomes a line of the engine's FCollapsed. What
// opening the cache repaired goes to the engine's FCacheRepairs. cache may be null.
void LoadImageList(TDVezere& engine, const TSettings& settings, ISignatureCache* cache,
                   std::vector<std::string>& lines, TImageList& target);

}  // namespace sorvelin
