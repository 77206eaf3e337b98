#pragma once
// The result lines of a command-line search, also written by the headless scanner: for every
// group in order, one line for its first member (the image that founded the group) and one line
// per further member with its similarity.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dimage.h"

namespace sorvelin {

// The similarity in [0, 1] that a member's line shows. A search that lists one target under
// several sources can give each line the similarity to that line's own source.
using TMemberSimilarity = std::function<float(const TDGroup& group, const TDImage& member)>;

// The member's own join similarity (FSimilarity): right for scans, where a record joins one group.
float JoinSimilarity(const TDGroup& group, const TDImage& member);

// A similarity in [0, 1] as a percent with one decimal and a point: 0.973 gives "97.3". Values
// outside [0, 1] are clamped and NaN reads as 0, so a line never shows "nan" or "-0.0".
std::string SimilarityPercentText(float similarity);

// "* DUPLICATES OF SOURCE IMAGE * : " + path for each group's first member and
// "*** DUPLICATE " + k + " (SIMILARITY " + percent + ") *** : " + path for member k = 1, 2, ...
// Groups without members give no line.
std::vector<std::string> BatchResultLines(const TDGroupList& groups,
                                          const TMemberSimilarity& similarity = JoinSimilarity);

// The lines, each followed by line_end (the result file uses "\r\n"); empty for no lines.
std::string JoinResultLines(const std::vector<std::string>& lines,
                            std::string_view line_end = "\r\n");

// Writes text to path so that path never holds a partial result: the text goes into a new file
// beside it, is flushed to the disk and then renamed over path, so an earlier file stays whole
// until the new one is complete (a full disk or an interrupt leaves it as it was). A symbolic
// link is followed and the file it names is replaced; a path that names a device or a pipe is
// written in place. False with "<path>: <the system's reason>" in error.
bool WriteResultFile(const std::string& path, std::string_view text, std::string& error);
// The same for any file the program replaces whole (result files, project files): 0, or the
// errno of the failure.
int ReplaceFileWith(const std::string& path, std::string_view text);

// Whether WriteResultFile can later write path: it is not a folder and its folder takes a new
// file. Asked before a long run so that a mistyped path fails at once; leaves nothing behind.
bool CheckResultPath(const std::string& path, std::string& error);

}  // namespace sorvelin
