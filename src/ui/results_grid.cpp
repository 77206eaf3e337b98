/*
 * Keeps the results grid's rows in step with the engine's groups and records, and turns keys, menu
 * commands and header clicks into changes of marks, selection, order and membership. rows_ lists
 * every record of every shown group in display order, each with its group and the group's colour
 * parity packed into the pointer's low bit; selected_ runs parallel to it, selected_count_ counts
 * its ones, and current_ is the focused row or -1. DoAutoSelect2 rebuilds all three from the
 * engine, optionally running the auto-check rule and pruning single-file groups, then refocuses
 * remembered_. Mark changes go through SetState and end in EndBulk; removals go through
 * RemoveRecords inside the view's BeginReset and EndReset.
 */
#include "ui/results_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/bitset.h"
#include "app/file_times.h"
#include "app/paths.h"
#include "app/text_utils.h"
#include "ui/rename_form.h"

namespace sorvelin::ui {

namespace {

// Reduces any pair ordered by < to -1, 0 or 1; it is used on raw values and on compare() results
// against 0, so CompareRows only ever yields these three.
template <class T>
int ThreeWay(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// 10,000,000 ticks of a file time make one second; CellText divides EXIF time differences by it.
constexpr uint64_t kTicksPerSecond = 10000000;

}  // namespace

// Mixes colour over background with weight out of 256, per channel, truncating: weight 64, colour
// 0 and background 200 give (0 + 191 * 200) / 256 = 149.
TRgb Blend(TRgb colour, TRgb background, int weight) {
  auto mix = [weight](int c, int bg) {
    return static_cast<uint8_t>((weight * c + (255 - weight) * bg) / 256);
  };
  return {mix(colour.r, background.r), mix(colour.g, background.g), mix(colour.b, background.b)};
}

TResultsGrid::TResultsGrid(TMainController& main) : main_(main) {}

// A yes/no question through the main dialogs; the callers return early, changing nothing, when it
// is answered no.
bool TResultsGrid::Ask(const char* text) {
  return main_.Dialogs().Confirm(text, nullptr);
}

// IResultsView

void TResultsGrid::Clear() {
  // The view drops its record references before the rows go, and BeginReset and EndReset bracket
  // the change of row count.
  view_->ForgetRecords();
  view_->BeginReset();
  rows_.clear();
  selected_.clear();
  selected_count_ = 0;
  current_ = -1;
  remembered_ = nullptr;
  status_ = kCheckStatusIdle;
  view_->EndReset();
  view_->SelectionChanged();
}

void TResultsGrid::Fill(const TDVezere&) {
  // After a scan the sort is reapplied (name ascending when no column is chosen), then the rebuild
  // runs the auto-check rule as the scan thread's sender.
  ReapplySort();
  DoAutoSelect2(TRebuildSender::ScanThread);
}

void TResultsGrid::FillKeepingMarks(const TDVezere&) {
  // Not sorted: that would reorder the engine's groups, and saving the project again would
  // write another order than the one opened.
  DoAutoSelect2(TRebuildSender::None);
}

void TResultsGrid::SelectRow(int row) {
  // Out-of-range rows are ignored.
  if (row < 0 || row >= RowCount()) return;
  SelectOnly(row);
  view_->SelectionChanged();
}

// Rebuild

void TResultsGrid::DoAutoSelect2(TRebuildSender sender) {
  // Rebuilds rows_ from the engine's groups. Any sender but None also runs the auto-check rule
  // over every group, after asking when manual marks would be overwritten; a no leaves rows and
  // marks as they were.
  TDVezere& e = engine();
  const bool with_rule = sender != TRebuildSender::None;
  if (with_rule) {
    if (e.HasUserChecked() && !Ask(kAutoCheckQuestion)) return;
    // Only for the button: when InFlaggedFolder holds for every entry of FFolders, an error is
    // shown and nothing is rebuilt.
    if (sender == TRebuildSender::Button && !e.FFolders.empty()) {
      const auto flagged = std::count_if(
          e.FFolders.begin(), e.FFolders.end(),
          [&e](const TFolderEntry& entry) { return e.InFlaggedFolder(entry.Path, 0); });
      if (static_cast<size_t>(flagged) == e.FFolders.size()) {
        main_.Dialogs().ShowError(kNothingToSelectText, nullptr);
        return;
      }
    }
  }
  TExcludeRules rules;
  int rule = acNone;
  if (with_rule) {
    // Built once: every image of every group is tested against them.
    rules = settings().ExcludeRules();
    rule = settings().AutoCheckType;
  }
  const bool prune = settings().RemoveSingleFileGroups;
  view_->BeginReset();
  rows_.clear();
  // The engine's duplicate count sizes the row list up front.
  rows_.reserve(static_cast<size_t>(e.DuplicateCount()));
  std::vector<TDGroup*> single;
  std::vector<TDImage*> single_images;
  // Toggled once per shown group and OR-ed into the record's pointer, so Parity(row) alternates
  // between neighbouring groups: a group of three then one of two give parities 0, 0, 0, 1, 1.
  uintptr_t parity = 0;
  for (const auto& group : e.FGroups) {
    // Empty groups get no rows and leave the parity unchanged.
    if (group->FItems.empty()) continue;
    if (with_rule) AutoCheckGroup(*group, rule, rules, e);
    // Pruned before colouring, so that the colours still alternate between the groups shown.
    if (prune && group->Count() == 1) {
      single.push_back(group.get());
      single_images.push_back(group->FItems.front());
      continue;
    }
    for (TDImage* image : group->FItems)
      rows_.push_back({reinterpret_cast<uintptr_t>(image) | parity, group.get()});
    parity ^= 1;
  }
  // RemoveRecords clears remembered_; it is restored only when the remembered record was not among
  // the pruned ones, which are freed.
  if (!single.empty()) {
    const TDImage* remembered = remembered_;
    RemoveRecords(single_images, single);
    if (std::find(single_images.begin(), single_images.end(), remembered) == single_images.end())
      remembered_ = remembered;
  }
  // Every rebuild starts with nothing selected and no focus.
  selected_.assign(rows_.size(), 0);
  selected_count_ = 0;
  current_ = -1;
  // The grid's own sort is redone on the fresh rows; with PreserveGroupOrder the engine's group
  // order stands as built.
  if (!settings().PreserveGroupOrder && sort_column_ >= 1) SortRows();
  view_->EndReset();
  UpdateCheckStatus();
  main_.ResultsChanged();
  // The remembered record is refocused at its new row, the first row listing it, and its group is
  // shown.
  if (remembered_) {
    for (int row = 0; row < RowCount(); ++row) {
      if (Image(row) != remembered_) continue;
      SelectOnly(row);
      view_->ShowGroup(Image(row));
      break;
    }
  }
  view_->SelectionChanged();
}

// Removes every engine group of exactly one record, with that record, without a full rebuild;
// selection and focus are dropped afterwards.
void TResultsGrid::PruneSingleFileGroups() {
  if (!settings().RemoveSingleFileGroups) return;
  std::vector<TDGroup*> groups;
  std::vector<TDImage*> images;
  for (const auto& group : engine().FGroups) {
    if (group->Count() != 1) continue;
    groups.push_back(group.get());
    images.push_back(group->FItems.front());
  }
  if (groups.empty()) return;
  view_->BeginReset();
  RemoveRecords(images, groups);
  selected_.assign(rows_.size(), 0);
  selected_count_ = 0;
  current_ = -1;
  view_->EndReset();
  UpdateCheckStatus();
  view_->SelectionChanged();
}

void TResultsGrid::RemoveRecords(const std::vector<TDImage*>& images,
                                 const std::vector<TDGroup*>& groups) {
  // Both the view's record pointers and remembered_ may name a record freed below, so they are
  // dropped first.
  view_->ForgetRecords();
  remembered_ = nullptr;
  const std::unordered_set<const TDImage*> gone(images.begin(), images.end());
  const std::unordered_set<const TDGroup*> dropped(groups.begin(), groups.end());
  // Rows first, keeping the selection with its rows.
  size_t kept = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    // A row leaves when its record is removed or its group dropped; kept rows move down with their
    // selection flags. selected_ may still have a size from before a rebuild, hence the bound
    // check.
    if (gone.count(rows_[i].Image()) || dropped.count(rows_[i].group)) continue;
    rows_[kept] = rows_[i];
    if (i < selected_.size()) selected_[kept] = selected_[i];
    ++kept;
  }
  rows_.resize(kept);
  selected_.resize(kept);
  // The count is recomputed from the compacted flags.
  selected_count_ = static_cast<int>(std::count(selected_.begin(), selected_.end(), 1));
  // A record may be listed by more than one group: it leaves all of them before it is freed.
  TDVezere& e = engine();
  for (auto& group : e.FGroups)
    std::erase_if(group->FItems, [&gone](const TDImage* image) { return gone.count(image) != 0; });
  // A group also goes when the removal above emptied its list.
  std::erase_if(e.FGroups, [&dropped](const std::unique_ptr<TDGroup>& group) {
    return dropped.count(group.get()) != 0 || group->FItems.empty();
  });
  // Records are freed last, once no row or group lists them.
  e.RemoveImagesIf([&gone](const TDImage& image) { return gone.count(&image) != 0; });
}

// Sorting

namespace {
// File times count 100-nanosecond ticks.
constexpr TFileTime kTicksPerMillisecond = 10000;
}  // namespace

// Grid columns: 0 mark, 1 name, 2 folder, 3 pixel area, 4 bytes, 5 time, 6 similarity, 7 group
// number; names and folders compare through LowerCaseText, so case is ignored.
int TResultsGrid::CompareRows(int column, int a, int b) const {
  const TDImage& x = *Image(a);
  const TDImage& y = *Image(b);
  switch (column) {
    case 0:
      return ThreeWay(x.FCheckState, y.FCheckState);
    case 1:
      return ThreeWay(LowerCaseText(x.FName).compare(LowerCaseText(y.FName)), 0);
    case 2:
      return ThreeWay(LowerCaseText(x.FFolder).compare(LowerCaseText(y.FFolder)), 0);
    case 3:
      // Width times height in 64 bits: 50000 x 50000 is 2.5 billion, beyond a 32-bit int.
      return ThreeWay(int64_t{x.FWidth} * x.FHeight, int64_t{y.FWidth} * y.FHeight);
    case 4:
      return ThreeWay(x.FFileSize, y.FFileSize);
    case 5:
      return ThreeWay(CompareFileTimes(x.FModified, y.FModified), 0);
    case 6:
      // By the values the cells show, so that the order is a true order.
      return ThreeWay(SimilarityValue(a), SimilarityValue(b));
    case 7:
      return ThreeWay(Group(a)->FNumber, Group(b)->FNumber);
    default:
      return 0;
  }
}

void TResultsGrid::SortRows() {
  // order holds row indices 0..n-1 to be permuted; rows_ itself is rearranged only at the end.
  std::vector<int> order(rows_.size());
  std::iota(order.begin(), order.end(), 0);
  const bool descending = sort_descending_;
  // Each row's key is made once, not in every comparison; the keys order the rows as
  // CompareRows does (a time's calendar fields order like its whole milliseconds).
  auto by_key = [&](auto key_of) {
    using Key = decltype(key_of(0));
    std::vector<Key> keys;
    keys.reserve(rows_.size());
    for (int row = 0; row < RowCount(); ++row) keys.push_back(key_of(row));
    // Stable, so equal keys keep their present order in both directions; descending swaps the
    // arguments instead of reversing the result, which keeps that stability.
    std::stable_sort(order.begin(), order.end(), [&keys, descending](int a, int b) {
      return descending ? keys[b] < keys[a] : keys[a] < keys[b];
    });
  };
  switch (sort_column_) {
    case 0:
      by_key([this](int row) { return Image(row)->FCheckState; });
      break;
    case 1:
      by_key([this](int row) { return LowerCaseText(Image(row)->FName); });
      break;
    case 2: {
      // Rows of one folder share its lower-cased text.
      std::unordered_map<std::string_view, std::string> lowered;
      // The map is keyed by views of each image's FFolder and holds lowered copies; the returned
      // views point into map values, which unordered_map nodes keep in place across rehashing, and
      // the map lives until the sort ends.
      by_key([this, &lowered](int row) {
        const std::string& folder = Image(row)->FFolder;
        auto it = lowered.find(folder);
        if (it == lowered.end()) it = lowered.emplace(folder, LowerCaseText(folder)).first;
        return std::string_view(it->second);
      });
      break;
    }
    case 3:
      by_key([this](int row) { return int64_t{Image(row)->FWidth} * Image(row)->FHeight; });
      break;
    case 4:
      by_key([this](int row) { return Image(row)->FFileSize; });
      break;
    case 5:
      // Ticks within one millisecond share a key: 12,345,678 and 12,349,999 ticks both give 1234.
      by_key([this](int row) { return Image(row)->FModified / kTicksPerMillisecond; });
      break;
    case 6:
      by_key([this](int row) { return SimilarityValue(row); });
      break;
    case 7:
      by_key([this](int row) { return Group(row)->FNumber; });
      break;
    default:
      break;
  }
  // Rows, flags and focus are permuted together: new row i takes old row order[i], and current_
  // follows its row, staying -1 when there was none.
  std::vector<Row> rows(rows_.size());
  std::vector<uint8_t> selected(rows_.size(), 0);
  int current = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    rows[i] = rows_[order[i]];
    if (static_cast<size_t>(order[i]) < selected_.size()) selected[i] = selected_[order[i]];
    if (order[i] == current_) current = static_cast<int>(i);
  }
  rows_ = std::move(rows);
  selected_ = std::move(selected);
  current_ = current;
}

