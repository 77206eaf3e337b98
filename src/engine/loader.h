#pragma once
// Loading one image for the visual method: the scan thread checks that the file can be read
// (TResampler), then a worker decodes it at the smallest useful scale and builds the signatures
// and gradient hashes of the requested variants from one square sample (LoadImageTask).
//
// The task follows the worker pool's rules for abandoned tasks (thread_pool.h): it reads the
// record only at its start, builds everything into objects of its own, and writes the record,
// the error lists, the progress counter, the log and the cache only inside TTaskContext::Commit.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/dimage.h"
#include "engine/thread_pool.h"

namespace sorvelin {

class ISignatureCache;
class TDImage;
class TDVezere;

// What loading reads of the user's options, taken once per scan (config/engine_options.h fills
// it from the settings).
struct TLoadOptions {
  int SampleSize = 64;  // edge of the square sample: 48, 64, 96 or 128
  // The request mask of the variants to build, bit (1 << code) per variant; by default those
  // that a default TCompareOptions tries.
  uint16_t Variants = VariantMask(svNormal) | VariantMask(sv90) | VariantMask(sv180) |
                      VariantMask(sv270) | VariantMask(svAutoCrop);
  bool QuickLoad = false;  // embedded thumbnails and RAW previews instead of full decodes
  bool AutoSkew = false;   // straighten the picture before the main sample is taken
};

// What every loading task of a scan shares; the scan fills it once and each TResampler keeps a
// copy.
struct TLoadContext {
  TDVezere* engine = nullptr;        // error lists, progress counter, folder list; not owned
  bool quick_load = false;           // embedded thumbnails and RAW previews instead of full decodes
  bool auto_skew = false;            // straighten the picture before the main sample is taken
  ISignatureCache* cache = nullptr;  // null: no cache in use; not owned

  static TLoadContext From(const TLoadOptions& options, TDVezere* engine, ISignatureCache* cache);
};

// The log line texts; each is followed by the image's full path in double quotes.
inline constexpr const char* kLogLoading = "Loading ";
inline constexpr const char* kLogLoaded = "Loaded ";
inline constexpr const char* kLogCorruptImage = "*** ERROR Loading (Corrupt image) *** ";
inline constexpr const char* kLogAccessDenied = "*** ERROR Loading (Access denied) *** ";

// One loading job. Made on the scan thread: the constructor reads the file's first block; a file
// that cannot be opened or read is logged, listed in the engine's FAccessDenied and FImage is
// cleared (the record keeps zero dimensions and takes part in no comparison).
class TResampler {
 public:
  // Block size of the readability check.
  static constexpr size_t kReadBlock = 131072;

  TResampler(TDImage* image, int sample_size, uint16_t variants, const TLoadContext& context);

  const TLoadContext& Context() const { return context_; }

  int32_t FSampleSize;  // edge of the square sample: 48, 64, 96 or 128
  uint16_t FVariants;   // request mask, bit (1 << code) per variant
  TDImage* FImage;      // null when the file could not be read

 private:
  TLoadContext context_;
};

// Whether the file can be opened and its first block read (the check TResampler makes).
bool FileIsReadable(const std::string& path);

// The worker-pool procedure: decodes FImage and fills its dimensions, the signatures and
// gradient hashes of variant 0 and of FVariants, stores them in the cache when one is in use and
// sets the self-scan mark and root index. A file that does not decode goes to FCorruptImages
// and FCorruptRecords. Nothing is thrown; the resampler is freed on every path.
void LoadImageTask(std::unique_ptr<TResampler> resampler, TTaskContext& context);

// LoadImageTask wrapped for TThreadPool::Submit.
TTask MakeLoadImageTask(std::unique_ptr<TResampler> resampler);

}  // namespace sorvelin
