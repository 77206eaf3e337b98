#pragma once
// The check lists of extension masks in the exclude and quick-check dialogs: every entry "*.ext"
// with its tick. Unticked entries are dropped when the list is stored.
#include <string>
#include <vector>

namespace sorvelin::ui {

struct TCheckedMask {
  std::string Mask;
  bool Checked = true;
  bool operator==(const TCheckedMask&) const = default;
};

// The stored list, every entry ticked.
std::vector<TCheckedMask> CheckedMasks(const std::vector<std::string>& masks);
// "Add": appends the trimmed text, ticked, when it has at least 3 characters, begins with "*."
// and is not listed yet ignoring case. Whether it was added.
bool AddMask(std::vector<TCheckedMask>& list, const std::string& text);
// The ticked masks joined by "|" in list order: the stored form.
std::string JoinTicked(const std::vector<TCheckedMask>& list);

}  // namespace sorvelin::ui