void TResultsGrid::Sort(bool by_user) {
  // Without a sort column the order is left as it is.
  if (sort_column_ < 1) return;
  if (!settings().PreserveGroupOrder) {
    // The grid's own sort: groups are torn apart, rows keep their numbers and colours.
    view_->BeginReset();
    SortRows();
    view_->EndReset();
    view_->SortChanged();
    view_->SelectionChanged();
    return;
  }
  // With PreserveGroupOrder the engine reorders its groups and the grid is rebuilt from them, so
  // each group's rows stay together; remembered_ refocuses the record afterwards.
  view_->Busy(kPreparingResults);
  engine().SortGroups(sort_column_, sort_descending_);
  DoAutoSelect2(TRebuildSender::None);
  view_->Busy({});
  view_->SortChanged();
  const TDVezere& e = engine();
  // The hint is offered only for a user's click, with FPhase above 2 and at least two groups; the
  // dialog's don't-show answer becomes hint_suppressed_.
  if (by_user && e.FPhase > 2 && e.FGroups.size() >= 2 && !hint_suppressed_)
    hint_suppressed_ = main_.Dialogs().InformationWithDontShow(kGroupSortHint);
}

void TResultsGrid::HeaderClick(int column) {
  // Column 0 and columns out of range are not sortable.
  if (column < 1 || column >= kColumnCount) return;
  // The focused record is remembered for the rebuild. Clicking the sorted column again flips the
  // direction; another column starts ascending.
  remembered_ = current_ >= 0 && current_ < RowCount() ? Image(current_) : nullptr;
  if (column == sort_column_) {
    sort_descending_ = !sort_descending_;
  } else {
    sort_column_ = column;
    sort_descending_ = false;
  }
  Sort(true);
}

