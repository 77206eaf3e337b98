// The signature cache's index, data and features files. Input: one byte for the precision level,
// four for the index file's length, four for the data file's length, the index bytes, the data
// bytes, then the features file's bytes (none: no features file). The files are opened as a scan
// opens them, the entries and features of known keys are looked up and loaded, one entry and its
// features are stored and the header saved.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "cache/storage.h"
#include "engine/dimage.h"
#include "engine/features.h"
#include "engine/signature.h"
#include "fuzz_support.h"

using namespace sorvelin;

namespace {
const char* const kPaths[] = {"/p/a.jpg", "/p/b.jpg", "/p/c.png"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const int level = data[0] % 4;
  auto length = [](const uint8_t* p) {
    return size_t{p[0]} | size_t{p[1]} << 8 | size_t{p[2]} << 16 | size_t{p[3]} << 24;
  };
  const size_t index_len = std::min<size_t>(size - 9, length(data + 1));
  const size_t data_len = std::min<size_t>(size - 9 - index_len, length(data + 5));
  const size_t features_len = size - 9 - index_len - data_len;
  const std::string folder = fuzz::WorkFolder() + "/cache";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  const std::string base = folder + "/Default";
  const std::string index = CacheIndexPath(base, level), dat = CacheDataPath(base, level),
                    features = CacheFeaturesPath(base, level);
  auto write = [](const std::string& path, const uint8_t* bytes, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (n) std::fwrite(bytes, 1, n, f);
    std::fclose(f);
  };
  write(index, data + 9, index_len);
  write(dat, data + 9 + index_len, data_len);
  if (features_len) write(features, data + 9 + index_len + data_len, features_len);

  std::string error;
  auto storage = TStorage::Open(base, level, error);
  if (!storage) return 0;
  const int sample = SampleSizeForPrecision(level);
  for (const char* path : kPaths) {
    for (int variant : {0, 1, 2, 3, 4, 5, 8}) {
      storage->Find(path, sample, variant);
      auto image = TDImage::Create(path, 1000, 130000000000000000ULL, sample);
      if (auto* slot = image->SignatureSlot(variant); slot && !*slot)
        *slot = std::make_unique<TSignature>(sample);
      TCacheEntry entry;
      if (storage->Lookup(*image, variant, sample, entry))
        storage->LoadSignature(*image, variant, sample);
    }
    auto image = TDImage::Create(path, 1000, 130000000000000000ULL, sample);
    storage->LoadFeatures(*image, sample);
  }
  auto image = TDImage::Create("/p/new.jpg", 10, 130000000000000000ULL, sample);
  storage->StoreEntry(*image, sample, 0);
  image->FFeatures = std::make_unique<TFeatures>();
  storage->StoreFeaturesEntry(*image, sample);
  // Features of a known key: rewritten in place or appended.
  auto known = TDImage::Create(kPaths[0], 1000, 130000000000000000ULL, sample);
  known->FFeatures = std::make_unique<TFeatures>();
  storage->StoreFeaturesEntry(*known, sample);
  storage->SaveHeader(error);
  return 0;
}
