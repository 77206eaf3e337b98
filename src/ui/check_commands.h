#pragma once
// The check commands the quick-check dialog runs on the results grid. The grid implements them
// through its bulk-change frame (marks and boxes set together, the change handler detached, the
// project marked modified, the status line updated).
#include "engine/auto_check.h"

namespace sorvelin::ui {

class ICheckCommands {
 public:
  virtual ~ICheckCommands() = default;
  // Every row becomes checked by the user.
  virtual void CheckAll() = 0;
  // In every group the first image is unchecked and every other one checked by the user.
  virtual void CheckAllExceptFirstInGroup() = 0;
  // Asks first when some image holds a user check; every row unchecked.
  virtual void UncheckAll() = 0;
  // Rows whose image matches the criteria become checked by the user (Check) or unchecked
  // (Uncheck); Select replaces the selection with them.
  virtual void CheckMatching(const TQuickCheckCriteria& criteria) = 0;
  virtual void UncheckMatching(const TQuickCheckCriteria& criteria) = 0;
  virtual void SelectMatching(const TQuickCheckCriteria& criteria) = 0;
};

}  // namespace sorvelin::ui