void TResultsGrid::ReapplySort() {
  // The hint stays off for this sort and the flag is cleared afterwards.
  hint_suppressed_ = true;
  if (sort_column_ < 1) {
    sort_column_ = 1;
    sort_descending_ = false;
  }
  Sort(false);
  hint_suppressed_ = false;
}

// Cells

std::string TResultsGrid::ColumnCaption(int column) const {
  // Results name their times as their own method does; an empty grid follows the method list.
  if (column == 5 && RowCount() > 0)
    return engine().FMethod.FindMode == 3 ? kExifDateCaption : kColumnCaptions[5];
  // An empty grid takes the caption set from the method list.
  if (column == 5) return date_caption_;
  return column >= 0 && column < kColumnCount ? kColumnCaptions[column] : "";
}

std::string TResultsGrid::CellText(int row, int column) const {
  const TDImage& image = *Image(row);
  switch (column) {
    case 1:
      return image.FName;
    case 2:
      return image.FFolder;
    case 3: {
      char text[32];
      // For example "1920x1080"; 32 bytes hold two ints of any size.
      std::snprintf(text, sizeof text, "%dx%d", image.FWidth, image.FHeight);
      return text;
    }
    case 4:
      // A negative size shows as 0 bytes.
      return FormatByteSize(static_cast<uint64_t>(std::max<int64_t>(image.FFileSize, 0)));
    case 5: {
      if (engine().FMethod.FindMode != 3) return FileTimeToText(image.FModified);
      // EXIF capture times: the group's first image shows its time, the others how far they lie
      // from it.
      if (image.FModified == 0) return {};
      const TDGroup* group = Group(row);
      // The first record listed by the row's group; with an empty list the row counts as first and
      // shows its own time.
      const TDImage* first = group->FItems.empty() ? &image : group->FItems.front();
      if (first == &image) return FileTimeToText(image.FModified);
      if (first->FModified == 0) return {};
      // Absolute difference, so a record taken before the first one also gets a plus: 25,000,000
      // ticks apart gives "+2 secs", and anything under a second gives "0 secs".
      const uint64_t a = image.FModified, b = first->FModified;
      const uint64_t seconds = (a > b ? a - b : b - a) / kTicksPerSecond;
      return seconds > 0 ? "+" + std::to_string(seconds) + " secs" : "0 secs";
    }
    case 6:
      return std::to_string(SimilarityValue(row));
    case 7:
      return std::to_string(Group(row)->FNumber);
    default:
      return {};
  }
}

