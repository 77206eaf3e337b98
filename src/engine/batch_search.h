#pragma once
// The command-line search: sources against targets (or among themselves). The batch road
// (pictwin/batch_road.h) opens the cache, reads the lists, runs these and writes the result.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/comparer.h"
#include "engine/dvezere.h"
#include "engine/loader.h"

namespace sorvelin {

class ISignatureCache;

// What the search reads of the user's options (config/engine_options.h fills it from the
// settings).
struct TBatchOptions {
  TLoadOptions Load;
  TCompareOptions Compare;
  uint8_t Priority = 2;  // of the workers (thread_priority.h)
};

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
void LoadImageList(TDVezere& engine, const TBatchOptions& options, ISignatureCache* cache,
                   std::vector<std::string>& lines, TImageList& target);

// Compares the loaded sources against the targets in the engine's FImages, or, without targets
// (with_targets false), among themselves; targets named but none usable compare nothing.
// Afterwards FImages owns every record (targets, then sources) and FGroups holds the groups;
// returns the result file's lines, each member's with its similarity to its own group's source.
std::vector<std::string> SearchImageLists(TDVezere& engine, const TBatchOptions& options,
                                          TImageList& sources, bool with_targets);

}  // namespace sorvelin
