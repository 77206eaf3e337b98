#pragma once
// Auto-check: in each duplicate group, mark the files to delete or move and leave one unmarked, the
// one the chosen rule prefers. Files protected by a do-not-mark rule or lying in a folder flagged
// as excluded from auto-check are never marked. The rules are plain values so that the window,
// the command line and the tests apply the same decision without the settings object.
#include <cstdint>
#include <string>
#include <vector>

#include "app/datetime.h"
#include "engine/dimage.h"

namespace sorvelin {

class TDVezere;

// The rules of the rule list, by index.
enum TAutoCheckRule : int {
  acNone = 0,
  acSmallerDimensions = 1,
  acSmallerSizesEqualDimensions = 2,
  acSmallerDimensionsOrSizes = 3,
  acSmallerSizes = 4,
  acLargerSizes = 5,
  acOlderDates = 6,
  acNewerDates = 7,
  acLongerNames = 8,
  acShorterNames = 9,
  acShorterPaths = 10,
  acLongerPaths = 11,
};
inline constexpr int kAutoCheckRuleCount = 12;
// The rule list's texts, by index.
extern const char* const kAutoCheckRuleTexts[kAutoCheckRuleCount];

// Size units of the size thresholds: 0 bytes, 1 KBytes, 2 MBytes; any other value disables the
// threshold. -1 for such a unit.
int64_t SizeUnitFactor(int unit);

// The do-not-mark rules: a file they match is never marked by auto-check.
struct TExcludeRules {
  std::vector<std::string> Extensions;  // masks "*.ext", compared ignoring case
  bool NameWords = false;               // DoNotMarkFileNames
  bool FolderWords = false;             // DoNotMarkFolders ("Match full path")
  std::vector<std::string> Words;       // ExcludeFileNameWords, split at "|"
  bool Smaller = false;
  int64_t SmallerSize = 0;
  int SmallerUnit = 0;
  bool Bigger = false;
  int64_t BiggerSize = 0;
  int BiggerUnit = 0;
  bool Older = false;
  TDateTime OlderDate = 0;
  bool Newer = false;
  TDateTime NewerDate = 0;

  bool Matches(const TDImage& image) const;
};

// The quick-check criteria: a file matches when at least one criterion is active and every active
// one holds.
struct TQuickCheckCriteria {
  std::vector<std::string> Folders;     // with trailing delimiters; subfolders included
  std::vector<std::string> Extensions;  // masks "*.ext"
  bool NameWords = false;
  std::vector<std::string> Words;
  bool Smaller = false;
  int64_t SmallerSize = 0;
  int SmallerUnit = 0;
  bool Bigger = false;
  int64_t BiggerSize = 0;
  int BiggerUnit = 0;
  bool Older = false;
  TDateTime OlderDate = 0;
  bool Newer = false;
  TDateTime NewerDate = 0;

  bool Matches(const TDImage& image) const;
};

// Whether a word of the list occurs in the text or matches it as a "*"/"?" mask, ignoring case.
bool HasWord(const std::vector<std::string>& words, const std::string& text);

// Applies the rule to one group: clears every mark of the group, sets FExcludedByRule from the
// rules and FInProtectedFolder from the engine's folder flags, then marks (FCheckState 1) the
// files the rule does not keep.
void AutoCheckGroup(TDGroup& group, int rule, const TExcludeRules& rules, const TDVezere& engine);

}  // namespace sorvelin