int TResultsGrid::SimilarityValue(int row) const {
  const float s = Image(row)->FSimilarity;
  // A percent is computed only for find mode 0; every other mode, and a stored similarity of 0,
  // show 100.
  if (engine().FMethod.FindMode != 0 || s == 0) return 100;
  // A similarity stored as a float lies a hair below its decimal value (0.95f * 100 is
  // 94.99999): the hair is not taken for a lost percent.
  const int value = static_cast<int>(static_cast<double>(s) * 100.0 + 1e-4);
  // Keeps out-of-range stored values within 0 to 100.
  return std::clamp(value, 0, 100);
}

TRgb TResultsGrid::BarColour(int value) const {
  // 100 or more is green, at or below low_bound_ red, between orange: with low_bound_ 80, 80 is
  // red and 81 orange.
  if (value >= 100) return kBarGreen;
  if (value <= low_bound_) return kBarRed;
  return kBarOrange;
}

std::optional<TRgb> TResultsGrid::CellColour(int row, int column, bool selected,
                                             TRgb selection) const {
  // Selected cells outside column 1 get no colour, leaving them to the view; a selected name cell
  // starts from the selection colour.
  if (selected && column != 1) return std::nullopt;
  TRgb colour = selected ? selection : kGroupColours[Parity(row)];
  // The sorted column is darkened by blending black over the base; a state-2 mark then adds a
  // green tint when ShowUserCheckedColor is set.
  if (column == sort_column_) colour = Blend({0, 0, 0}, colour, kSortedColumnWeight);
  if (settings().ShowUserCheckedColor && Image(row)->FCheckState == 2)
    colour = Blend(kUserCheckedGreen, colour, kUserCheckedWeight);
  return colour;
}

