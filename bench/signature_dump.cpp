// Writes what the comparer holds of each image of a list: its dimensions and the grids of every
// variant the loader can build, so that match rules can be studied offline (numpy) without
// decoding the pictures again.
//
//   signature_dump LIST OUT [PRECISION [skew]]
//
// With "skew" the main sample is straightened first, as with the auto-skew setting.
//
// LIST holds one image path a line. OUT gets, little-endian: "SGD1", the record count (u32), the
// cells per grid (u32), then per record the path length (u32) and bytes, width and height (i32),
// the mask of the variant codes present (u32), and for each code 0..8 that is present its cells
// (u16 each).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/dimage.h"
#include "engine/dvezere.h"
#include "engine/loader.h"
#include "engine/signature.h"
#include "engine/thread_pool.h"

using namespace sorvelin;

namespace {

void Put(std::ofstream& out, const void* p, size_t n) {
  out.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
}
void PutU32(std::ofstream& out, uint32_t v) {
  Put(out, &v, 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: signature_dump LIST OUT [PRECISION [skew]]\n";
    return 2;
  }
  const int sample = SampleSizeForPrecision(argc > 3 ? std::atoi(argv[3]) : 1);
  std::vector<std::string> paths;
  {
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) paths.push_back(line);
  }
  // Every variant the loader builds: the three turns, both mirrors and the cut-out.
  const uint16_t mask = 0x001 | 0x002 | 0x004 | 0x008 | 0x010 | 0x020 | 0x100;
  TDVezere engine;
  TLoadContext context{&engine};
  context.auto_skew = argc > 4 && std::string(argv[4]) == "skew";
  std::ofstream out(argv[2], std::ios::binary);
  Put(out, "SGD1", 4);
  PutU32(out, static_cast<uint32_t>(paths.size()));
  PutU32(out, static_cast<uint32_t>((sample / 4) * (sample / 4)));
  size_t done = 0;
  for (const std::string& path : paths) {
    auto image = TDImage::Create(path, 0, 0, sample);
    TTaskContext task;
    LoadImageTask(std::make_unique<TResampler>(image.get(), sample, mask, context), task);
    PutU32(out, static_cast<uint32_t>(path.size()));
    Put(out, path.data(), path.size());
    Put(out, &image->FWidth, 4);
    Put(out, &image->FHeight, 4);
    uint32_t present = 0;
    for (int code = 0; code < kVariantSlots; ++code)
      if (image->FWidth != 0 && image->Signature(code)) present |= 1u << code;
    PutU32(out, present);
    for (int code = 0; code < kVariantSlots; ++code)
      if (present >> code & 1u) {
        const TSignature* sig = image->Signature(code);
        Put(out, sig->FCells.data(), sig->FCells.size() * sizeof(uint16_t));
      }
    if (++done % 100 == 0) std::cerr << done << "/" << paths.size() << "\n";
  }
  return out ? 0 : 1;
}
