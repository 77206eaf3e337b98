#pragma once
// The results grid without any widget: one row per image of every duplicate group, kept as a
// reference into the engine's records (nothing copied), with the grid's selection, sorting,
// colours, texts, keys and every command that changes check marks or removes rows. The widget
// draws from the getters and forwards the user's actions; IGridView tells it when to redraw.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/auto_check.h"
#include "engine/dvezere.h"
#include "ui/check_commands.h"
#include "ui/main_controller.h"

namespace sorvelin::ui {

// What the widget side does when the grid's state changes. Every method has a harmless default,
// so a controller test needs none of them.
class IGridView {
 public:
  virtual ~IGridView() = default;
  // Rows are about to be rebuilt or removed, and have been: a model reset around the change.
  virtual void BeginReset() {}
  virtual void EndReset() {}
  // Marks or texts of rows changed (the rows stay).
  virtual void RowsChanged() {}
  virtual void SelectionChanged() {}
  virtual void SortChanged() {}
  // Records are about to go away: the previews and the thumbnail strip drop theirs.
  virtual void ForgetRecords() {}
  // The thumbnail strip shows the image's group.
  virtual void ShowGroup(TDImage*) {}
  // The preview window opens on the image.
  virtual void OpenPreview(TDImage*) {}
  // A long change starts (status text, moving bar) and ends (empty text).
  virtual void Busy(const std::string&) {}
  // The column settings changed.
  virtual void ColumnsChanged() {}
};

// Who asked for a rebuild: nobody (a re-sort), the end of a scan, or an "Autocheck" button.
enum class TRebuildSender { None, ScanThread, Button };

// The keys the grid acts on; the window key U is apart (KeyU).
enum class TGridKey { Enter, Space, Left, Right, B, F, CtrlA, Delete, F2, AltEnter };

struct TRgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const TRgb&) const = default;
};

// Per channel (w * colour + (255 - w) * background) / 256, truncated.
TRgb Blend(TRgb colour, TRgb background, int weight);

inline constexpr TRgb kGroupColours[2] = {{224, 224, 224}, {204, 204, 221}};
inline constexpr TRgb kUserCheckedGreen = {0, 128, 0};
inline constexpr TRgb kBarGreen = {0, 160, 0};
inline constexpr TRgb kBarOrange = {255, 128, 64};
inline constexpr TRgb kBarRed = {220, 0, 0};
inline constexpr int kSortedColumnWeight = 15;
inline constexpr int kUserCheckedWeight = 25;

inline constexpr int kColumnCount = 8;
inline constexpr const char* kColumnCaptions[kColumnCount] = {
    "", "File name", "Folder", "Dimensions", "File size", "Date/Time", "Similarity", "Group"};

// The texts the grid shows and asks.
inline constexpr const char* kCheckStatusIdle = "Duplicates";
inline constexpr const char* kRemoveGroupQuestion =
    "Do you want to remove the selected item's group from the list (no files will be deleted)?";
inline constexpr const char* kRemoveItemsQuestion =
    "Do you want to remove the selected items from the list (no files will be deleted)?";
inline constexpr const char* kAutoCheckQuestion =
    "You have checked some images manually.\r\nThis operation may uncheck some of them.\r\n\r\nDo "
    "you want to use auto check?";
inline constexpr const char* kNothingToSelectText =
    "There is nothing to select - you have disabled auto-check for all folders in the folders "
    "list.";
inline constexpr const char* kUncheckSelectedQuestion =
    "You have checked some images manually.\r\nThis operation may uncheck some of them.\r\n\r\nAre "
    "you sure you want to uncheck the selected images?";
inline constexpr const char* kInvertSelectedQuestion =
    "You have checked some images manually.\r\nThis operation may uncheck some of them.\r\n\r\nAre "
    "you sure you want to invert the checked state of the selected images?";
inline constexpr const char* kCheckExceptExcludedQuestion =
    "You have checked some images manually.\r\nThis operation may uncheck some of them.\r\n\r\nAre "
    "you sure you want to check all except the excluded images?";
inline constexpr const char* kUncheckAllQuestion =
    "You have checked some images manually.\r\nAre you sure you want to uncheck all images?";