bool TResultsGrid::Bold(int row, int column) const {
  // Bold applies to columns 1 to 5 of state-2 rows only, and only with ShowUserCheckedBold.
  return column >= 1 && column <= 5 && settings().ShowUserCheckedBold &&
         Image(row)->FCheckState == 2;
}

bool TResultsGrid::ColumnVisible(int column) const {
  // Column 0 always shows; the others follow their bit in the Columns setting.
  return column == 0 || BitSet(settings().Columns, column);
}

bool TResultsGrid::ColumnAutoSize(int column) const {
  // Column 0 is never auto-sized.
  return column >= 1 && BitSet(settings().ColumnsAutoSize, column);
}

std::string TResultsGrid::NumberAreaZeros() const {
  // One '0' per digit of the record count, e.g. 1234 records give "0000", to measure the widest
  // row number.
  return std::string(std::to_string(engine().FImages.size()).size(), '0');
}

TNameCellLayout TResultsGrid::NameCellLayout(int row, int row_height,
                                             const std::function<int(std::string_view)>& text_width,
                                             int text_height) const {
  TNameCellLayout layout;
  // The area is the widest number plus 2 pixels; each row number ends one pixel before its edge
  // and is centred vertically, rounded.
  layout.NumberAreaWidth = text_width(NumberAreaZeros()) + 2;
  layout.Number = std::to_string(row + 1);
  layout.NumberX = layout.NumberAreaWidth - 1 - text_width(layout.Number);
  layout.NumberY = static_cast<int>(std::lround((row_height - text_height) / 2.0));
  layout.IconX = layout.NumberAreaWidth + 1;
  // The icon starts one pixel past the number area, the name 18 pixels past it.
  layout.NameX = layout.NumberAreaWidth + 18;
  return layout;
}

int TResultsGrid::NameContentWidth(int name_width,
                                   const std::function<int(std::string_view)>& text_width) const {
  // The area's 2 extra pixels plus the name's 18-pixel offset give the 20 added here, matching
  // NameCellLayout.
  return name_width + text_width(NumberAreaZeros()) + 20;
}

void TResultsGrid::UpdateCheckStatus() {
  const TTotals t = engine().GetTotals();
  char text[512];
  // snprintf cuts the text at 511 characters rather than overflowing.
  std::snprintf(text, sizeof text,
                "Check the files to be moved/deleted: %d files checked (%s) / Duplicated files: %d "
                "(%s)",
                t.CheckedCount, FormatByteSize(static_cast<uint64_t>(t.CheckedSize)).c_str(),
                t.MemberCount, FormatByteSize(static_cast<uint64_t>(t.TotalSize)).c_str());
  status_ = text;
}

// Selection

std::vector<std::pair<int, int>> TResultsGrid::SelectedRanges() const {
  // Runs of adjacent selected rows: rows 2, 3, 4 and 7 give (2, 4) and (7, 7).
  std::vector<std::pair<int, int>> ranges;
  for (int row = 0; row < RowCount(); ++row) {
    if (!selected_[row]) continue;
    if (!ranges.empty() && ranges.back().second == row - 1)
      ranges.back().second = row;
    else
      ranges.push_back({row, row});
  }
  return ranges;
}

void TResultsGrid::SetSelection(const std::vector<std::pair<int, int>>& ranges, int current) {
  std::fill(selected_.begin(), selected_.end(), 0);
  // Ranges are clipped to existing rows; a focus out of range becomes -1.
  for (auto [first, last] : ranges)
    for (int row = std::max(first, 0); row <= last && row < RowCount(); ++row) selected_[row] = 1;
  selected_count_ = static_cast<int>(std::count(selected_.begin(), selected_.end(), 1));
  current_ = current >= 0 && current < RowCount() ? current : -1;
}

void TResultsGrid::ClearSelection() {
  std::fill(selected_.begin(), selected_.end(), 0);
  selected_count_ = 0;
}

