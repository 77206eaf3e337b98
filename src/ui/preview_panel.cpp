/*
 * Decodes preview pictures on a background thread. ImageDecoderAdapter picks a project decoder for
 * the path, asks for a thumbnail or full image at least the panel's size, then reads EXIF to turn
 * non-RAW pictures upright and to fill the metadata rows. TPreviewLoader's Run waits for requests,
 * decodes only the newest with lock_ released, and stores the result with the ticket it began
 * under; Poll hands it out only if no request or cancel has raised the ticket since.
 */
#include "ui/preview_panel.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/dimage.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/image_ops.h"

namespace sorvelin::ui {

namespace {

// The orientation tag's display texts, in tag-value order (1 to 8).
constexpr std::string_view kOrientationTexts[8] = {"Orientated Correctly",
                                                   "Horizontally Flipped",
                                                   "Offset by 180\xC2\xB0",
                                                   "Vertically Flipped",
                                                   "Flipped Horiz. and Offset 90\xC2\xB0 CCW",
                                                   "Offset by 90\xC2\xB0 CCW",
                                                   "Flipped Horiz. and Offset 90\xC2\xB0 CW",
                                                   "Offset by 90\xC2\xB0 Clockwise"};
constexpr int kOrientationTag = 13;

int OrientationOf(const TExifParams& params) {
  const std::string text = FormatExifTag(params, kOrientationTag);
  for (int i = 0; i < 8; ++i)
    if (text == kOrientationTexts[i]) return i + 1;
  // A tag text that matches no entry counts as 1, which ApplyExifOrientation leaves unchanged.
  return 1;
}

std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

class ImageDecoderAdapter : public IPreviewDecoder {
 public:
  bool Decode(const TPreviewRequest& request, TPreviewPicture& out) override {
    // Cleared first, so a request that fails before decoding returns an empty picture.
    out.bitmap.Clear();
    out.exif.clear();
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(request.path, ec)) return false;
    const imaging::ImageDecoder* decoder = imaging::DecoderForPath(request.path);
    if (!decoder) return false;
    imaging::DecodeRequest what;
    what.min_width = request.width;
    what.min_height = request.height;
    what.what = request.quick_load ? imaging::DecodeWhat::Thumbnail : imaging::DecodeWhat::Image;
    if (decoder->Decode(request.path, what, out.bitmap).status != imaging::DecodeStatus::Ok ||
        out.bitmap.empty())
      return false;
    // The RAW decoder turns its pictures upright itself.
    const bool raw = IsRawExtension(LowerExtension(request.path));
    // The file's EXIF is read only when it is needed for turning the picture or for the rows.
    if ((request.adjust_orientation && !raw) || request.want_exif) {
      TExifParams params;
      if (params.ReadFile(request.path) && params.HasExif()) {
        if (request.adjust_orientation && !raw)
          ApplyExifOrientation(out.bitmap, OrientationOf(params));
        if (request.want_exif) FillExifGrid(out.exif, params);
      }
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<IPreviewDecoder> MakeImageDecoder() {
  return std::make_unique<ImageDecoderAdapter>();
}

void ApplyExifOrientation(imaging::Bitmap& bitmap, int orientation) {
  switch (orientation) {
    case 2:
      imaging::MirrorLeftRight(bitmap);
      break;
    case 3:
      imaging::RotateQuarterTurns(bitmap, 2);
      break;
    case 4:
      imaging::MirrorTopBottom(bitmap);
      break;
    case 5:  // transposed
      imaging::RotateQuarterTurns(bitmap, 1);
      imaging::MirrorLeftRight(bitmap);
      break;
    case 6:
      imaging::RotateQuarterTurns(bitmap, 1);
      break;
    case 7:  // transversed
      imaging::RotateQuarterTurns(bitmap, 1);
      imaging::MirrorTopBottom(bitmap);
      break;
    case 8:
      imaging::RotateQuarterTurns(bitmap, 3);
      break;
    default:
      break;
  }
}

TPreviewLoader::TPreviewLoader(std::unique_ptr<IPreviewDecoder> decoder)
    : decoder_(std::move(decoder)), thread_([this] { Run(); }) {}

TPreviewLoader::~TPreviewLoader() {
  StopLoader();
}

void TPreviewLoader::LoadFile(TPreviewRequest request) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // After StopLoader nothing more is queued.
    if (terminate_) return;
    queue_.push_back(std::move(request));
    // Raising the ticket makes a decode already under way stale: one begun at ticket 5 that
    // finishes after this raises it to 6 is dropped by Run.
    ++ticket_;
  }
  wake_.notify_one();
}

void TPreviewLoader::CancelLoad() {
  std::lock_guard<std::mutex> guard(lock_);
  queue_.clear();
  ++ticket_;
  // A result waiting but not yet polled is dropped too.
  ready_.reset();
}

bool TPreviewLoader::LoaderIdle() const {
  std::lock_guard<std::mutex> guard(lock_);
  return queue_.empty() && !busy_;
}

void TPreviewLoader::StopLoader() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    terminate_ = true;
    queue_.clear();
    ++ticket_;
    ready_.reset();
  }
  wake_.notify_one();
  // The thread leaves at its wait, or after the decode under way, whose result terminate_ makes
  // Run drop.
  if (thread_.joinable()) thread_.join();
}

std::optional<TPreviewResult> TPreviewLoader::Poll() {
  std::lock_guard<std::mutex> guard(lock_);
  std::optional<TPreviewResult> result;
  // A result stored before a newer LoadFile is discarded here while the newer one is still
  // decoding.
  if (ready_ && ready_ticket_ == ticket_) result = std::move(ready_);
  ready_.reset();
  return result;
}

void TPreviewLoader::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return terminate_ || !queue_.empty(); });
    if (terminate_) return;
    // Only the newest request counts; the ones queued before it are no longer wanted.
    TPreviewRequest request = std::move(queue_.back());
    queue_.clear();
    const uint64_t ticket = ticket_;
    busy_ = true;
    // Unlocked for the decode so LoadFile, CancelLoad and Poll on the window thread never wait for
    // it.
    guard.unlock();

    TPreviewResult result;
    result.path = request.path;
    result.ok = decoder_->Decode(request, result.picture);

    guard.lock();
    if (terminate_ || ticket != ticket_) {
      busy_ = false;
      continue;
    }
    ready_ = std::move(result);
    ready_ticket_ = ticket;
    // Copied under the lock and called without it, so the callback can take lock_ through Poll
    // without deadlock.
    std::function<void()> notify = OnResultReady;
    guard.unlock();
    if (notify) notify();
    guard.lock();
    // Idle only once the result is waiting and the window has been told.
    busy_ = false;
  }
}

}  // namespace sorvelin::ui
