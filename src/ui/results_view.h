#pragma once
// Where the main controller puts the results of a scan or an opened project.
#include <string>
#include <vector>

#include "engine/dvezere.h"
#include "ui/results_export.h"

namespace sorvelin::ui {

// Where the results of a scan go: the grid of the results workspace. The window's own view counts
// the rows until the grid exists.
class IResultsView {
 public:
  virtual ~IResultsView() = default;
  virtual void Clear() = 0;
  // Fills the rows from the engine's groups.
  virtual void Fill(const TDVezere& engine) = 0;
  // Fills the rows from a result set whose marks are kept as they are (an opened project): no
  // auto-check rule runs and the groups keep their order.
  virtual void FillKeepingMarks(const TDVezere& engine) { Fill(engine); }
  virtual int RowCount() const = 0;
  virtual void SelectRow(int row) = 0;
  // Forgets the remembered selected record.
  virtual void ForgetSelection() {}
  virtual void SetDateColumnCaption(const std::string&) {}
  // Values at or below the bound are drawn in the low colour.
  virtual void SetSimilarityLowBound(int) {}
  // The rows in the order shown, copied for an export.
  virtual std::vector<TExportRow> ExportRows(int /*find_mode*/) const { return {}; }
  // The column settings changed: columns are shown, hidden and sized anew, and the grid repaints.
  virtual void ApplyColumnVisibility() {}
  // The records' files have gone (deleted or moved): their rows leave, with the groups that
  // RemoveSingleFileGroups prunes, and the project counts as modified.
  virtual void RemoveImages(const std::vector<TDImage*>& /*images*/) {}
};

// One row per image of every group.
class TCountingResultsView : public IResultsView {
 public:
  void Clear() override { rows_ = 0; }
  void Fill(const TDVezere& engine) override;
  int RowCount() const override { return rows_; }
  void SelectRow(int row) override { selected_ = row; }
  int selected() const { return selected_; }

 private:
  int rows_ = 0;
  int selected_ = -1;
};

}  // namespace sorvelin::ui
