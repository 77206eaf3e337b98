/*
 * Shows one duplicate group as thumbnails. The UI thread requests visible indexes with Want, a
 * worker thread decodes them, and Poll moves finished bitmaps into a bounded cache. The job and
 * result queues are shared under lock_, and fill_ counts group changes so that work queued for an
 * earlier group is dropped. Check and selection changes go through the results grid, whose rows
 * are searched by image.
 */
#include "ui/thumb_strip.h"

#include <algorithm>

#include "engine/dimage.h"
#include "ui/results_grid.h"

namespace sorvelin::ui {

namespace {
std::vector<TExifRow> ReadExifRows(const std::string& path) {
  std::vector<TExifRow> rows;
  TExifParams params;
  if (params.ReadFile(path)) FillExifGrid(rows, params);
  return rows;
}
}  // namespace

TThumbStrip::TThumbStrip(TResultsGrid& grid, std::unique_ptr<IPreviewDecoder> decoder)
    : ReadExif(ReadExifRows),
      grid_(grid),
      decoder_(decoder ? std::move(decoder) : MakeImageDecoder()),
      thread_([this] { Run(); }) {}

// Emptying the queue and setting terminate_ under the lock makes the worker return at its next
// wait or right after its current decode, so the join waits for at most one decode.
TThumbStrip::~TThumbStrip() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    terminate_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void TThumbStrip::ShowGroupInStrip(TDImage* image) {
  if (!image || !image->FGroup) return;
  // Within the same group only the selection moves, and the thumbnails already loaded are kept.
  if (image->FGroup != group_) {
    Clear();
    group_ = image->FGroup;
    items_ = group_->FItems;
    asked_.assign(items_.size(), 0);
  }
  const auto at = std::find(items_.begin(), items_.end(), image);
  selected_ = at == items_.end() ? -1 : static_cast<int>(at - items_.begin());
  Changed();
}

void TThumbStrip::Clear() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A new fill number makes both the worker and Poll discard any job still in flight for the old
    // group.
    ++fill_;
    jobs_.clear();
    done_.clear();
  }
  group_ = nullptr;
  items_.clear();
  asked_.clear();
  thumbs_.clear();
  age_.clear();
  selected_ = -1;
  // Emptied and drawn at once, before a large group is filled in.
  Changed();
}

std::string TThumbStrip::Text(int index) const {
  return items_[index]->FName;
}

bool TThumbStrip::Checked(int index) const {
  return items_[index]->FCheckState != 0;
}

int TThumbStrip::RowOf(const TDImage* image) const {
  for (int row = 0; row < grid_.RowCount(); ++row)
    if (grid_.Image(row) == image) return row;
  return -1;
}

void TThumbStrip::Select(int index) {
  if (index < 0 || index >= Count()) return;
  selected_ = index;
  const int row = RowOf(items_[index]);
  if (row >= 0 && SelectGridRow) SelectGridRow(row);
  if (OnExifRows)
    OnExifRows(ReadExif ? ReadExif(items_[index]->FullName()) : std::vector<TExifRow>{});
  Changed();
}

void TThumbStrip::SetChecked(int index, bool checked) {
  if (index < 0 || index >= Count()) return;
  const int row = RowOf(items_[index]);
  // Through the grid, so that the grid redraws, the status line follows and the project is marked
  // modified.
  if (row >= 0)
    grid_.SetRowChecked(row, checked);
  else
    items_[index]->FCheckState = checked ? 2 : 0;
  Changed();
}

void TThumbStrip::ToggleSelected() {
  if (selected_ >= 0 && selected_ < Count()) SetChecked(selected_, !Checked(selected_));
}

void TThumbStrip::DoubleClick(int index) {
  if (index >= 0 && index < Count() && OpenPreview) OpenPreview(items_[index]);
}

void TThumbStrip::Want(int first, int last) {
  first = std::max(first, 0);
  // The range is clipped to the group; for an empty group last becomes -1 and nothing is queued.
  last = std::min(last, Count() - 1);
  bool queued = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = first; i <= last; ++i) {
      // asked_ keeps an index from being queued twice until its thumbnail is evicted or the strip
      // is cleared.
      if (asked_[i]) continue;
      asked_[i] = 1;
      TPreviewRequest request;
      request.path = items_[i]->FullName();
      request.width = kThumbWidth;
      request.height = kThumbHeight;
      request.quick_load = QuickLoad;
      request.adjust_orientation = AdjustOrientation;
      jobs_.push_back({fill_, i, std::move(request)});
      queued = true;
    }
  }
  if (queued) wake_.notify_one();
}

const imaging::Bitmap* TThumbStrip::Thumbnail(int index) const {
  const auto it = thumbs_.find(index);
  return it == thumbs_.end() ? nullptr : &it->second;
}

bool TThumbStrip::Poll() {
  std::vector<std::pair<Job, imaging::Bitmap>> done;
  uint64_t fill;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Results are taken in one swap so that the worker waits on the lock only briefly.
    done.swap(done_);
    fill = fill_;
  }
  bool any = false;
  for (auto& [job, bitmap] : done) {
    // Skips stale results from an earlier group.
    if (job.fill != fill || job.index >= Count()) continue;
    thumbs_[job.index] = std::move(bitmap);
    age_.push_back(job.index);
    any = true;
    // Eviction is first in, first out by arrival; clearing asked_ lets Want queue that index
    // again.
    while (thumbs_.size() > kMaxThumbnails) {
      // The oldest goes; it is made again when it comes back into view.
      const int oldest = age_.front();
      age_.pop_front();
      thumbs_.erase(oldest);
      asked_[oldest] = 0;
    }
  }
  if (any) Changed();
  return any;
}

bool TThumbStrip::LoaderIdle() const {
  std::lock_guard<std::mutex> guard(lock_);
  return jobs_.empty() && !busy_;
}

void TThumbStrip::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return terminate_ || !jobs_.empty(); });
    if (terminate_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // Decoding runs unlocked so the UI thread can queue and poll meanwhile; busy_ keeps LoaderIdle
    // false while it runs.
    guard.unlock();
    TPreviewPicture picture;
    // A file that cannot be read keeps the placeholder icon.
    if (!decoder_->Decode(job.request, picture)) picture.bitmap.Clear();
    guard.lock();
    if (job.fill == fill_ && !terminate_) {
      done_.emplace_back(std::move(job), std::move(picture.bitmap));
      // The callback is copied under the lock and called without it, so the callback can call
      // methods that take lock_.
      std::function<void()> notify = OnThumbnailReady;
      guard.unlock();
      if (notify) notify();
      guard.lock();
    }
    busy_ = false;
  }
}

}  // namespace sorvelin::ui
