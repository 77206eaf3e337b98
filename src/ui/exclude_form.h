#pragma once
// "Exclude Files From Auto Check": the do-not-mark rules of auto-check. The boxes, thresholds,
// units and dates are written into the settings as soon as they change (Cancel keeps them, and
// they reach the store with the next save); the extension list and the words are taken only by
// OK, which also stores the settings.
#include <cstdint>
#include <string>
#include <vector>

#include "app/datetime.h"
#include "ui/mask_list.h"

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
  static constexpr int64_t kMaxSize = 2147483647;

  // Filled from the settings: the stored masks, all ticked, and the words.
  explicit TExcludeForm(TSettings& settings);

  const TSettings& Settings() const { return settings_; }

  // " Do not auto mark file extensions ".
  std::vector<TCheckedMask> Extensions;
  std::string ExtEdit;
  // "Add" or Enter in the edit: whether the edit's mask joined the list.
  bool AddExtension();

  // " Do not auto mark files with: ", each change stored at once. Sizes are kept within
  // 0..kMaxSize, units within 0..2.
  void SetSmaller(bool on);
  void SetSmallerSize(int64_t size);
  void SetSmallerUnit(int unit);
  void SetBigger(bool on);
  void SetBiggerSize(int64_t size);
  void SetBiggerUnit(int unit);
  void SetOlder(bool on);
  void SetOlderDate(TDateTime date);
  void SetNewer(bool on);
  void SetNewerDate(TDateTime date);
  void SetFileNames(bool on);
  void SetMatchFullPath(bool on);
  // The words field, taken (trimmed) by OK.
  std::string Words;

  // Each field is enabled while its box is ticked; the words and "Match full path" while "File
  // names containing" is.
  bool SmallerFieldsEnabled() const;
  bool BiggerFieldsEnabled() const;
  bool OlderFieldEnabled() const;
  bool NewerFieldEnabled() const;
  bool WordsEnabled() const;
  bool MatchFullPathEnabled() const { return WordsEnabled(); }

  // "OK": the ticked masks and the trimmed words go into the settings, which are then saved.
  void Accept();

 private:
  TSettings& settings_;
};

}  // namespace sorvelin::ui
