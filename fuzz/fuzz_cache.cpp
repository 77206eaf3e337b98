// The signature cache's index and data files. Input: one byte for the precision level, four for
// the index file's length, the index bytes, then the data bytes. The pair is opened as a scan
// opens it, the entries of known keys are looked up and loaded, one entry is stored and the
// header saved.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "cache/storage.h"
#include "engine/dimage.h"
#include "engine/signature.h"
#include "fuzz_support.h"

using namespace sorvelin;

namespace {
const char* const kPaths[] = {"/p/a.jpg", "/p/b.jpg", "/p/c.png"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int level = data[0] % 4;
  const size_t index_len =
      std::min<size_t>(size - 5, data[1] | data[2] << 8 | data[3] << 16 | size_t{data[4]} << 24);
  const std::string folder = fuzz::WorkFolder() + "/cache";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  const std::string base = folder + "/Default";
  const std::string index = CacheIndexPath(base, level), dat = CacheDataPath(base, level);
  auto write = [](const std::string& path, const uint8_t* bytes, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (n) std::fwrite(bytes, 1, n, f);
    std::fclose(f);
  };
  write(index, data + 5, index_len);
  write(dat, data + 5 + index_len, size - 5 - index_len);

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
  }
  auto image = TDImage::Create("/p/new.jpg", 10, 130000000000000000ULL, sample);
  storage->StoreEntry(*image, sample, 0);
  storage->SaveHeader(error);
  return 0;
}
