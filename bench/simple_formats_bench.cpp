// PNM, BMP and Targa decode speed for a 12-megapixel picture: the decoder as the loader asks it
// (a 128 x 128 sample; stb_image reads these layouts) against the ImageMagick read that served
// them before (the coder fixed by the extension, turned upright, exported as RGB rows), measured
// in the same run. The picture is 4000 x 3000 with photo-like gradients, edges and noise, written
// here as binary PPM, 24-bit BMP and uncompressed and run-length Targa.
#include <Magick++.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/imaging/decoder.h"

namespace {

using sorvelin::imaging::Bitmap;
using sorvelin::imaging::DecodeRequest;
using sorvelin::imaging::DecoderForPath;

constexpr int kWidth = 4000, kHeight = 3000;

std::vector<uint8_t> PhotoLike() {
  std::vector<uint8_t> rgb(size_t{3} * kWidth * kHeight);
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.f, 6.f);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const float base = 128 + 80 * std::sin(x * 0.004f) * std::cos(y * 0.003f);
      const float edge = ((x / 97 + y / 61) % 5 == 0) ? 50.f : 0.f;
      for (int ch = 0; ch < 3; ++ch) {
        const float v = base + edge + ch * 20 - 20 + noise(rng);
        rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + ch] = static_cast<uint8_t>(v < 0     ? 0
                                                                                   : v > 255 ? 255
                                                                                             : v);
      }
    }
  return rgb;
}

struct Files {
  std::string dir, ppm, bmp, tga, tga_rle;
  Files() {
    dir = (std::filesystem::temp_directory_path() / ("simple-bench-" + std::to_string(getpid())))
              .string();
    std::filesystem::create_directories(dir);
    ppm = dir + "/photo.ppm", bmp = dir + "/photo.bmp", tga = dir + "/photo.tga",
    tga_rle = dir + "/photo_rle.tga";
    const std::vector<uint8_t> rgb = PhotoLike();
    FILE* f = std::fopen(ppm.c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
    // The other layouts from the PPM, by ImageMagick's writers.
    const std::string convert = "convert " + ppm + " ";
    if (std::system((convert + "BMP3:" + bmp).c_str()) != 0 ||
        std::system((convert + "TGA:" + tga).c_str()) != 0 ||
        std::system((convert + "-compress RLE TGA:" + tga_rle).c_str()) != 0)
      std::abort();
  }
  ~Files() { std::filesystem::remove_all(dir); }
};

const Files& TheFiles() {
  static Files files;
  return files;
}

const std::string& PathFor(int which) {
  const Files& f = TheFiles();
  switch (which) {
    case 0:
      return f.ppm;
    case 1:
      return f.bmp;
    case 2:
      return f.tga;
    default:
      return f.tga_rle;
  }
}
const char* const kNames[] = {"PPM", "BMP", "TGA", "TGA_RLE"};
const char* const kCoders[] = {"PNM", "BMP", "TGA", "TGA"};

void BM_Decoder(benchmark::State& state) {
  const std::string& path = PathFor(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  DecodeRequest request;
  request.min_width = request.min_height = 128;
  Bitmap out;
  for (auto _ : state) {
    if (DecoderForPath(path)->Decode(path, request, out).status !=
        sorvelin::imaging::DecodeStatus::Ok)
      state.SkipWithError("decode failed");
  }
}
BENCHMARK(BM_Decoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageMagick(benchmark::State& state) {
  static const bool init =
      (Magick::InitializeMagick(nullptr), Magick::ResourceLimits::thread(1), true);
  (void)init;
  const std::string& path = PathFor(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  std::vector<uint8_t> rgb(size_t{3} * kWidth * kHeight);
  for (auto _ : state) {
    Magick::Image image;
    image.read(std::string(kCoders[state.range(0)]) + ":" + path);
    image.autoOrient();
    image.write(0, 0, image.columns(), image.rows(), "RGB", Magick::CharPixel, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_ImageMagick)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
