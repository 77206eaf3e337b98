// TGA, PCX, BMP/DIB/RLE, ICO, CUR, WBMP, PNM, PSD and WMF through ImageMagick 6.
//
// The coder is fixed by the file's extension and handed the open file, so ImageMagick neither
// sniffs the content into another coder (a .tga holding a PostScript program stays a TGA) nor
// reads anything into the file name ("photo[1].bmp" is a name, not frame 1 of "photo").
#include <Magick++.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/module.h"
#include "engine/imaging/decoder_io.h"
#include "engine/imaging/decoders_b.h"
#include "engine/imaging/decoders_b_support.h"
#include "engine/imaging/stb_reader.h"

namespace sorvelin::imaging {

namespace {

namespace MC = MagickCore;
using support::Status;

// Our caps; Debian's policy.xml may set lower ones, and those win. They hold for all decodes of
// the process together: pixel caches beyond memory and map go to disk, outside the process.
constexpr MC::MagickSizeType kMemoryBytes = MC::MagickSizeType{256} << 20;
constexpr MC::MagickSizeType kMapBytes = MC::MagickSizeType{256} << 20;
constexpr MC::MagickSizeType kDiskBytes = MC::MagickSizeType{1} << 30;
constexpr MC::MagickSizeType kAreaPixels = MC::MagickSizeType{256} << 20;
constexpr MC::MagickSizeType kSidePixels = 65535;
constexpr MC::MagickSizeType kListLength = 512;  // frames in one file (icons)

void Silent(const MC::ExceptionType, const char*, const char*) {}

void InitMagickOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    Magick::InitializeMagick(nullptr);
    MC::SetWarningHandler(&Silent);
    MC::SetErrorHandler(&Silent);
    // One thread per call: the scan already runs one decode per worker.
    Magick::ResourceLimits::thread(1);
    Magick::ResourceLimits::memory(kMemoryBytes);
    Magick::ResourceLimits::map(kMapBytes);
    Magick::ResourceLimits::disk(kDiskBytes);
    Magick::ResourceLimits::area(kAreaPixels);
    Magick::ResourceLimits::width(kSidePixels);
    Magick::ResourceLimits::height(kSidePixels);
    Magick::ResourceLimits::listLength(kListLength);
  });
}

struct Coder {
  const char* extension;
  const char* magick;
};

// .pix and .rle are Targa and Windows-RLE bitmaps here, not Alias or Utah RLE as ImageMagick's
// own coders of those names would read them.
constexpr Coder kCoders[] = {
    {"tga", "TGA"}, {"targa", "TGA"}, {"vda", "TGA"},   {"icb", "TGA"}, {"vst", "TGA"},
    {"pix", "TGA"}, {"pcx", "PCX"},   {"bmp", "BMP"},   {"dib", "BMP"}, {"rle", "BMP"},
    {"ico", "ICO"}, {"cur", "CUR"},   {"wbmp", "WBMP"}, {"pxm", "PNM"}, {"ppm", "PNM"},
    {"pgm", "PNM"}, {"pbm", "PNM"},   {"psd", "PSD"},   {"wmf", "WMF"},
};

const char* CoderFor(const std::string& path) {
  auto dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return nullptr;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Coder& c : kCoders)
    if (ext == c.extension) return c.magick;
  return nullptr;
}

// The coders whose simple layouts stb_image reads first.
bool StbFormatFor(const char* magick, StbFormat* format) {
  if (std::strcmp(magick, "PNM") == 0)
    *format = StbFormat::Pnm;
  else if (std::strcmp(magick, "BMP") == 0)
    *format = StbFormat::Bmp;
  else if (std::strcmp(magick, "TGA") == 0)
    *format = StbFormat::Tga;
  else
    return false;
  return true;
}

