// The whole loading of one 12-megapixel baseline JPEG (readability check, reduced decode, the
// sample, the signatures and hashes of the default variants: normal, three turns, auto-crop)
// against the bare libjpeg-turbo decode at 1/8 of the same file, measured in the same run. The
// loader's own work on top of the decode should stay within 15 %.
//
// The photo is SORVELIN_BENCH_JPEG when set, else a 4000 x 3000 plasma picture made here with
// ImageMagick's convert (Debian package imagemagick).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "engine/dimage.h"
#include "engine/dvezere.h"
#include "engine/loader.h"

namespace {

using namespace sorvelin;

constexpr int kSampleSize = 64;
// The variants a scan without a cache asks for with the default settings.
constexpr uint16_t kDefaultMask = 0x001 | 0x002 | 0x004 | 0x008 | 0x100;

struct Photo {
  std::string dir, path;
  Photo() {
    if (const char* given = std::getenv("SORVELIN_BENCH_JPEG")) {
      path = given;
      return;
    }
    dir = (std::filesystem::temp_directory_path() /
           ("sorvelin-loader-bench-" + std::to_string(getpid())))
              .string();
    std::filesystem::create_directories(dir);
    path = dir + "/plasma.jpg";
    const std::string command =
        "convert -seed 7 -size 4000x3000 plasma: -interlace none "
        "-sampling-factor 2x2 -quality 90 '" +
        path + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "cannot make the photo with: %s\n", command.c_str());
      std::abort();
    }
  }
  ~Photo() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

const std::string& PhotoPath() {
  static const Photo photo;
  return photo.path;
}

// The baseline: libjpeg-turbo straight from the file at scale 1/8, with the same speed options
// the project's decoder uses (fast integer DCT, plain upsampling), into a buffer kept between
// runs.
void BM_BareLibjpegEighth(benchmark::State& state) {
  const std::string& path = PhotoPath();
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      state.SkipWithError("cannot open the photo");
      return;
    }
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.scale_num = 1;
    c.scale_denom = 8;
    c.dct_method = JDCT_IFAST;
    c.do_fancy_upsampling = FALSE;
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    pixels.resize(static_cast<size_t>(c.output_width) * c.output_height * 3);
    while (c.output_scanline < c.output_height) {
      JSAMPROW r = pixels.data() + static_cast<size_t>(c.output_scanline) * c.output_width * 3;
      jpeg_read_scanlines(&c, &r, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    benchmark::DoNotOptimize(pixels.data());
  }
}

// One image as the scan loads it: the check on the scan thread, then the task.
void LoaderRun(benchmark::State& state, bool with_check) {
  const std::string& path = PhotoPath();
  TDVezere engine;
  TLoadContext context;
  context.engine = &engine;
  for (auto _ : state) {
    state.PauseTiming();
    auto image = TDImage::Create(path, 0, 0, kSampleSize);
    state.ResumeTiming();
    std::unique_ptr<TResampler> resampler;
    if (with_check) {
      resampler = std::make_unique<TResampler>(image.get(), kSampleSize, kDefaultMask, context);
    } else {
      state.PauseTiming();
      resampler = std::make_unique<TResampler>(image.get(), kSampleSize, kDefaultMask, context);
      state.ResumeTiming();
    }
    TTaskContext task;
    LoadImageTask(std::move(resampler), task);
    if (image->FWidth != 4000 && !std::getenv("SORVELIN_BENCH_JPEG"))
      state.SkipWithError("the photo did not load");
    benchmark::DoNotOptimize(image->FSignature->FSum);
    state.PauseTiming();
    image.reset();
    state.ResumeTiming();
  }
}

void BM_LoaderTask(benchmark::State& state) {
  LoaderRun(state, false);
}
void BM_LoaderCheckAndTask(benchmark::State& state) {
  LoaderRun(state, true);
}

BENCHMARK(BM_BareLibjpegEighth)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoaderTask)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoaderCheckAndTask)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