inline constexpr const char* kGroupSortHint =
    "Items are sorted without breaking the groups.\r\nIf you want to sort regardless of the "
    "groups, go to File->Options->Columns and un-tick \"Preserve group integrity on sort\".";
inline constexpr const char* kPreparingResults = "Preparing results...";

// Where column 1 puts its parts, in pixels from the cell's left and top.
struct TNameCellLayout {
  int NumberAreaWidth = 0;
  std::string Number;  // the 1-based row number
  int NumberX = 0;     // left edge of the number, right-aligned 1 pixel inside the area
  int NumberY = 0;
  int IconX = 0, IconY = 1;
  int NameX = 0, NameY = 1;
};

class TResultsGrid : public IResultsView, public ICheckCommands {
 public:
  explicit TResultsGrid(TMainController& main);
  TResultsGrid(const TResultsGrid&) = delete;
  TResultsGrid& operator=(const TResultsGrid&) = delete;

  void SetView(IGridView* view) { view_ = view ? view : &no_view_; }

  // IResultsView: the end of a scan sorts as before and rebuilds with auto-check.
  void Clear() override;
  void Fill(const TDVezere& engine) override;
  // An opened project: its marks and its order as saved.
  void FillKeepingMarks(const TDVezere& engine) override;
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  void SelectRow(int row) override;
  void ForgetSelection() override { remembered_ = nullptr; }
  void SetDateColumnCaption(const std::string& caption) override { date_caption_ = caption; }
  void SetSimilarityLowBound(int bound) override { low_bound_ = bound; }
  std::vector<TExportRow> ExportRows(int find_mode) const override;
  void ApplyColumnVisibility() override { view_->ColumnsChanged(); }
  void RemoveImages(const std::vector<TDImage*>& images) override;

  // Rebuilds every row from the engine's groups; with a sender, the entry checks and the
  // auto-check rule run first.
  void DoAutoSelect2(TRebuildSender sender);
  // After a scan: the column sorted before, in its direction; else "File name" ascending.
  void ReapplySort();
  // A click on a column header.
  void HeaderClick(int column);
  int SortColumn() const { return sort_column_; }
  bool SortDescending() const { return sort_descending_; }
  // Three-way comparison of two rows by a column, as the grid's own sort uses it.
  int CompareRows(int column, int a, int b) const;
  void PruneSingleFileGroups();

  // Rows.
  TDImage* Image(int row) const { return rows_[row].Image(); }
  TDGroup* Group(int row) const { return rows_[row].group; }
  int Parity(int row) const { return rows_[row].Parity(); }
  std::string CellText(int row, int column) const;
  std::string ColumnCaption(int column) const;
  bool Checked(int row) const { return Image(row)->FCheckState != 0; }
  // The row's file no longer exists (an opened project's record).
  bool Missing(int row) const { return main_.IsMissing(*Image(row)); }
  // The similarity cell's value (0 to 100) and its bar colour.
  int SimilarityValue(int row) const;
  TRgb BarColour(int value) const;
  int SimilarityLowBound() const { return low_bound_; }
  // The cell's background; for a selected cell the selection colour is the base, and nothing
  // comes back where the grid's own selection colours apply (selected cells but column 1).
  std::optional<TRgb> CellColour(int row, int column, bool selected, TRgb selection) const;
  bool Bold(int row, int column) const;
  bool ColumnVisible(int column) const;
  bool ColumnAutoSize(int column) const;
  // Column 1: the number area holds as many "0" as the record count has digits.
  std::string NumberAreaZeros() const;
  TNameCellLayout NameCellLayout(int row, int row_height,
                                 const std::function<int(std::string_view)>& text_width,
                                 int text_height) const;
  // The width column 1 needs for the name of the given text width.
  int NameContentWidth(int name_width,
                       const std::function<int(std::string_view)>& text_width) const;
  const std::string& CheckStatus() const { return status_; }

  // Selection: a row set the widget mirrors, and the current row (-1 when none).
  bool Selected(int row) const { return selected_[row] != 0; }
  int CurrentRow() const { return current_; }
  int SelectedCount() const { return selected_count_; }
  // [first, last] ranges of selected rows, in order.
  std::vector<std::pair<int, int>> SelectedRanges() const;
  // From the widget: the selection the user made (does not tell the view back).
  void SetSelection(const std::vector<std::pair<int, int>>& ranges, int current);
  void SelectAll();
  bool ContextMenuEnabled() const { return selected_count_ > 0; }

