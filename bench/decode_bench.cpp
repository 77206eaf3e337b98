// JPEG decode speed for a 12-megapixel photo, the loader's commonest and costliest step: the
// project's decoder asked for a 128 x 128 sample (1/8 DCT scaling, fast DCT, reused bitmap) and
// for the full picture, against the bare libjpeg-turbo full decode with its default settings as the
// baseline measured in the same run. The photo is SORVELIN_BENCH_JPEG when set, else a
// 4000 x 3000 picture made here with photo-like detail (gradients, edges and sensor-like noise)
// so the entropy decoder has a realistic amount of work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "engine/imaging/decoder.h"

namespace {

using sorvelin::imaging::Bitmap;
using sorvelin::imaging::DecodeRequest;
using sorvelin::imaging::DecoderForPath;

void WritePhotoLike(const std::string& path, int w, int h, bool progressive) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) std::abort();
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.f, 6.f);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float base = 128 + 80 * std::sin(x * 0.004f) * std::cos(y * 0.003f);
      float edge = ((x / 97 + y / 61) % 5 == 0) ? 50.f : 0.f;
      for (int ch = 0; ch < 3; ++ch) {
        float v = base + edge + ch * 20 - 20 + noise(rng);
        row[x * 3 + ch] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

struct Photos {
  std::string dir, baseline, progressive;
  Photos() {
    dir = (std::filesystem::temp_directory_path() /
           ("sorvelin-decode-bench-" + std::to_string(getpid())))
              .string();
    std::filesystem::create_directories(dir);
    const char* given = std::getenv("SORVELIN_BENCH_JPEG");
    baseline = given ? given : dir + "/photo.jpg";
    progressive = dir + "/progressive.jpg";
    if (!given) WritePhotoLike(baseline, 4000, 3000, false);
    WritePhotoLike(progressive, 4000, 3000, true);
  }
  ~Photos() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Photos& GetPhotos() {
  static const Photos photos;
  return photos;
}

// The bare library: defaults (accurate DCT, fancy upsampling), a fresh full-size buffer per image.
void BM_LibjpegDefaultFull(benchmark::State& state) {
  const std::string& path = GetPhotos().baseline;
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    std::vector<uint8_t> pixels(static_cast<size_t>(c.output_width) * c.output_height * 3);
    while (c.output_scanline < c.output_height) {
      JSAMPROW r = pixels.data() + static_cast<size_t>(c.output_scanline) * c.output_width * 3;
      jpeg_read_scanlines(&c, &r, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    fclose(f);
    benchmark::DoNotOptimize(pixels.data());
  }
}

void Decode(benchmark::State& state, const std::string& path, int min_side, bool reuse) {
  DecodeRequest request;
  request.min_width = request.min_height = min_side;
  const auto* decoder = DecoderForPath(path);
  Bitmap reused;
  for (auto _ : state) {
    Bitmap fresh;
    Bitmap& out = reuse ? reused : fresh;
    auto r = decoder->Decode(path, request, out);
    if (r.status != sorvelin::imaging::DecodeStatus::Ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_DecoderSample128(benchmark::State& s) {
  Decode(s, GetPhotos().baseline, 128, true);
}
void BM_DecoderSample128FreshBitmap(benchmark::State& s) {
  Decode(s, GetPhotos().baseline, 128, false);
}
void BM_DecoderFull(benchmark::State& s) {
  Decode(s, GetPhotos().baseline, 0, true);
}
void BM_DecoderFullFreshBitmap(benchmark::State& s) {
  Decode(s, GetPhotos().baseline, 0, false);
}
void BM_DecoderProgressiveSample128(benchmark::State& s) {
  Decode(s, GetPhotos().progressive, 128, true);
}

BENCHMARK(BM_LibjpegDefaultFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderSample128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderSample128FreshBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderFullFreshBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderProgressiveSample128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
