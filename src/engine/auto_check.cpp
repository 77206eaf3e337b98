/*
 * Decides, for one duplicate group, which images get marked (FCheckState 1) and which one the
 * chosen rule keeps unmarked. AutoCheckGroup first resets every mark and records each image's
 * protection, from the do-not-mark rules or a flagged folder. It then picks a pass from the rule.
 * The dimensions rules use DimensionsPass, which compares pixel area and then file size. The other
 * rules use SingleKeyPass over one key per image, such as size, a day count or a length, with a
 * sign that turns "keep the largest" into "keep the smallest". The protected count from the first
 * step is what lets the passes mark every unprotected image when a protected one already survives.
 */
#include "engine/auto_check.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/bar_list.h"
#include "app/file_times.h"
#include "app/paths.h"
#include "engine/dvezere.h"

namespace sorvelin {

// Entry i is the list text of the TAutoCheckRule with value i; each text names the files that get
// marked.
const char* const kAutoCheckRuleTexts[kAutoCheckRuleCount] = {
    "Do not autocheck any images",
    "Smaller dimensions",
    "Smaller file sizes if dimensions are equal",
    "Smaller dimensions or smaller file sizes if dimensions are equal",
    "Smaller file sizes regardless of dimensions",
    "Larger file sizes regardless of dimensions",
    "Older dates",
    "Newer dates",
    "Longer file names",
    "Shorter file names",
    "Shorter paths",
    "Longer paths",
};

int64_t SizeUnitFactor(int unit) {
  switch (unit) {
    case 0:
      return 1;
    case 1:
      return 1024;
    case 2:
      return 1048576;
    default:
      return -1;
  }
}

namespace {

// A file without a modification time is older than any real date (year 1 is about -693594).
constexpr double kMissingDate = -1.0e9;
constexpr double kMsPerDay = 86400000.0;

// The image's modification time as a linear local day count, so that differences are durations.
double ImageDays(const TDImage& image) {
  if (image.FModified == 0) return kMissingDate;
  return LinearDays(FileTimeToDateTime(image.FModified));
}

// Two dates closer than one millisecond are one date. Half a file-time tick below the millisecond
// absorbs the rounding of day fractions, so 10000 ticks apart still counts as apart.
int CompareDays(double a, double b) {
  // Example: a gap of 0.5 ms becomes 0.5 and compares equal, while 2 ms becomes 2.0 and compares
  // as 1 or -1.
  const double ms = (a - b) * kMsPerDay;
  if (std::fabs(ms) < 1.0 - 0.00005) return 0;
  return ms < 0 ? -1 : 1;
}

// Size threshold in bytes, computed without overflow; -1 when the unit is not one of the three.
int64_t ThresholdBytes(int64_t size, int unit) {
  const int64_t factor = SizeUnitFactor(unit);
  if (factor < 0) return -1;
  // Saturates instead of overflowing: with unit 2, a size of 5 gives 5 * 1048576 = 5242880 bytes,
  // while any size above max / 1048576 gives the int64 maximum.
  if (size > std::numeric_limits<int64_t>::max() / factor)
    return std::numeric_limits<int64_t>::max();
  return size * factor;
}

// The file name without its folder and without its extension.
std::string BareName(const std::string& name) {
  // Only the last dot ends the name, so "a.b.jpg" gives "a.b" and a name without a dot stays
  // whole.
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool HasExtension(const std::vector<std::string>& masks, const TDImage& image) {
  // Builds the mask by putting "*" before FExt and looks for that mask in the list.
  return barlist::Contains(masks, "*" + image.FExt);
}

bool EarlierThan(const TDImage& image, TDateTime limit) {
  // Because a missing time is kMissingDate, an image without a time is earlier than any limit and
  // never later than one.
  return CompareDays(ImageDays(image), LinearDays(limit)) < 0;
}

bool LaterThan(const TDImage& image, TDateTime limit) {
  return CompareDays(ImageDays(image), LinearDays(limit)) > 0;
}

// The state one run works on: the group, its protection marks and E.
struct TGroupRun {
  TDGroup& group;
  // Number of images in the group, including protected ones; a pass marks at most count - 1 images
  // through its first branch.
  int count = 0;            // c
  int protected_count = 0;  // E

  TDImage& at(size_t i) const { return *group[i]; }
  static bool IsProtected(const TDImage& image) {
    // Either flag protects: excluded images are skipped outright, and folder-protected images are
    // never marked but still count in E.
    return image.FExcludedByRule != 0 || image.FInProtectedFolder != 0;
  }
};

void Mark(TDImage& image) {
  image.FCheckState = 1;
}

// The single-key marking pass. cmp(a, b) is above 0 when key a is better (the kind the rule keeps)
// than key b, 0 when they count as equal, below 0 when a is worse. Size rules take the best value
// over every image and need more protected images than candidates to mark the last tie; the
// other rules take it over the unprotected images only and need any protected image.
template <class Key, class Cmp>
void SingleKeyPass(const TGroupRun& run, const std::vector<Key>& keys, Key start, bool size_rule,
                   Cmp cmp) {
  const size_t c = keys.size();
  Key best = start;
  for (size_t i = 0; i < c; ++i) {
    // Size rules let a protected image set the best value, so an unprotected image with a smaller
    // size is marked even when it is the largest unprotected one.
    if (!size_rule && TGroupRun::IsProtected(run.at(i))) continue;
    if (cmp(keys[i], best) > 0) best = keys[i];
  }
  int t = 0;
  for (size_t i = 0; i < c; ++i)
    if (!TGroupRun::IsProtected(run.at(i)) && cmp(keys[i], best) == 0) ++t;
  const int e = run.protected_count;
  const bool last_tie = size_rule ? e > t : e > 0;

  int checked = 0, n = 0;
  for (size_t i = 0; i < c; ++i) {
    TDImage& image = run.at(i);
    if (image.FExcludedByRule) continue;
    const int order = cmp(keys[i], best);
    const bool in_folder = image.FInProtectedFolder != 0;
    // checked counts only marks of worse images, not tie marks.
    const bool room = checked < run.count - 1;
    if (room && order < 0 && !in_folder) {
      Mark(image);
      ++checked;
      continue;
    }
    // Once count - 1 worse images are marked, later images are looked at only when exactly one
    // unprotected image holds the best key and some image is protected.
    if (!room && !(t == 1 && e > 0)) continue;
    if (order > 0 || in_folder) continue;
    if (order < 0) {
      Mark(image);
      ++checked;
    } else {
      ++n;
      // Every tie but the last is marked; the last is marked only when last_tie says a protected
      // image survives. Example: sizes 5, 5, 3 with none protected give t = 2, so the first 5 and
      // the 3 are marked and the second 5 stays.
      if (n < t || (n == t && last_tie)) Mark(image);
    }
  }
}

// The dimensions marking pass: of the largest area the largest file stays, everything smaller
// is marked.
void DimensionsPass(const TGroupRun& run) {
  const size_t c = run.group.Count();
  auto area = [&](size_t i) {
    return static_cast<int64_t>(run.at(i).FWidth) * static_cast<int64_t>(run.at(i).FHeight);
  };
  int64_t a = std::numeric_limits<int64_t>::min();
  // Area and the file size below are maximised over every image, protected ones included, like the
  // size rules.
  for (size_t i = 0; i < c; ++i) a = std::max(a, area(i));
  int64_t s = std::numeric_limits<int64_t>::min();
  for (size_t i = 0; i < c; ++i)
    if (area(i) == a) s = std::max(s, run.at(i).FFileSize);
  int t = 0, u_count = 0;
  for (size_t i = 0; i < c; ++i) {
    if (TGroupRun::IsProtected(run.at(i)) || area(i) != a) continue;
    ++t;
    // u_count counts the unprotected largest-area images that also have the largest size s; with
    // more than one, all but one of them must be marked.
    if (run.at(i).FFileSize == s) ++u_count;
  }
  const int e = run.protected_count;

  int checked = 0, n = 1, u = 1;
  for (size_t i = 0; i < c; ++i) {
    TDImage& image = run.at(i);
    if (image.FExcludedByRule) continue;
    const bool in_folder = image.FInProtectedFolder != 0;
    const bool room = checked < run.count - 1;
    const int64_t ai = area(i);
    if (room && ai < a && !in_folder) {
      Mark(image);
      ++checked;
      continue;
    }
    if (!room && !(t == 1 && e > 0)) continue;
    if (ai > a || in_folder) continue;
    if (ai < a) {
      Mark(image);
      ++checked;
      continue;
    }
    // Equal-area images are marked only when several unprotected ones share the largest area, and
    // the last of them only if a protected image exists; n counts the marked ones from 1.
    if (!(t > 1 && (n < t || (n == t && e > 0)))) continue;
    const int64_t size = image.FFileSize;
    // Example: two largest-area images of 10 bytes each give u_count 2. The first is marked (u
    // becomes 2), the second meets n == t with e = 0 and stays.
    if (u_count > 1 && u < u_count) {
      if (size == s) {
        Mark(image);
        ++n;
        ++u;
      } else if (size < s) {
        Mark(image);
        ++n;
      }
    } else if (size < s) {
      Mark(image);
      ++n;
    }
  }
}

template <class T>
int Order(T a, T b) {
  // Three-way result, so multiplying it by -1 reverses which key counts as better.
  return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

bool HasWord(const std::vector<std::string>& words, const std::string& text) {
  return barlist::HasWord(text, words);
}

bool TExcludeRules::Matches(const TDImage& image) const {
  if (HasExtension(Extensions, image)) return true;
  // FolderWords only widens the word rule to the folder, so it has no effect while NameWords is
  // off.
  if (NameWords && HasWord(Words, BareName(image.FName))) return true;
  if (NameWords && FolderWords && HasWord(Words, image.FFolder)) return true;
  // A threshold only counts when its size is positive and its unit is known; comparisons are
  // strict, so a file exactly at the limit does not match.
  if (Smaller && SmallerSize > 0) {
    const int64_t limit = ThresholdBytes(SmallerSize, SmallerUnit);
    if (limit >= 0 && image.FFileSize < limit) return true;
  }
  if (Bigger && BiggerSize > 0) {
    const int64_t limit = ThresholdBytes(BiggerSize, BiggerUnit);
    if (limit >= 0 && image.FFileSize > limit) return true;
  }
  if (Older && EarlierThan(image, OlderDate)) return true;
  if (Newer && LaterThan(image, NewerDate)) return true;
  return false;
}

bool TQuickCheckCriteria::Matches(const TDImage& image) const {
  bool active = false;
  if (!Folders.empty()) {
    active = true;
    bool inside = false;
    for (const auto& folder : Folders)
      if (!folder.empty() && PathStartsWith(image.FFolder, folder)) inside = true;
    if (!inside) return false;
  }
  if (!Extensions.empty()) {
    active = true;
    if (!HasExtension(Extensions, image)) return false;
  }
  if (NameWords && !Words.empty()) {
    active = true;
    if (!HasWord(Words, BareName(image.FName))) return false;
  }
  if (Smaller && SmallerSize > 0) {
    const int64_t limit = ThresholdBytes(SmallerSize, SmallerUnit);
    if (limit >= 0) {
      active = true;
      if (image.FFileSize >= limit) return false;
    }
  }
  // Unlike Smaller, a zero BiggerSize still activates this test, and it then requires a file size
  // above 0.
  if (Bigger) {
    const int64_t limit = ThresholdBytes(BiggerSize, BiggerUnit);
    if (limit >= 0) {
      active = true;
      if (image.FFileSize <= limit) return false;
    }
  }
  if (Older) {
    active = true;
    if (!EarlierThan(image, OlderDate)) return false;
  }
  if (Newer) {
    active = true;
    if (!LaterThan(image, NewerDate)) return false;
  }
  // When no criterion is active the image does not match, so empty criteria check nothing.
  return active;
}

void AutoCheckGroup(TDGroup& group, int rule, const TExcludeRules& rules, const TDVezere& engine) {
  TGroupRun run{group};
  run.count = static_cast<int>(group.Count());
  for (TDImage* image : group) {
    // Marks and flags are reset before the empty-group return, so no stale mark survives a rerun.
    image->FCheckState = 0;
    image->FExcludedByRule = rules.Matches(*image) ? 1 : 0;
    image->FInProtectedFolder = engine.InFlaggedFolder(image->FFolder, 0) ? 1 : 0;
    if (TGroupRun::IsProtected(*image)) ++run.protected_count;
  }
  if (run.count == 0) return;

  // Whether every image shares the first image's width and height; this decides between the size
  // and dimension passes for rules 1 to 3.
  bool same_dimensions = true;
  for (const TDImage* image : group)
    if (image->FWidth != group[0]->FWidth || image->FHeight != group[0]->FHeight)
      same_dimensions = false;

  enum class Pass { None, SizeLargest, SizeSmallest, Dimensions, Key };
  Pass pass = Pass::None;
  switch (rule) {
    case acSmallerSizes:
      pass = Pass::SizeLargest;
      break;
    case acSmallerSizesEqualDimensions:
      pass = same_dimensions ? Pass::SizeLargest : Pass::None;
      break;
    case acSmallerDimensionsOrSizes:
      pass = same_dimensions ? Pass::SizeLargest : Pass::Dimensions;
      break;
    case acSmallerDimensions:
      pass = same_dimensions ? Pass::None : Pass::Dimensions;
      break;
    case acLargerSizes:
      pass = Pass::SizeSmallest;
      break;
    case acOlderDates:
    case acNewerDates:
    case acLongerNames:
    case acShorterNames:
    case acShorterPaths:
    case acLongerPaths:
      pass = Pass::Key;
      break;
    default:
      break;
  }

  switch (pass) {
    case Pass::None:
      return;
    case Pass::Dimensions:
      DimensionsPass(run);
      return;
    case Pass::SizeLargest:
    case Pass::SizeSmallest: {
      std::vector<int64_t> sizes;
      for (const TDImage* image : group) sizes.push_back(image->FFileSize);
      const int sign = pass == Pass::SizeLargest ? 1 : -1;
      // sizes[0] is safe because an empty group returned earlier; starting from a real key keeps
      // best within the group's values.
      SingleKeyPass(run, sizes, sizes[0], true,
                    [sign](int64_t a, int64_t b) { return sign * Order(a, b); });
      return;
    }
    case Pass::Key:
      break;
  }

  if (rule == acOlderDates || rule == acNewerDates) {
    std::vector<double> days;
    for (const TDImage* image : group) days.push_back(ImageDays(*image));
    // The Older Dates rule marks older files, so the newest is kept. Its search starts below every
    // real date, while the newer rule starts at year 9999.
    const bool keep_newest = rule == acOlderDates;
    TDateTime year_9999 = 0;
    TryEncodeDateTime(9999, 1, 1, 0, 0, 0, 0, year_9999);
    const double start = keep_newest ? kMissingDate : LinearDays(year_9999);
    const int sign = keep_newest ? 1 : -1;
    SingleKeyPass(run, days, start, false,
                  [sign](double a, double b) { return sign * CompareDays(a, b); });
    return;
  }
  // Lengths are 16-bit counts: the shortest starts at the largest one, the longest at 0.
  const bool names = rule == acLongerNames || rule == acShorterNames;
  // The Shorter rules mark the shorter items, so the longest is kept.
  const bool keep_longest = rule == acShorterNames || rule == acShorterPaths;
  std::vector<int> lengths;
  for (const TDImage* image : group)
    lengths.push_back(static_cast<uint16_t>(names ? image->FNameLength : image->FFolderLength));
  const int sign = keep_longest ? 1 : -1;
  SingleKeyPass(run, lengths, keep_longest ? 0 : 65535, false,
                [sign](int a, int b) { return sign * Order(a, b); });
}

}  // namespace sorvelin