void TResultsGrid::SelectOnly(int row) {
  ClearSelection();
  // row must be a valid index; it is not checked here.
  selected_[row] = 1;
  selected_count_ = 1;
  current_ = row;
}

void TResultsGrid::SelectAll() {
  std::fill(selected_.begin(), selected_.end(), 1);
  selected_count_ = RowCount();
  // Selecting all focuses the first row when nothing is focused.
  if (current_ < 0 && RowCount() > 0) current_ = 0;
  view_->SelectionChanged();
}

bool TResultsGrid::FirstOfGroup(int row) const {
  const TDGroup* group = Group(row);
  // True only for the row of the group's first listed record; under the grid's own sort that row
  // may sit apart from the rest of its group.
  return !group->FItems.empty() && group->FItems.front() == Image(row);
}

// Events

void TResultsGrid::SetRowChecked(int row, bool checked) {
  if (row < 0 || row >= RowCount()) return;
  // Checking writes state 2, the mark the grid treats as a manual check (bold, tint, confirmation
  // questions); unchecking writes 0.
  Image(row)->FCheckState = checked ? 2 : 0;
  EndBulk(true);
}

bool TResultsGrid::KeyDown(TGridKey key) {
  const int n = RowCount();
  const bool has_current = current_ >= 0 && current_ < n;
  switch (key) {
    case TGridKey::Enter:
      if (!has_current) return false;
      view_->OpenPreview(Image(current_));
      return true;
    case TGridKey::Space: {
      // The selected rows only: a focused row that is not selected keeps its mark. They all
      // take the opposite of the focused row's mark (of the first selected when it is not one).
      if (selected_count_ == 0) return false;
      // The anchor is the focused row when it is selected, else the first selected row.
      int anchor = has_current && selected_[current_] ? current_ : -1;
      for (int row = 0; anchor < 0 && row < n; ++row)
        if (selected_[row]) anchor = row;
      // Every selected row takes the opposite of the anchor's mark.
      const uint8_t state = Checked(anchor) ? 0 : 2;
      for (int row = 0; row < n; ++row)
        if (selected_[row]) Image(row)->FCheckState = state;
      EndBulk(true);
      return true;
    }
    case TGridKey::Left:
    case TGridKey::B: {
      if (!has_current || selected_count_ == 0 || current_ == 0) return false;
      // Walks back out of the focused group, then on to the first row heading its group: with
      // group A on rows 0-2 and B on rows 3-4, focus on 4 moves to 0. With no such row the walk
      // stops at row 0.
      int row = current_;
      const TDGroup* group = Group(row);
      while (row > 0 && Group(row) == group) --row;
      while (row > 0 && !FirstOfGroup(row)) --row;
      SelectRow(row);
      return true;
    }
    case TGridKey::Right:
    case TGridKey::F: {
      if (!has_current || selected_count_ == 0 || current_ == n - 1) return false;
      // The same walk forwards: with the groups above, focus on 1 moves to 3; otherwise it stops
      // at the last row.
      int row = current_;
      const TDGroup* group = Group(row);
      while (row < n - 1 && Group(row) == group) ++row;
      while (row < n - 1 && !FirstOfGroup(row)) ++row;
      SelectRow(row);
      return true;
    }
    case TGridKey::CtrlA:
      SelectAll();
      return true;
    case TGridKey::Delete:
      // Delete, F2 and Alt+Enter act only while the context menu is enabled.
      if (!ContextMenuEnabled()) return false;
      RemoveFromList();
      return true;
    case TGridKey::F2:
      if (!ContextMenuEnabled()) return false;
      Rename();
      return true;
    case TGridKey::AltEnter:
      if (!ContextMenuEnabled()) return false;
      Properties();
      return true;
  }
  return false;
}

bool TResultsGrid::KeyU(bool in_text_field, bool ctrl, bool alt) {
  if (in_text_field || ctrl || alt) return false;
  if (current_ < 0 || current_ >= RowCount()) return false;
  const TDGroup* group = Group(current_);
  // The run of adjacent rows of the focused group; under the grid's own sort a group may be split,
  // and only this run is cleared.
  int first = current_, last = current_;
  while (first > 0 && Group(first - 1) == group) --first;
  while (last < RowCount() - 1 && Group(last + 1) == group) ++last;
  bool changed = false;
  for (int row = first; row <= last; ++row) SetState(*Image(row), 0, changed);
  EndBulk(true);
  return true;
}

void TResultsGrid::DoubleClick(int row) {
  if (row >= 0 && row < RowCount()) view_->OpenPreview(Image(row));
}

// The bulk-change frame

