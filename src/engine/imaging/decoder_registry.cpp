// Extension -> decoder. The families that use no outside library in this process (their own
// readers, or the imaging helper process) are built into the core; the others are modules
// (app/platform/module.h), loaded the first time a file of theirs is decoded. The table
// is spelled out rather than filled by static registration so that one place lists every family
// and where it lives.
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "app/log.h"
#include "app/platform/module.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"
#include "engine/imaging/decoders_b.h"
#include "engine/imaging/probe_images.h"

namespace sorvelin::imaging {

namespace {

struct Family {
  // Lower-case extensions without dots, separated by single spaces.
  std::string_view extensions;
  // Built in: the decoder's accessor. Otherwise the module that holds the decoder, the files'
  // kind as the messages name it, and the extension of the embedded probe image the module's
  // decoder must read before it is trusted with files (empty: none).
  const ImageDecoder& (*built_in)();
  const char* module;
  const char* kind;
  std::string_view probe;
};

constexpr Family kFamilies[] = {
    {"jpg jpeg jpe jif jfif", nullptr, "jpeg", "JPEG", {}},
    {"gif", nullptr, "gif", "GIF", {}},
    {"png", nullptr, "png", "PNG", {}},
    {"tif tiff fax g3n g3f xif", nullptr, "tiff", "TIFF", {}},
    {"jp2 j2k jpc j2c", nullptr, "jpeg2000", "JPEG 2000", {}},
    {"webp", nullptr, "webp", "WebP", ".webp"},
    {"heic heif hif", nullptr, "heif", "HEIC", ".heic"},
    {"avif", nullptr, "heif", "AVIF", ".avif"},
    {"tga targa vda icb vst pix pcx bmp dib rle wmf ico cur wbmp pxm ppm pgm pbm psd",
     nullptr,
     "magick",
     "ImageMagick-read",
     {}},
    {"emf", EmfImageDecoder, nullptr, nullptr, {}},
    {"crw cr2 nef raw pef raf x3f bay orf srf mrw dcr sr2 dng erf mef arw rw2 kdc srw 3fr k25 cam "
     "nrw mos dc2 rw1 rwl ari iiq cr3 fff cap eip dcs drf ptx pxn mdc obm",
     nullptr,
     "raw",
     "camera RAW",
     {}},
    {"hdp wdp jxr", JxrImageDecoder, nullptr, nullptr, {}},
    {"dcm dicom dic v2", DicomImageDecoder, nullptr, nullptr, {}},
};
constexpr size_t kFamilyCount = std::size(kFamilies);

// Stands in for the decoder of a family whose module could not be loaded: every file of the
// family is a decode failure, so a scan lists it and goes on.
class UnavailableDecoder final : public ImageDecoder {
 public:
  DecodeResult ReadInfo(const std::string&) const override { return {DecodeStatus::Corrupt}; }
  DecodeResult Decode(const std::string&, const DecodeRequest&, Bitmap& out) const override {
    return Failed(DecodeStatus::Corrupt, out);
  }
  DecodeResult DecodeBuffer(const void*, size_t, const DecodeRequest&, Bitmap& out) const override {
    return Failed(DecodeStatus::Corrupt, out);
  }
};

struct FamilyState {
  std::once_flag once;
  std::atomic<bool> resolved{false};
  const ImageDecoder* decoder = nullptr;
  std::string problem;
};

std::array<FamilyState, kFamilyCount>& States() {
  static std::array<FamilyState, kFamilyCount> states;
  return states;
}

const UnavailableDecoder kUnavailable;

void Resolve(const Family& family, FamilyState& state) {
  LazyModule& module = Module(family.module);
  const auto* decoder = static_cast<const ImageDecoder*>(module.Entry());
  if (!decoder) {
    state.problem = std::string(family.kind) + " files cannot be decoded: " + module.error();
  } else if (!family.probe.empty() && !PassesProbe(*decoder, family.probe)) {
    state.problem = std::string(family.kind) + " files cannot be decoded: the decoder in " +
                    ModuleFileName(family.module) + " does not read its test image";
  } else {
    state.decoder = decoder;
  }
  if (!state.decoder) {
    state.decoder = &kUnavailable;
    // Said once per family, not once per file.
    std::fprintf(stderr, "sorvelin: %s\n", state.problem.c_str());
    LogLine("*** Error: " + state.problem);
  }
  state.resolved.store(true, std::memory_order_release);
}

const ImageDecoder* Load(size_t index) {
  const Family& family = kFamilies[index];
  if (family.built_in) return &family.built_in();
  FamilyState& state = States()[index];
  std::call_once(state.once, [&] { Resolve(family, state); });
  return state.decoder;
}

bool ListHas(std::string_view list, std::string_view ext) {
  while (!list.empty()) {
    size_t space = list.find(' ');
    std::string_view word = list.substr(0, space);
    if (word == ext) return true;
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return false;
}

// The family of ".ext", or kFamilyCount.
size_t FamilyOf(const std::string& dotted_lower) {
  if (dotted_lower.size() < 2 || dotted_lower[0] != '.') return kFamilyCount;
  std::string_view ext(dotted_lower);
  ext.remove_prefix(1);
  for (size_t i = 0; i < kFamilyCount; ++i)
    if (ListHas(kFamilies[i].extensions, ext)) return i;
  return kFamilyCount;
}

// Accepts ".webp", "webp" or a whole file name.
std::string DottedExtension(const std::string& extension) {
  std::string ext = LowerExtension(extension);
  if (ext.empty()) ext = LowerExtension("." + extension);
  return ext;
}

}  // namespace

const ImageDecoder* DecoderForPath(const std::string& path) {
  const size_t family = FamilyOf(LowerExtension(path));
  return family < kFamilyCount ? Load(family) : nullptr;
}

DecodeResult DecodeMemory(const std::string& extension, const void* data, size_t size,
                          const DecodeRequest& request, Bitmap& out) {
  const size_t family = FamilyOf(DottedExtension(extension));
  if (family == kFamilyCount) return Failed(DecodeStatus::Unsupported, out);
  return Load(family)->DecodeBuffer(data, size, request, out);
}

bool DecoderAvailable(const std::string& extension) {
  const size_t index = FamilyOf(DottedExtension(extension));
  if (index == kFamilyCount) return false;
  const Family& family = kFamilies[index];
  if (family.built_in) return true;
  const FamilyState& state = States()[index];
  if (state.resolved.load(std::memory_order_acquire)) return state.problem.empty();
  return Module(family.module).Present();
}

std::string DecoderProblem(const std::string& path) {
  const size_t index = FamilyOf(LowerExtension(path));
  if (index == kFamilyCount || kFamilies[index].built_in) return {};
  Load(index);
  return States()[index].problem;
}

}  // namespace sorvelin::imaging
