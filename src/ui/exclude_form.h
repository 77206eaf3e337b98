#pragma once
// "Exclude Files From Auto Check": the do-not-mark rules of auto-check. The boxes, thresholds,
// units and dates are written into the settings as soon as they change (Cancel keeps them, and
// they reach the store with the next save); the extension list and the words are taken only by
// OK, which also stores the settings.
#include <string>
#include <vector>

#include "ui/dialog_lists.h"
#include "ui/rule_fields.h"

namespace sorvelin {
class TSettings;
}

namespace sorvelin::ui {

inline constexpr const char* kExcludeOnCaption = "Exclude is ON";
inline constexpr const char* kExcludeOffCaption = "Exclude is OFF";

// Whether any do-not-mark rule is in force: the exclude button shows itself pressed then.
bool ExcludeIsOn(const TSettings& settings);
inline const char* ExcludeCaption(const TSettings& settings) {
  return ExcludeIsOn(settings) ? kExcludeOnCaption : kExcludeOffCaption;
}

class TExcludeForm {
 public:
  static constexpr const char* kCaption = "Exclude Files From Auto Check";

  // Filled from the settings: the stored masks, all ticked, and the words.
  explicit TExcludeForm(TSettings& settings);

  // " Do not auto mark file extensions ".
  std::vector<TCheckedMask> Extensions;
  std::string ExtEdit;
  // "Add" or Enter in the edit: whether the edit's mask joined the list.
  bool AddExtension();

  // " Do not auto mark files with: ": the size, date and "File names containing" boxes, and
  // "Match full path", which is enabled while "File names containing" is ticked.
  TRuleFields<int64_t> Rules;
  bool MatchFullPath() const;
  void SetMatchFullPath(bool on);
  bool MatchFullPathEnabled() const { return Rules.WordsEnabled(); }
  // The words field, taken (trimmed) by OK.
  std::string Words;

  // "OK": the ticked masks and the trimmed words go into the settings, which are then saved.
  void Accept();

 private:
  TSettings& settings_;
};

}  // namespace sorvelin::ui