void TResultsGrid::SetState(TDImage& image, uint8_t state, bool& changed) {
  // changed only ever turns true, so one flag collects a whole loop.
  if (image.FCheckState != state) changed = true;
  image.FCheckState = state;
}

void TResultsGrid::EndBulk(bool modified) {
  // The status line and rows are always refreshed; the main controller hears of it only when
  // modified, which CheckRows, UncheckSelected and CheckAll pass as whether any state changed.
  UpdateCheckStatus();
  view_->RowsChanged();
  if (modified) main_.ResultsChanged();
}

bool TResultsGrid::HasSelectedUserChecked() const {
  for (int row = 0; row < RowCount(); ++row)
    if (selected_[row] && Image(row)->FCheckState == 2) return true;
  return false;
}

void TResultsGrid::CheckRows() {
  bool changed = false;
  for (int row = 0; row < RowCount(); ++row)
    if (selected_[row]) SetState(*Image(row), 2, changed);
  EndBulk(changed);
}

void TResultsGrid::UncheckSelected() {
  if (HasSelectedUserChecked() && !Ask(kUncheckSelectedQuestion)) return;
  bool changed = false;
  for (int row = 0; row < RowCount(); ++row)
    if (selected_[row]) SetState(*Image(row), 0, changed);
  EndBulk(changed);
}

void TResultsGrid::InvertSelected() {
  if (HasSelectedUserChecked() && !Ask(kInvertSelectedQuestion)) return;
  bool changed = false;
  // A record listed twice is inverted once.
  std::unordered_set<const TDImage*> done;
  for (int row = 0; row < RowCount(); ++row) {
    TDImage& image = *Image(row);
    if (!selected_[row] || !done.insert(&image).second) continue;
    SetState(image, image.FCheckState != 0 ? 0 : 2, changed);
  }
  EndBulk(true);
}

void TResultsGrid::CheckAllExceptExcluded() {
  // Every row is rewritten, so any manual check may be lost, not only a selected one.
  const bool manual = std::any_of(rows_.begin(), rows_.end(),
                                  [](const Row& row) { return row.Image()->FCheckState == 2; });
  if (manual && !Ask(kCheckExceptExcludedQuestion)) return;
  const TExcludeRules rules = settings().ExcludeRules();
  const TDVezere& e = engine();
  bool changed = false;
  for (const Row& row : rows_) {
    TDImage& image = *row.Image();
    // A row is excluded when the rules match it or its folder is flagged; excluded rows get 0, all
    // others 2.
    const bool excluded = rules.Matches(image) || e.InFlaggedFolder(image.FFolder, 0);
    SetState(image, excluded ? 0 : 2, changed);
  }
  EndBulk(true);
}

void TResultsGrid::CheckFolder(bool subfolders) {
  if (current_ < 0 || current_ >= RowCount()) return;
  // Uses the folder of the focused row; without a focus nothing happens.
  CheckFolder(Image(current_)->FFolder, subfolders);
}

void TResultsGrid::CheckFolder(const std::string& folder, bool subfolders) {
  bool changed = false;
  for (const Row& row : rows_) {
    TDImage& image = *row.Image();
    // The same folder, or with subfolders any folder PathStartsWith places under it.
    if (SamePath(image.FFolder, folder) || (subfolders && PathStartsWith(image.FFolder, folder)))
      SetState(image, 2, changed);
  }
  EndBulk(true);
}

void TResultsGrid::SelectChecked() {
  ClearSelection();
  for (int row = 0; row < RowCount(); ++row) {
    // Any nonzero mark counts as checked here.
    if (Image(row)->FCheckState == 0) continue;
    selected_[row] = 1;
    ++selected_count_;
  }
  view_->SelectionChanged();
}

void TResultsGrid::CheckAll() {
  bool changed = false;
  for (const Row& row : rows_) SetState(*row.Image(), 2, changed);
  EndBulk(changed);
}

void TResultsGrid::CheckAllExceptFirstInGroup() {
  for (const auto& group : engine().FGroups)
    for (size_t i = 0; i < group->Count(); ++i) (*group)[i]->FCheckState = i == 0 ? 0 : 2;
  DoAutoSelect2(TRebuildSender::None);
}

void TResultsGrid::UncheckAll() {
  // Asks only when the engine holds manual marks.
  if (engine().HasUserChecked() && !Ask(kUncheckAllQuestion)) return;
  bool changed = false;
  for (const Row& row : rows_) SetState(*row.Image(), 0, changed);
  EndBulk(true);
}

void TResultsGrid::CheckMatching(const TQuickCheckCriteria& criteria) {
  bool changed = false;
  for (const Row& row : rows_)
    if (criteria.Matches(*row.Image())) SetState(*row.Image(), 2, changed);
  EndBulk(true);
}