  // Events.
  // The user ticked or cleared a row's box.
  void SetRowChecked(int row, bool checked);
  // Whether the key was consumed.
  bool KeyDown(TGridKey key);
  // The window key U (any case, no Ctrl or Alt): unchecks the selected row's group, unless the
  // focus is in a text field, where the letter is typed.
  bool KeyU(bool in_text_field, bool ctrl, bool alt);
  void DoubleClick(int row);

  // Context-menu commands.
  void CheckRows();
  void UncheckSelected();
  void InvertSelected();
  void CheckAllExceptExcluded();
  void CheckFolder(bool subfolders);
  // Every row whose folder is the given one (with subfolders: begins with it) becomes checked.
  void CheckFolder(const std::string& folder, bool subfolders);
  void SelectChecked();
  void RemoveGroupsOfSelection();
  // "Remove from List...": asks, then RemoveSelectedFromList(0).
  void RemoveFromList();
  // 0: the selected images leave the list (no file is touched). 1: their files are deleted by
  // DeleteFiles first and those it deleted leave the list; without DeleteFiles nothing happens.
  void RemoveSelectedFromList(int mode);
  std::function<std::vector<TDImage*>(const std::vector<TDImage*>&)> DeleteFiles;
  void Properties();
  void Rename();

  // ICheckCommands (the quick-check dialog and the "Uncheck All" button).
  void CheckAll() override;
  void CheckAllExceptFirstInGroup() override;
  void UncheckAll() override;
  void CheckMatching(const TQuickCheckCriteria& criteria) override;
  void UncheckMatching(const TQuickCheckCriteria& criteria) override;
  void SelectMatching(const TQuickCheckCriteria& criteria) override;

  // The remembered header-click image (tests).
  const TDImage* Remembered() const { return remembered_; }
  bool HintSuppressed() const { return hint_suppressed_; }
  // Bytes the grid keeps per row beyond the engine's records.
  static constexpr size_t kBytesPerRow = 16 + 1;

 private:
  // A row: the image with the group's colour parity in its lowest bit, and the group it is
  // listed in (a record may be listed by more than one group).
  struct Row {
    uintptr_t tagged = 0;
    TDGroup* group = nullptr;
    TDImage* Image() const { return reinterpret_cast<TDImage*>(tagged & ~uintptr_t{1}); }
    int Parity() const { return static_cast<int>(tagged & 1); }
  };
  static_assert(sizeof(Row) == 16);

  TDVezere& engine() const { return main_.Engine(); }
  TSettings& settings() const { return main_.Settings(); }
  bool Ask(const char* text);
  // The bulk-change frame: the marks are set, then the view repaints, the project is marked
  // modified (when asked) and the status line follows.
  void EndBulk(bool modified);
  void SetState(TDImage& image, uint8_t state, bool& changed);
  bool HasSelectedUserChecked() const;
  void UpdateCheckStatus();
  void Sort(bool by_user);
  void SortRows();
  void ClearSelection();
  void SelectOnly(int row);
  // Takes the images out of every group, the engine and the rows; drops the groups given and
  // every group left empty.
  void RemoveRecords(const std::vector<TDImage*>& images, const std::vector<TDGroup*>& groups);
  // The removal commands' common end: the records go, the row at keep (else the last) is
  // selected, the status line and the modified mark follow.
  void RemoveAndReselect(const std::vector<TDImage*>& images, const std::vector<TDGroup*>& groups,
                         int keep);
  bool FirstOfGroup(int row) const;

  TMainController& main_;
  IGridView no_view_;
  IGridView* view_ = &no_view_;
  std::vector<Row> rows_;
  std::vector<uint8_t> selected_;
  int selected_count_ = 0;
  int current_ = -1;
  int sort_column_ = -1;
  bool sort_descending_ = false;
  const TDImage* remembered_ = nullptr;
  bool hint_suppressed_ = false;
  std::string status_ = kCheckStatusIdle;
  std::string date_caption_ = "Date/Time";
  int low_bound_ = 96;
};

}  // namespace sorvelin::ui
