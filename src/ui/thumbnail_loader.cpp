/*
 * Turns requests for file thumbnails into jobs for one worker thread, which decodes them and
 * leaves the results in done_. The window thread later moves those results into thumbs_ with Poll.
 * jobs_, done_ and busy_ are shared with the worker under lock_, but thumbs_, age_ and asked_ are
 * read and written without it in Retain, Forget, Thumbnail and Poll, so all of these belong on the
 * window thread. A path stays in asked_ from Want until Poll collects it or Retain drops it, and
 * while it is there it is not queued again.
 */
#include "ui/thumbnail_loader.h"

#include <algorithm>

namespace sorvelin::ui {

// Members initialise in declaration order and thread_ is declared last, so the worker starts only
// after decoder_ exists. max_kept_ is at least 1, so Poll's eviction always leaves the newest
// thumbnail kept.
TThumbnailLoader::TThumbnailLoader(size_t max_kept, std::unique_ptr<IPreviewDecoder> decoder)
    : max_kept_(std::max<size_t>(max_kept, 1)),
      decoder_(decoder ? std::move(decoder) : MakeImageDecoder()),
      thread_([this] { Run(); }) {}

TThumbnailLoader::~TThumbnailLoader() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    terminate_ = true;
    // Queued jobs are dropped so that the worker stops at its next check instead of decoding them;
    // a decode already under way still finishes, and join waits for it.
    jobs_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void TThumbnailLoader::Want(const std::vector<TPreviewRequest>& requests) {
  bool queued = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const TPreviewRequest& request : requests) {
      // Skips a path that is already kept or already pending, including a second copy of it in the
      // same call, since the insert into asked_ fails for a repeat.
      if (thumbs_.count(request.path) || !asked_.insert(request.path).second) continue;
      jobs_.push_back(request);
      queued = true;
    }
  }
  if (queued) wake_.notify_one();
}

const imaging::Bitmap* TThumbnailLoader::Thumbnail(const std::string& path) const {
  const auto it = thumbs_.find(path);
  return it == thumbs_.end() ? nullptr : &it->second;
}

void TThumbnailLoader::Forget(const std::string& path) {
  thumbs_.erase(path);
  age_.remove(path);
  asked_.erase(path);
}

void TThumbnailLoader::Retain(const std::vector<std::string>& paths) {
  const std::set<std::string> keep(paths.begin(), paths.end());
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::erase_if(jobs_, [&keep](const TPreviewRequest& r) { return !keep.count(r.path); });
    std::erase_if(done_, [&keep](const auto& d) { return !keep.count(d.first); });
  }
  std::vector<std::string> gone;
  for (const auto& [path, bitmap] : thumbs_)
    if (!keep.count(path)) gone.push_back(path);
  // Paths that are asked for but not made yet are forgotten too, so a result for one of them that
  // arrives later finds no asked_ entry and Poll discards it.
  for (const std::string& path : asked_)
    if (!keep.count(path)) gone.push_back(path);
  for (const std::string& path : gone) Forget(path);
}

bool TThumbnailLoader::Poll() {
  std::vector<std::pair<std::string, imaging::Bitmap>> done;
  {
    std::lock_guard<std::mutex> guard(lock_);
    done.swap(done_);
  }
  bool any = false;
  for (auto& [path, bitmap] : done) {
    // Dropped by Retain while it was being made.
    if (!asked_.erase(path)) continue;
    thumbs_[path] = std::move(bitmap);
    age_.push_back(path);
    any = true;
    // Evicts the earliest collected first: with max_kept_ 2 and paths A, B, C collected in turn,
    // C's arrival removes A.
    while (thumbs_.size() > max_kept_) {
      thumbs_.erase(age_.front());
      age_.pop_front();
    }
  }
  return any;
}

bool TThumbnailLoader::LoaderIdle() const {
  std::lock_guard<std::mutex> guard(lock_);
  return jobs_.empty() && !busy_;
}

void TThumbnailLoader::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return terminate_ || !jobs_.empty(); });
    if (terminate_) return;
    TPreviewRequest job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set before unlocking so that LoaderIdle does not report idle while a popped job is still
    // being decoded.
    busy_ = true;
    guard.unlock();
    TPreviewPicture picture;
    // A file that cannot be decoded keeps the placeholder icon.
    if (!decoder_->Decode(job, picture)) picture.bitmap.Clear();
    guard.lock();
    busy_ = false;
    // The destructor may have set terminate_ during the decode.
    if (terminate_) return;
    done_.emplace_back(job.path, std::move(picture.bitmap));
    // The callback is copied under the lock and called without it, so it can call Want or
    // LoaderIdle without deadlocking on lock_.
    std::function<void()> notify = OnThumbnailReady;
    guard.unlock();
    if (notify) notify();
    guard.lock();
  }
}

}  // namespace sorvelin::ui
