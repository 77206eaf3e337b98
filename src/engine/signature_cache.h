#pragma once
// What the scan and the loading tasks need of the signature cache. The cache store implements it;
// every call is made holding the cache's lock (Lock()).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/gradient_hash.h"

namespace sorvelin {

class TDImage;

// Stores the cache could not write (a full disk, no rights): how many, and the first failure in
// words. The images concerned are decoded again by the next run.
struct TCacheWriteFailures {
  int32_t Count = 0;
  std::string First;
};

// What a valid entry tells about one variant of an image without decoding it.
struct TCacheEntry {
  int32_t Width = 0;
  int32_t Height = 0;
  TGradientHash Hash;
};

class ISignatureCache {
 public:
  virtual ~ISignatureCache() = default;
  // Guards every operation on the cache.
  virtual std::mutex& Lock() = 0;
  // Stores the image's signature, gradient hash, size, time and dimensions for one variant code
  // at the given sample size.
  virtual void Store(const TDImage& image, int variant, int sample_size) = 0;
  // Whether the cache holds an entry for the variant that is still good for the image: same file
  // size, same last-write time to the millisecond, a computed gradient hash. Fills entry when so.
  virtual bool Lookup(const TDImage& image, int variant, int sample_size, TCacheEntry& entry) {
    (void)image, (void)variant, (void)sample_size, (void)entry;
    return false;
  }
  // Reads the stored signature of the variant into the image's existing slot; false when there
  // is none or the stored record does not fit the slot (the slot is then left as it was).
  virtual bool LoadSignature(TDImage& image, int variant, int sample_size) {
    (void)image, (void)variant, (void)sample_size;
    return false;
  }
  // Stores the image's local features (FFeatures) beside its signatures.
  virtual void StoreFeatures(const TDImage& image, int sample_size) {
    (void)image, (void)sample_size;
  }
  // Reads the stored local features into image.FFeatures; false when there are none or they are
  // damaged.
  virtual bool LoadFeatures(TDImage& image, int sample_size) {
    (void)image, (void)sample_size;
    return false;
  }
  // Makes what was stored readable by the next run (the end of every scan that used the cache);
  // false with the message to show when that failed.
  virtual bool Flush(std::string& error) {
    (void)error;
    return true;
  }
  // The stores that failed since the cache was opened.
  virtual TCacheWriteFailures WriteFailures() const { return {}; }
  // What opening the cache had to repair (damaged files set aside, cut-off ends), one line each
  // for the user; handed over once, later calls return nothing.
  virtual std::vector<std::string> TakeRepairs() { return {}; }
};

// Opens the named signature cache for a sample size; on failure returns null and sets error.
// (The same type as the scan thread's TCacheOpener.)
using TCacheOpener = std::function<std::unique_ptr<ISignatureCache>(
    const std::string& name, int sample_size, std::string& error)>;

class TDVezere;

// Serves what the cache holds for the image (gradient hashes of the valid variants; when every
// enabled variant is valid also dimensions, signatures, marks and one step of FProcessed) and
// returns the request mask of the variants still to build: 0 when the image needs no decoding.
// A stored signature that does not load (a damaged record) is built again instead of leaving an
// unbuilt one in the record. When enabled holds kFeaturesRequest, features stored for the same
// file size and time are loaded into FFeatures and the bit is left out of the mask; otherwise
// the bit stays, so the loader extracts them. Takes the cache's lock itself.
uint16_t ServeFromCache(ISignatureCache& cache, TDVezere& engine, TDImage& image, int sample_size,
                        uint16_t enabled);

// The opener a scan uses when its own OpenCache is empty; the program installs one at start.
void SetDefaultCacheOpener(TCacheOpener opener);
TCacheOpener DefaultCacheOpener();

}  // namespace sorvelin
