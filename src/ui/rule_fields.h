#pragma once
// The size, date and file-name boxes that the exclude and quick-check dialogs share. Each is
// bound to its settings field: a change is written there at once (the dialogs' Cancel and Close
// keep it), and each field is enabled while its box is ticked. Size is the settings' integer type
// of the thresholds.
#include <algorithm>
#include <cstdint>

#include "app/datetime.h"

namespace sorvelin::ui {

template <class Size>
class TRuleFields {
 public:
  // The number fields' range; units are 0 bytes, 1 KBytes, 2 MBytes.
  static constexpr int64_t kMaxSize = 2147483647;

  struct Bindings {
    bool* Smaller;
    Size* SmallerSize;
    uint8_t* SmallerUnit;
    bool* Bigger;
    Size* BiggerSize;
    uint8_t* BiggerUnit;
    bool* Older;
    TDateTime* OlderDate;
    bool* Newer;
    TDateTime* NewerDate;
    bool* FileNames;
  };
  explicit TRuleFields(const Bindings& b) : b_(b) {}

  bool Smaller() const { return *b_.Smaller; }
  int64_t SmallerSize() const { return *b_.SmallerSize; }
  int SmallerUnit() const { return *b_.SmallerUnit; }
  bool Bigger() const { return *b_.Bigger; }
  int64_t BiggerSize() const { return *b_.BiggerSize; }
  int BiggerUnit() const { return *b_.BiggerUnit; }
  bool Older() const { return *b_.Older; }
  TDateTime OlderDate() const { return *b_.OlderDate; }
  bool Newer() const { return *b_.Newer; }
  TDateTime NewerDate() const { return *b_.NewerDate; }
  bool FileNames() const { return *b_.FileNames; }

  void SetSmaller(bool on) { *b_.Smaller = on; }
  void SetSmallerSize(int64_t size) { *b_.SmallerSize = ClampSize(size); }
  void SetSmallerUnit(int unit) { *b_.SmallerUnit = ClampUnit(unit); }
  void SetBigger(bool on) { *b_.Bigger = on; }
  void SetBiggerSize(int64_t size) { *b_.BiggerSize = ClampSize(size); }
  void SetBiggerUnit(int unit) { *b_.BiggerUnit = ClampUnit(unit); }
  void SetOlder(bool on) { *b_.Older = on; }
  void SetOlderDate(TDateTime date) { *b_.OlderDate = date; }
  void SetNewer(bool on) { *b_.Newer = on; }
  void SetNewerDate(TDateTime date) { *b_.NewerDate = date; }
  void SetFileNames(bool on) { *b_.FileNames = on; }

  bool SmallerFieldsEnabled() const { return Smaller(); }
  bool BiggerFieldsEnabled() const { return Bigger(); }
  bool OlderFieldEnabled() const { return Older(); }
  bool NewerFieldEnabled() const { return Newer(); }
  bool WordsEnabled() const { return FileNames(); }

 private:
  static Size ClampSize(int64_t size) {
    return static_cast<Size>(std::clamp<int64_t>(size, 0, kMaxSize));
  }
  static uint8_t ClampUnit(int unit) { return static_cast<uint8_t>(std::clamp(unit, 0, 2)); }

  Bindings b_;
};

}  // namespace sorvelin::ui
