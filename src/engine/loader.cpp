#include "engine/loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <vector>

#include "app/log.h"
#include "engine/dimage.h"
#include "engine/dvezere.h"
#include "engine/feature_extract.h"
#include "engine/gradient_hash.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/image_ops.h"
#include "engine/scan_flags.h"
#include "engine/signature.h"
#include "engine/signature_cache.h"

namespace sorvelin {

using imaging::Bitmap;
using imaging::DecodeRequest;
using imaging::DecodeResult;
using imaging::DecodeStatus;
using imaging::DecodeWhat;
using imaging::Rect;
using imaging::RGB;

namespace {

// Colour distance of the auto-crop and of the black-band crop.
constexpr int kCropTolerance = 35;
// Rows of black band a RAW thumbnail must show above and below before it is cropped.
constexpr int kBandMargin = 5;
// Skew search: +-30 degrees in steps of 0.1, on the edges.
constexpr double kSkewRange = 30.0;
constexpr double kSkewPrecision = 0.1;
// Per-thread bitmaps keep their buffers between images; after an image larger than this (pixels)
// they are released, so one huge full decode does not pin its memory on every worker.
constexpr int64_t kKeepPixels = int64_t{6} << 20;

std::string Quoted(const std::string& path) {
  return '"' + path + '"';
}

// The bitmaps a worker thread reuses from image to image.
struct TLoaderBuffers {
  Bitmap working;  // the decoded picture
  Bitmap scratch;  // the auto-crop's cut-out, the straightened picture
  Bitmap sample;   // S x S, as decoded
  Bitmap variant;  // S x S, turned or mirrored
  Bitmap hash;     // 9 x 9 grey
};

TLoaderBuffers& Buffers() {
  thread_local TLoaderBuffers buffers;
  return buffers;
}

// Releases oversized buffers when the task ends, on every path.
struct TBufferTrim {
  TLoaderBuffers& buffers;
  ~TBufferTrim() {
    auto large = [](const Bitmap& b) { return int64_t{b.width()} * b.height() > kKeepPixels; };
    if (large(buffers.working)) buffers.working = Bitmap();
    if (large(buffers.scratch)) buffers.scratch = Bitmap();
  }
};

bool Ok(const DecodeResult& r, const Bitmap& out) {
  return r.status == DecodeStatus::Ok && !out.empty();
}

// Removes black bands above and below a RAW file's EXIF thumbnail (3:2 pictures stored in a 4:3
// thumbnail), which would otherwise make its signature differ from the photo's.
void CropBlackBands(Bitmap& bmp) {
  Rect r;
  if (!imaging::DetectContentRect(bmp, RGB{0, 0, 0}, kCropTolerance, r)) return;
  if (r.top > kBandMargin && r.bottom < bmp.height() - kBandMargin)
    imaging::Crop(bmp, Rect{0, r.top, bmp.width() - 1, r.bottom});
}

// Decodes the picture the signatures are built from into out, at the smallest scale that still
// covers s x s. full_width and full_height get the file's own size. False when the file does not
// decode to a picture.
bool DecodeForSample(const std::string& path, bool is_raw, bool quick_load, int s, Bitmap& out,
                     int& full_width, int& full_height) {
  out.Clear();
  const imaging::ImageDecoder* decoder = imaging::DecoderForPath(path);
  if (!decoder) return false;
  auto decode = [&](DecodeWhat what) {
    DecodeRequest request;
    request.min_width = s;
    request.min_height = s;
    request.what = what;
    return decoder->Decode(path, request, out);
  };
  DecodeResult r;
  if (!is_raw || !quick_load) {
    r = decode(!is_raw && quick_load ? DecodeWhat::Thumbnail : DecodeWhat::Image);
    if (!Ok(r, out)) return false;
  } else {
    // The size comes from the identify pass: the thumbnail or preview decoded next is smaller.
    r = decode(DecodeWhat::RawIdentify);
    if (r.status != DecodeStatus::Ok) return false;
    bool got = false;
    if (r.has_thumbnail) {
      got = Ok(decode(DecodeWhat::Thumbnail), out);
      if (got) CropBlackBands(out);
    } else {
      got = Ok(decode(DecodeWhat::RawPreview), out);
    }
    // A thumbnail or preview that cannot be had still leaves the picture itself.
    if (!got && !Ok(decode(DecodeWhat::Image), out)) return false;
  }
  full_width = r.full_width > 0 ? r.full_width : out.width();
  full_height = r.full_height > 0 ? r.full_height : out.height();
  return true;
}

// What a task hands to the record in its final commit.
struct TLoadResult {
  int width = 0;
  int height = 0;
  std::array<std::unique_ptr<TSignature>, kVariantSlots> signatures;
  std::array<TGradientHash, kVariantSlots> hashes{};
  uint16_t hash_mask = 0;               // bit (1 << code) per hash computed by the task
  std::unique_ptr<TFeatures> features;  // when asked for (kFeaturesRequest)
};

class TLoadJob {
 public:
  TLoadJob(const TResampler& r, TTaskContext& context)
      : image_(r.FImage),
        context_(context),
        load_(r.Context()),
        variants_(r.FVariants),
        path_(r.FImage->FullName()),
        folder_(r.FImage->FFolder),
        is_raw_(r.FImage->FIsRaw),
        existing_(r.FImage->FGradientHash),
        buffers_(Buffers()) {
    auto normal = std::make_unique<TSignature>(r.FSampleSize);
    // A size the signature does not know is built at its default size, and so is the sample.
    s_ = normal->SampleSize();
    result_.signatures[svNormal] = std::move(normal);
  }

