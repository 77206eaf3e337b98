#pragma once
// Thumbnails of files made on a thread of their own: the window asks for those it shows, collects
// the finished ones on its own thread with Poll() (OnThumbnailReady tells it when) and keeps at
// most a given number, the oldest made going first (asked again, it is made again). Nothing here
// touches a widget.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ui/preview_panel.h"

namespace sorvelin::ui {

class TThumbnailLoader {
 public:
  // decoder: none means the project's decoders.
  explicit TThumbnailLoader(size_t max_kept, std::unique_ptr<IPreviewDecoder> decoder = nullptr);
  ~TThumbnailLoader();
  TThumbnailLoader(const TThumbnailLoader&) = delete;
  TThumbnailLoader& operator=(const TThumbnailLoader&) = delete;

  // Called on the loader's thread when a thumbnail is waiting; set before the first Want.
  std::function<void()> OnThumbnailReady;

  // Asks for each request's thumbnail that is neither kept nor asked for yet.
  void Want(const std::vector<TPreviewRequest>& requests);
  // The kept thumbnail of the path: null while it is not made (or no longer kept); an empty
  // bitmap when the file could not be decoded.
  const imaging::Bitmap* Thumbnail(const std::string& path) const;
  // Everything about paths not listed is dropped (queued requests included).
  void Retain(const std::vector<std::string>& paths);
  // Collects the thumbnails made since; true when there were any.
  bool Poll();
  bool LoaderIdle() const;
  size_t KeptCount() const { return thumbs_.size(); }
  size_t MaxKept() const { return max_kept_; }

 private:
  void Run();
  void Forget(const std::string& path);

  const size_t max_kept_;
  // Window thread only: the kept thumbnails, the order they were made in (oldest first), and
  // the paths asked for and not collected yet.
  std::unordered_map<std::string, imaging::Bitmap> thumbs_;
  std::list<std::string> age_;
  std::set<std::string> asked_;

  std::unique_ptr<IPreviewDecoder> decoder_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<TPreviewRequest> jobs_;
  std::vector<std::pair<std::string, imaging::Bitmap>> done_;
  bool busy_ = false;
  bool terminate_ = false;
  std::thread thread_;
};

}  // namespace sorvelin::ui
