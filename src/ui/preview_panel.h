#pragma once
// The loader behind a preview panel: a thread of its own that decodes the picture the panel is
// asked to show. A run through the results queues many paths while a decode is under way; only
// the last one queued is decoded, and a result that arrives after a newer request (or after the
// panel was cancelled) is dropped, so the panel never shows a picture it was no longer asked for.
// Results wait for the window thread, which collects them with Poll() (OnResultReady tells it
// when to); nothing here touches a widget.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/exif.h"
#include "engine/imaging/bitmap.h"

namespace sorvelin::ui {

// How a panel wants its picture: large enough to fill width x height (0: full size), from the
// embedded preview when there is one (quick_load), turned upright by its orientation tag.
struct TPreviewRequest {
  std::string path;
  int width = 0;
  int height = 0;
  bool quick_load = false;
  bool adjust_orientation = true;
  // Also read the metadata rows for "Image Information".
  bool want_exif = false;
};

struct TPreviewPicture {
  imaging::Bitmap bitmap;
  // The "Image Information" rows (when asked for; none for a file without EXIF data).
  std::vector<TExifRow> exif;
};

// Decodes one request; false when the file is missing, unreadable or undecodable. Called on the
// loader's thread.
class IPreviewDecoder {
 public:
  virtual ~IPreviewDecoder() = default;
  virtual bool Decode(const TPreviewRequest& request, TPreviewPicture& out) = 0;
};

// The project's decoders at the panel's size.
std::unique_ptr<IPreviewDecoder> MakeImageDecoder();

// Turns a bitmap upright by an EXIF orientation value (1 to 8; anything else leaves it).
void ApplyExifOrientation(imaging::Bitmap& bitmap, int orientation);

// The loaded picture handed to the window; ok false: the panel is to be emptied.
struct TPreviewResult {
  std::string path;
  bool ok = false;
  TPreviewPicture picture;
};

class TPreviewLoader {
 public:
  explicit TPreviewLoader(std::unique_ptr<IPreviewDecoder> decoder = MakeImageDecoder());
  ~TPreviewLoader();
  TPreviewLoader(const TPreviewLoader&) = delete;
  TPreviewLoader& operator=(const TPreviewLoader&) = delete;

  // Called on the loader's thread when a result is waiting: the window queues Poll() on its own
  // thread. Set before the first LoadFile.
  std::function<void()> OnResultReady;

  // Queues the request and wakes the loader.
  void LoadFile(TPreviewRequest request);
  // Drops every queued request, and any result of a decode already under way.
  void CancelLoad();
  // Nothing queued and nothing being decoded.
  bool LoaderIdle() const;
  // Ends the thread (a decode under way is finished first, its result dropped). Later requests
  // are ignored.
  void StopLoader();

  // On the window thread: the waiting result, if it is still the one asked for last.
  std::optional<TPreviewResult> Poll();

 private:
  void Run();

  std::unique_ptr<IPreviewDecoder> decoder_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::vector<TPreviewRequest> queue_;
  // Raised by every request and cancel; a decode whose ticket is older is stale.
  uint64_t ticket_ = 0;
  bool busy_ = false;
  bool terminate_ = false;
  std::optional<TPreviewResult> ready_;
  uint64_t ready_ticket_ = 0;
  std::thread thread_;
};

}  // namespace sorvelin::ui