  void Run();

 private:
  bool Wants(TSignatureVariant v) const { return (variants_ & VariantMask(v)) != 0; }
  bool WantsFeatures() const { return (variants_ & kFeaturesRequest) != 0; }
  void Hash(int code, const Bitmap& s_by_s);
  void HashIfMissing(int code, const Bitmap& s_by_s) {
    if (!existing_[code].Present()) Hash(code, s_by_s);
  }
  // Builds the variant's signature from an S x S bitmap; false when it cannot be built.
  bool BuildVariant(int code, const Bitmap& s_by_s);
  // Lanczos-3 for every sample, straightened or not. Point sampling takes one pixel of every
  // few of the reduced decode, at positions a turned copy does not share (the picks start at the
  // left edge, not the middle), so a copy turned by 180 degrees was sampled from other pixels than
  // its original and missed at high thresholds; a filter over every pixel treats both alike.
  static imaging::TResampleFilter MainFilter() { return imaging::rfLanczos3; }
  void BuildAutoCrop();
  void TakeMainSample();
  void BuildTurnsAndMirrors();
  void ReportCorrupt();
  void Publish();

  TDImage* const image_;  // written only inside commits
  TTaskContext& context_;
  const TLoadContext load_;
  const uint16_t variants_;
  const std::string path_;
  const std::string folder_;
  const bool is_raw_;
  // The record's hashes when the task started (some may have been served by the cache).
  const std::array<TGradientHash, kVariantSlots> existing_;
  TLoaderBuffers& buffers_;
  int s_ = 0;
  TLoadResult result_;
};

void TLoadJob::Hash(int code, const Bitmap& s_by_s) {
  imaging::Resample(s_by_s, buffers_.hash, 9, 9, imaging::rfNone);
  imaging::ConvertToGray(buffers_.hash);
  result_.hashes[code] = ComputeGradientHash(buffers_.hash);
  result_.hash_mask |= uint16_t(1u << code);
}

bool TLoadJob::BuildVariant(int code, const Bitmap& s_by_s) {
  auto& slot = result_.signatures[code];
  if (!slot) slot = std::make_unique<TSignature>(s_);
  if (slot->Build(s_by_s)) return true;
  slot.reset();
  return false;
}

// Cut to the picture inside a frame, so a copy with a border or a frame, or shown on a phone's
// screen under its status bar, matches its original, and two pictures shown on one canvas are
// compared by what the canvas holds.
void TLoadJob::BuildAutoCrop() {
  const Bitmap& working = buffers_.working;
  Rect r;
  const Bitmap* picture = &working;
  if (imaging::FindFramedPicture(working, kCropTolerance, r)) {
    imaging::Crop(working, r, buffers_.scratch);
    picture = &buffers_.scratch;
  }
  // The main sample's filter: a framed copy meets its original's main sample through the same
  // resampling.
  imaging::Resample(*picture, buffers_.variant, s_, s_, MainFilter());
  if (BuildVariant(svAutoCrop, buffers_.variant)) Hash(svAutoCrop, buffers_.variant);
}

void TLoadJob::TakeMainSample() {
  const Bitmap& working = buffers_.working;
  if (!load_.auto_skew) {
    imaging::Resample(working, buffers_.sample, s_, s_, MainFilter());
    return;
  }
  // A quarter of the full width is resolution enough to find the lines; a reduced decode is
  // used as it is (the detection never enlarges).
  const int quarter = result_.width / 4;
  const int resample_width = quarter > 0 ? std::min(quarter, working.width()) : working.width();
  const double angle =
      imaging::DetectSkew(working, resample_width, kSkewRange, kSkewPrecision, true);
  const Bitmap* picture = &working;
  if (angle != 0.0) {
    imaging::RotateAndCrop(working, buffers_.scratch, angle);
    picture = &buffers_.scratch;
  }
  imaging::Resample(*picture, buffers_.sample, s_, s_, MainFilter());
}

// Every variant comes from the one unrotated, unmirrored sample; quarter turns of a square are
// exact, so turning the sample k times equals turning the picture first.
void TLoadJob::BuildTurnsAndMirrors() {
  const Bitmap& sample = buffers_.sample;
  Bitmap& v = buffers_.variant;
  static constexpr TSignatureVariant kTurns[] = {sv90, sv180, sv270};
  for (int k = 1; k <= 3; ++k) {
    const TSignatureVariant code = kTurns[k - 1];
    if (!Wants(code)) continue;
    imaging::RotateQuarterTurns(sample, v, k);
    if (BuildVariant(code, v)) HashIfMissing(code, v);
    if (!context_.Proceed()) return;
  }
  if (Wants(svFlipH)) {
    imaging::Copy(sample, v);
    imaging::MirrorLeftRight(v);
    if (BuildVariant(svFlipH, v)) HashIfMissing(svFlipH, v);
  }
  if (Wants(svFlipV)) {
    imaging::Copy(sample, v);
    imaging::MirrorTopBottom(v);
    if (BuildVariant(svFlipV, v)) HashIfMissing(svFlipV, v);
  }
}

void TLoadJob::ReportCorrupt() {
  TDVezere* engine = load_.engine;
  TDImage* image = image_;
  context_.Commit([&] {
    LogLine(kLogCorruptImage + Quoted(path_));
    if (!engine) return;
    // The scan takes the record out of FImages once the loading pool has ended.
    std::lock_guard<std::mutex> guard(engine->FErrorLock);
    engine->FCorruptImages.push_back(path_);
    engine->FCorruptRecords.push_back(image);
  });
}

// Writes everything the task built into the record, stores it in the cache and sets the marks:
// one commit, so an abandoned task leaves the record untouched.
void TLoadJob::Publish() {
  context_.Commit([&] {
    TDImage& image = *image_;
    image.FWidth = result_.width;
    image.FHeight = result_.height;
    for (TSignatureVariant v : kVariants) {
      if (result_.signatures[v]) *image.SignatureSlot(v) = std::move(result_.signatures[v]);
    }
    for (int code = 0; code < kVariantSlots; ++code)
      if (result_.hash_mask & (1u << code)) image.FGradientHash[code] = result_.hashes[code];
    if (result_.features) image.FFeatures = std::move(result_.features);

    if (ISignatureCache* cache = load_.cache) {
      try {
        std::lock_guard<std::mutex> guard(cache->Lock());
        for (TSignatureVariant v : kVariants)
          if (v == svNormal || image.Signature(v)) cache->Store(image, v, s_);
        if (WantsFeatures() && image.FFeatures) cache->StoreFeatures(image, s_);
      } catch (...) {
        // A cache that cannot take the entries costs a decode next time; the image is sound.
      }
    }
    if (AbortRequested.load(std::memory_order_relaxed)) return;
    if (TDVezere* engine = load_.engine) {
      image.FCheckState = engine->InFlaggedFolder(folder_, 1) ? 1 : 0;
      image.FRootIndex = engine->RootIndexOf(path_);
    }
  });
}

void TLoadJob::Run() {
  TDVezere* engine = load_.engine;
  if (!context_.Commit([&] {
        if (engine) engine->FProcessed.fetch_add(1, std::memory_order_relaxed);
        LogLine(kLogLoading + Quoted(path_));
      }))
    return;

  bool decoded = false;
  try {
    // Keypoints need a larger picture than the sample: ask the decoder for it.
    const int decode_min = WantsFeatures() ? std::max(s_, kFeatureDecodeMin) : s_;
    decoded = DecodeForSample(path_, is_raw_, load_.quick_load, decode_min, buffers_.working,
                              result_.width, result_.height);
  } catch (...) {
    decoded = false;
  }
  if (!decoded) {
    buffers_.working.Clear();
    ReportCorrupt();
    return;
  }
  if (!context_.Commit([&] { LogLine(kLogLoaded + Quoted(path_)); })) return;
  if (WantsFeatures()) {
    try {
      result_.features = ExtractFeatures(buffers_.working);
    } catch (...) {
      // The record goes without features: the crops stage passes it over.
    }
    if (!context_.Proceed()) return;
  }

  // From here the file is a picture: a failure leaves the record as it was (zero dimensions, so
  // it is compared with nothing) instead of listing the file as corrupt.
  if (Wants(svAutoCrop)) {
    BuildAutoCrop();
    if (!context_.Proceed()) return;
  }
  TakeMainSample();
  if (!context_.Proceed()) return;
  // Without the as-decoded signature the record must not look loaded: an unbuilt signature
  // would compare as identical to every other unbuilt one.
  if (buffers_.sample.empty() || !BuildVariant(svNormal, buffers_.sample)) return;
  HashIfMissing(svNormal, buffers_.sample);
  BuildTurnsAndMirrors();
  if (!context_.Proceed()) return;
  Publish();
}

}  // namespace

TLoadContext TLoadContext::From(const TLoadOptions& options, TDVezere* engine,
                                ISignatureCache* cache) {
  TLoadContext c;
  c.engine = engine;
  c.quick_load = options.QuickLoad;
  c.auto_skew = options.AutoSkew;
  c.cache = cache;
  return c;
}

bool FileIsReadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The first block shows that the file can be opened and read. Reading on to the end would cost
  // a sparse or huge file (a 6 GB hole behind a small picture) its whole length before the
  // decoder, which reads only what the picture needs, even starts; a read error further in is
  // the decoder's to meet.
  thread_local std::vector<char> block(TResampler::kReadBlock);
  ssize_t n;
  do {
    n = ::read(fd, block.data(), block.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n >= 0;
}

TResampler::TResampler(TDImage* image, int sample_size, uint16_t variants,
                       const TLoadContext& context)
    : FSampleSize(sample_size), FVariants(variants), FImage(image), context_(context) {
  if (!FImage) return;
  const std::string path = FImage->FullName();
  if (FileIsReadable(path)) return;
  LogLine(kLogAccessDenied + Quoted(path));
  if (TDVezere* engine = context_.engine) {
    std::lock_guard<std::mutex> guard(engine->FErrorLock);
    engine->FAccessDenied.push_back(path);
  }
  FImage = nullptr;
}

void LoadImageTask(std::unique_ptr<TResampler> resampler, TTaskContext& context) {
  if (!resampler || !resampler->FImage) return;
  TBufferTrim trim{Buffers()};
  try {
    TLoadJob job(*resampler, context);
    job.Run();
  } catch (...) {
    // Out of memory building a variant, or an error of the log or the engine's lists: the
    // record keeps what was committed, and the worker goes on with the next image.
  }
}

TTask MakeLoadImageTask(std::unique_ptr<TResampler> resampler) {
  return [r = std::move(resampler)](TTaskContext& context) mutable {
    LoadImageTask(std::move(r), context);
  };
}

}  // namespace sorvelin
