#pragma once
// What the scan and the loading tasks need of the signature cache. The cache store implements it;
// every call is made holding the cache's lock (Lock()).
#include <mutex>

namespace sorvelin {

class TDImage;

class ISignatureCache {
 public:
  virtual ~ISignatureCache() = default;
  // Guards every operation on the cache.
  virtual std::mutex& Lock() = 0;
  // Stores the image's signature, gradient hash, size, time and dimensions for one variant code
  // at the given sample size.
  virtual void Store(const TDImage& image, int variant, int sample_size) = 0;
};

}  // namespace sorvelin