void TResultsGrid::UncheckMatching(const TQuickCheckCriteria& criteria) {
  bool changed = false;
  for (const Row& row : rows_)
    if (criteria.Matches(*row.Image())) SetState(*row.Image(), 0, changed);
  EndBulk(true);
}

void TResultsGrid::SelectMatching(const TQuickCheckCriteria& criteria) {
  ClearSelection();
  for (int row = 0; row < RowCount(); ++row) {
    if (!criteria.Matches(*Image(row))) continue;
    selected_[row] = 1;
    ++selected_count_;
  }
  view_->SelectionChanged();
}

// Removal, rename, properties

void TResultsGrid::RemoveGroupsOfSelection() {
  if (selected_count_ == 0 || !Ask(kRemoveGroupQuestion)) return;
  // The focused row, or failing that the first selected row, picks the row to select afterwards;
  // each group is collected once, in row order.
  int keep = current_;
  std::vector<TDGroup*> groups;
  std::unordered_set<const TDGroup*> seen;
  for (int row = 0; row < RowCount(); ++row) {
    if (!selected_[row]) continue;
    if (keep < 0) keep = row;
    if (seen.insert(Group(row)).second) groups.push_back(Group(row));
  }
  std::vector<TDImage*> images;
  // Every record of each group goes, and RemoveRecords also takes them out of any other group
  // listing them.
  for (TDGroup* group : groups) images.insert(images.end(), group->begin(), group->end());
  RemoveAndReselect(images, groups, keep);
}

void TResultsGrid::RemoveFromList() {
  if (selected_count_ == 0 || !Ask(kRemoveItemsQuestion)) return;
  RemoveSelectedFromList(0);
}

void TResultsGrid::RemoveSelectedFromList(int mode) {
  if (selected_count_ == 0) return;
  int keep = -1;
  std::vector<TDImage*> images;
  std::unordered_set<const TDImage*> seen;
  for (int row = 0; row < RowCount(); ++row) {
    if (!selected_[row]) continue;
    // The first selected row is the row to select afterwards.
    if (keep < 0) keep = row;
    if (seen.insert(Image(row)).second) images.push_back(Image(row));
  }
  if (mode == 1) {
    // Only the files that were deleted leave the list.
    if (!DeleteFiles) return;
    images = DeleteFiles(images);
    if (images.empty()) return;
  }
  RemoveAndReselect(images, {}, keep);
}

void TResultsGrid::RemoveImages(const std::vector<TDImage*>& images) {
  if (images.empty()) return;
  // The focused row's index, or 0 without a focus.
  const int keep = std::max(current_, 0);
  RemoveAndReselect(images, {}, keep);
  // Groups the files left alone go now, as after a rebuild, when the settings say so.
  if (!settings().RemoveSingleFileGroups) return;
  PruneSingleFileGroups();
  // Pruning drops the focus, so the kept index, clipped to the last row, is selected again.
  if (RowCount() > 0 && current_ < 0) SelectRow(std::min(keep, RowCount() - 1));
}

void TResultsGrid::RemoveAndReselect(const std::vector<TDImage*>& images,
                                     const std::vector<TDGroup*>& groups, int keep) {
  view_->BeginReset();
  RemoveRecords(images, groups);
  ClearSelection();
  current_ = -1;
  // keep is a row index, so whichever row now sits there is selected; past the end, the last row;
  // with no rows, nothing.
  if (RowCount() > 0) SelectOnly(keep < RowCount() ? keep : RowCount() - 1);
  view_->EndReset();
  view_->SelectionChanged();
  UpdateCheckStatus();
  // The controller is told only after the view has finished its reset.
  main_.ResultsRemoved();
  main_.ResultsChanged();
}

void TResultsGrid::Properties() {
  if (current_ < 0 || current_ >= RowCount()) return;
  main_.Dialogs().ShowFileProperties(Image(current_)->FullName());
}

void TResultsGrid::Rename() {
  if (selected_count_ != 1) return;
  // Exactly one flag is set, so find gives that row's index.
  const auto at = std::find(selected_.begin(), selected_.end(), 1);
  TDImage& image = *Image(static_cast<int>(at - selected_.begin()));
  TRenameForm form(image.FullName());
  if (!main_.Dialogs().RenameFile(form)) return;
  // Renames through the record, then repaints the rows and reports the change.
  image.Rename(form.NewPath());
  view_->RowsChanged();
  main_.ResultsChanged();
}

std::vector<TExportRow> TResultsGrid::ExportRows(int find_mode) const {
  std::vector<TExportRow> rows;
  rows.reserve(rows_.size());
  for (const Row& row : rows_)
    rows.push_back(MakeExportRow(*row.Image(), row.group ? row.group->FNumber : 0, find_mode));
  return rows;
}

}  // namespace sorvelin::ui
