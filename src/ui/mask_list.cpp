/*
 * Turns a stored list of extension masks into ticked check-list entries, accepts masks the user
 * types in, and joins the ticked entries back into the single "|"-separated text that is stored.
 */
#include "ui/mask_list.h"

#include <algorithm>

#include "app/bar_list.h"
#include "app/text_utils.h"

namespace sorvelin::ui {

std::vector<TCheckedMask> CheckedMasks(const std::vector<std::string>& masks) {
  std::vector<TCheckedMask> list;
  list.reserve(masks.size());
  for (const auto& mask : masks) list.push_back({mask, true});
  return list;
}

bool AddMask(std::vector<TCheckedMask>& list, const std::string& text) {
  const std::string mask = barlist::Trim(text);
  // A text such as "  *.raw " is trimmed to "*.raw" and accepted. "*." is too short and ".raw"
  // lacks the leading "*.", so both are refused.
  if (mask.size() < 3 || mask.rfind("*.", 0) != 0) return false;
  if (std::any_of(list.begin(), list.end(),
                  [&](const TCheckedMask& e) { return SameText(e.Mask, mask); }))
    return false;
  list.push_back({mask, true});
  return true;
}

std::string JoinTicked(const std::vector<TCheckedMask>& list) {
  std::vector<std::string> ticked;
  for (const auto& e : list)
    if (e.Checked) ticked.push_back(e.Mask);
  return barlist::Join(ticked);
}

}  // namespace sorvelin::ui