bool IsIcon(const char* magick) {
  return std::strcmp(magick, "ICO") == 0 || std::strcmp(magick, "CUR") == 0;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct ImageInfoDeleter {
  void operator()(MC::ImageInfo* i) const { MC::DestroyImageInfo(i); }
};
struct ImageListDeleter {
  void operator()(MC::Image* i) const { MC::DestroyImageList(i); }
};
struct ExceptionDeleter {
  void operator()(MC::ExceptionInfo* e) const { MC::DestroyExceptionInfo(e); }
};
using ImageList = std::unique_ptr<MC::Image, ImageListDeleter>;

// A packed DIB (a .dib without the 14-byte file header, as the clipboard stores it): the BMP
// coder wants the header, so one is put in front of the bytes.
bool WrapPackedDib(const std::string& path, FILE* f, std::vector<uint8_t>& bytes) {
  uint8_t head[4];
  if (std::fread(head, 1, 4, f) != 4) return false;
  std::rewind(f);
  if (head[0] == 'B' && head[1] == 'M') return false;
  const uint32_t header_size = head[0] | head[1] << 8 | head[2] << 16 | uint32_t{head[3]} << 24;
  if (header_size != 12 && header_size != 40 && header_size != 52 && header_size != 56 &&
      header_size != 108 && header_size != 124)
    return false;
  if (support::ReadWholeFile(path, 256u << 20, bytes) != DecodeStatus::Ok || bytes.size() < 40)
    return false;
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The pixels follow the header, the colour masks and the palette.
  const bool core = header_size == 12;
  const uint32_t bits = core ? u16(10) : u16(14);
  const uint32_t compression = core ? 0 : u32(16);
  uint32_t colours = core ? 0 : u32(32);
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  if (colours > 256) return false;
  uint32_t offset = 14 + header_size + colours * (core ? 3 : 4);
  if (header_size == 40 && (compression == 3 || compression == 6))
    offset += compression == 3 ? 12 : 16;
  const uint32_t file_size = static_cast<uint32_t>(bytes.size() + 14);
  uint8_t file_header[14] = {'B', 'M'};
  for (int i = 0; i < 4; ++i) {
    file_header[2 + i] = static_cast<uint8_t>(file_size >> (8 * i));
    file_header[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  bytes.insert(bytes.begin(), file_header, file_header + 14);
  return true;
}

// libwmf, under ImageMagick's WMF coder, prints what it makes of a damaged record with printf:
// on the process's standard output, where a scan's results may be going. While a metafile is
// read, standard output goes to /dev/null instead; metafiles are read one at a time for it (they
// are rare, and quick), and nothing else of the program writes there during a scan.
class QuietStdout {
 public:
  QuietStdout() : lock_(Mutex()) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) ::dup2(null_fd, STDOUT_FILENO);
    if (null_fd >= 0) ::close(null_fd);
  }
  ~QuietStdout() {
    // What the library left in stdio's buffer goes to /dev/null too.
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock_;
  int saved_ = -1;
};

// Reads (or pings) the file with the given coder. Warnings leave a usable image; errors do not.
ImageList ReadList(const std::string& path, const char* magick, bool ping, bool first_frame_only,
                   DecodeStatus& status) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
  if (!file) {
    status = DecodeStatus::AccessDenied;
    return nullptr;
  }
  std::unique_ptr<MC::ImageInfo, ImageInfoDeleter> info(MC::AcquireImageInfo());
  std::unique_ptr<MC::ExceptionInfo, ExceptionDeleter> exception(MC::AcquireExceptionInfo());
  // "CODER:" alone, with no path: it fixes the coder (affirm) and leaves nothing to parse.
  std::snprintf(info->filename, sizeof info->filename, "%s:", magick);
  std::snprintf(info->magick, sizeof info->magick, "%s", magick);
  info->affirm = MC::MagickTrue;
  if (first_frame_only) {
    info->scene = 0;
    info->number_scenes = 1;
  }
  std::vector<uint8_t> dib;
  std::optional<QuietStdout> quiet;
  if (std::strcmp(magick, "WMF") == 0) quiet.emplace();
  MC::Image* image = nullptr;
  if (std::strcmp(magick, "BMP") == 0 && WrapPackedDib(path, file.get(), dib)) {
    image = ping ? MC::PingBlob(info.get(), dib.data(), dib.size(), exception.get())
                 : MC::BlobToImage(info.get(), dib.data(), dib.size(), exception.get());
  } else {
    info->file = file.get();
    image = ping ? MC::PingImage(info.get(), exception.get())
                 : MC::ReadImage(info.get(), exception.get());
    info->file = nullptr;
  }
  ImageList list(image);
  status = DecodeStatus::Corrupt;
  if (!list || exception->severity >= MC::ErrorException) return nullptr;
  status = DecodeStatus::Ok;
  return list;
}

// ICO and CUR hold several sizes of one picture: the largest stands for the file.
MC::Image* LargestFrame(MC::Image* list) {
  MC::Image* best = list;
  for (MC::Image* p = list; p != nullptr; p = p->next)
    if (p->columns * p->rows > best->columns * best->rows) best = p;
  return best;
}

bool ToBitmap(Magick::Image& image, const DecodeRequest& request, Bitmap& out) {
  const auto w = image.columns(), h = image.rows();
  if (!support::SaneSize(static_cast<int64_t>(w), static_cast<int64_t>(h))) return false;
  const auto space = image.colorSpace();
  if (space != Magick::RGBColorspace && space != Magick::sRGBColorspace &&
      space != Magick::GRAYColorspace && space != Magick::TransparentColorspace &&
      space != Magick::UndefinedColorspace)
    image.colorSpace(Magick::sRGBColorspace);  // CMYK or Lab Photoshop files
  RowSink sink(static_cast<int>(w), static_cast<int>(h), request, out);
  const bool matte = image.matte();
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  for (size_t y = 0; y < h; ++y) {
    const int yy = static_cast<int>(y);
    if (matte) {
      // Transparent pixels are shown on white, like everywhere else in the program.
      image.write(0, static_cast<ssize_t>(y), w, 1, "RGBA", Magick::CharPixel, row.data());
      sink.PutRgba(yy, row.data());
    } else if (uint8_t* direct = sink.DirectRow(yy)) {
      image.write(0, static_cast<ssize_t>(y), w, 1, "RGB", Magick::CharPixel, direct);
    } else {
      image.write(0, static_cast<ssize_t>(y), w, 1, "RGB", Magick::CharPixel, row.data());
      sink.Put(yy, row.data());
    }
  }
  sink.Finish();
  return true;
}

class MagickDecoder final : public ImageDecoder {
 public:
  DecodeResult ReadInfo(const std::string& path) const override {
    const char* magick = CoderFor(path);
    if (!magick) return Status(DecodeStatus::Unsupported);
    StbFormat stb;
    if (StbFormatFor(magick, &stb)) {
      Bitmap none;
      DecodeResult r;
      if (ReadWithStb(path, stb, DecodeRequest{}, true, none, r) != StbOutcome::Declined) return r;
    }
    InitMagickOnce();
    try {
      DecodeStatus status;
      // ImageMagick 6.9.11's PNM reader leaks a buffer on every ping; the pixels of a PNM cost
      // little more than its header, so it is read whole.
      const bool ping = std::strcmp(magick, "PNM") != 0;
      ImageList list = ReadList(path, magick, ping, !IsIcon(magick), status);
      if (!list) return Status(status);
      MC::Image* frame = IsIcon(magick) ? LargestFrame(list.get()) : list.get();
      DecodeResult r = Status(DecodeStatus::Ok);
      r.full_width = static_cast<int>(frame->columns);
      r.full_height = static_cast<int>(frame->rows);
      if (!support::SaneSize(r.full_width, r.full_height)) return Status(DecodeStatus::Corrupt);
      return r;
    } catch (...) {
      return Status(DecodeStatus::Corrupt);
    }
  }

  DecodeResult Decode(const std::string& path, const DecodeRequest& request,
                      Bitmap& out) const override {
    out.Clear();
    if (request.what == DecodeWhat::RawIdentify) return ReadInfo(path);
    const char* magick = CoderFor(path);
    if (!magick) return Status(DecodeStatus::Unsupported);
    StbFormat stb;
    if (StbFormatFor(magick, &stb)) {
      DecodeResult r;
      if (ReadWithStb(path, stb, request, false, out, r) != StbOutcome::Declined) return r;
    }
    InitMagickOnce();
    try {
      DecodeStatus status;
      ImageList list = ReadList(path, magick, false, !IsIcon(magick), status);
      if (!list) return Status(status);
      MC::Image* frame = IsIcon(magick) ? LargestFrame(list.get()) : list.get();
      // Magick::Image takes ownership of the frame it wraps: clone it out of the list.
      std::unique_ptr<MC::ExceptionInfo, ExceptionDeleter> exception(MC::AcquireExceptionInfo());
      MC::Image* single = MC::CloneImage(frame, 0, 0, MC::MagickTrue, exception.get());
      list.reset();
      if (!single) return Status(DecodeStatus::Corrupt);
      Magick::Image image(single);
      image.quiet(true);
      DecodeResult r = Status(DecodeStatus::Ok);
      r.full_width = static_cast<int>(image.columns());
      r.full_height = static_cast<int>(image.rows());
      try {
        image.autoOrient();  // bottom-up Targa files and oriented PSDs
      } catch (const Magick::Warning&) {
      }
      if (!ToBitmap(image, request, out)) {
        out.Clear();
        return Status(DecodeStatus::Corrupt);
      }
      return r;
    } catch (const Magick::Warning&) {
      // Only a warning, but it came from the steps after reading: the pixels may be incomplete.
      out.Clear();
      return Status(DecodeStatus::Corrupt);
    } catch (...) {
      out.Clear();
      return Status(DecodeStatus::Corrupt);
    }
  }
};

}  // namespace

const ImageDecoder& MagickImageDecoder() {
  static const MagickDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

SORVELIN_MODULE_ENTRY(magick, &sorvelin::imaging::MagickImageDecoder())
