// JPEG through libjpeg-turbo. The DCT scaling does most of the work: a 12 MP photo asked for a
// 128 x 128 sample decodes at 1/8 in a fraction of the full decode's time and memory. libjpeg
// reports fatal errors through error_exit, whose default ends the process, so every call into it
// sits behind a setjmp in a function that keeps no C++ objects alive across the jump.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "app/platform/module.h"
#include "engine/exif_backend.h"
#include "engine/imaging/decoder.h"
#include "engine/imaging/decoder_io.h"

namespace sorvelin::imaging {
namespace {

// A hostile progressive file can carry thousands of scans, each a pass over the whole coefficient
// buffer; real files have about ten.
constexpr int kMaxScans = 1000;
// libjpeg's own allocations (coefficient buffers of progressive files) stay below this; beyond it
// libjpeg asks for a backing store, which this build lacks, and fails cleanly.
constexpr long kMaxLibjpegMemory = static_cast<long>(MemoryShare::kBudgetBytes);

// Past the end of its input libjpeg's source feeds a two-byte end marker per request; skipping a
// segment whose length runs beyond the end asks for up to 32,768 of them. A file cut inside its
// header holds no picture, and a handful of fed end markers is all a truncated picture needs.
constexpr int kMaxFedEndMarkers = 16;

struct ErrorTrap {
  jpeg_error_mgr pub;
  jmp_buf jump;
  bool missing_data;  // the entropy decoder ran out of data and padded the picture
  bool in_header;     // jpeg_read_header is running
  int fed_end_markers;
};

[[noreturn]] void OnFatal(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  // Warnings are recoverable damage; only the one saying pixel data is missing matters here. The
  // end of file alone is not fatal: a progressive file cut between two scans is a complete,
  // coarser picture, and one missing only its end marker is whole. Inside the header, or fed end
  // markers over and over, it is.
  if (level >= 0) return;
  auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_HIT_MARKER) trap->missing_data = true;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF &&
      (trap->in_header || ++trap->fed_end_markers > kMaxFedEndMarkers))
    OnFatal(cinfo);
}

void OnProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    OnFatal(cinfo);
}

// One decompression; the destructor releases libjpeg's memory on every path, including an
// exception thrown while the output bitmap grows.
struct Job {
  jpeg_decompress_struct cinfo{};
  ErrorTrap trap{};
  jpeg_progress_mgr progress{};
  bool created = false;
  ~Job() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool ReadHeader(Job& job, ByteSource& src) {
  job.cinfo.err = jpeg_std_error(&job.trap.pub);
  job.trap.pub.error_exit = OnFatal;
  job.trap.pub.emit_message = OnMessage;
  if (setjmp(job.trap.jump)) return false;
  jpeg_create_decompress(&job.cinfo);
  job.created = true;
  job.cinfo.mem->max_memory_to_use = kMaxLibjpegMemory;
  job.progress.progress_monitor = OnProgress;
  job.cinfo.progress = &job.progress;
  if (src.is_file())
    jpeg_stdio_src(&job.cinfo, src.file());
  else
    jpeg_mem_src(&job.cinfo, src.memory(), static_cast<unsigned long>(src.size()));
  job.trap.in_header = true;
  if (jpeg_read_header(&job.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  job.trap.in_header = false;
  return job.cinfo.image_width > 0 && job.cinfo.image_height > 0;
}

// What libjpeg's whole-picture coefficient buffers take: 64 coefficients of two bytes per block
// of every component, each component at its own sampling.
int64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
  int max_h = 1, max_v = 1;
  for (int c = 0; c < cinfo.num_components; ++c) {
    max_h = std::max(max_h, cinfo.comp_info[c].h_samp_factor);
    max_v = std::max(max_v, cinfo.comp_info[c].v_samp_factor);
  }
  int64_t bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const int64_t w =
        (int64_t{cinfo.image_width} * comp.h_samp_factor + max_h * 8 - 1) / (max_h * 8);
    const int64_t h =
        (int64_t{cinfo.image_height} * comp.v_samp_factor + max_v * 8 - 1) / (max_v * 8);
    bytes += (w + comp.h_samp_factor) * (h + comp.v_samp_factor) * 128;
  }
  return bytes;
}

// Inverted CMYK (Adobe's convention, used by nearly every CMYK JPEG) or plain CMYK to RGB.
void CmykRowToRgb(const uint8_t* cmyk, uint8_t* rgb, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    rgb[0] = static_cast<uint8_t>((c * k + 127) / 255);
    rgb[1] = static_cast<uint8_t>((m * k + 127) / 255);
    rgb[2] = static_cast<uint8_t>((y * k + 127) / 255);
  }
}

// No object with a destructor may live in this frame: a jump back to the setjmp would skip it.
bool ReadPixels(Job& job, const DecodeRequest& request, Bitmap& out, Scratch& scratch,
                const MemoryShare& share) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  if (setjmp(job.trap.jump)) return false;
  int shift =
      CoveringReduction(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
                        request.min_width, request.min_height, 3);
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1u << shift;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_calc_output_dimensions(&cinfo);
  if (!FitsPixelBound(cinfo.output_width, cinfo.output_height)) return false;
  if (!share.ok()) return false;
  jpeg_start_decompress(&cinfo);
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  if (cinfo.output_components != (cmyk ? 4 : 3) || job.trap.missing_data) return false;
  out.Resize(width, height);

  uint8_t* cmyk_row = cmyk ? scratch.Get(static_cast<size_t>(width) * 4) : nullptr;
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW row = cmyk ? cmyk_row : out.row(y);
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
    if (cmyk) CmykRowToRgb(cmyk_row, out.row(y), width, cinfo.saw_Adobe_marker);
    if (job.trap.missing_data) return false;
  }
  // The trailer holds nothing the picture needs; skip reading it.
  jpeg_abort_decompress(&cinfo);
  return true;
}

DecodeResult DecodeSource(ByteSource& src, const std::string* path, const DecodeRequest& request,
                          Bitmap& out);

// The EXIF thumbnail of a file or buffer, decoded; false when there is none or it is unusable.
bool DecodeExifThumbnail(ByteSource& src, const std::string* path, const DecodeRequest& request,
                         Bitmap& out) {
  // The EXIF reader is a module; without it, the picture itself is decoded instead.
  const ExifBackend* exif = LoadExifBackend();
  if (!exif) return false;
  std::vector<uint8_t> thumb;
  if (!exif->jpeg_thumbnail(path, src.memory(), static_cast<size_t>(src.size()), thumb))
    return false;
  ByteSource mem;
  mem.SetMemory(thumb.data(), thumb.size());
  DecodeRequest image_request = request;
  image_request.what = DecodeWhat::Image;
  return DecodeSource(mem, nullptr, image_request, out).status == DecodeStatus::Ok;
}

DecodeResult DecodeSource(ByteSource& src, const std::string* path, const DecodeRequest& request,
                          Bitmap& out) {
  DecodeResult result;
  {
    auto job = std::make_unique<Job>();
    if (!ReadHeader(*job, src)) return Failed(DecodeStatus::Corrupt, out);
    result.full_width = static_cast<int>(job->cinfo.image_width);
    result.full_height = static_cast<int>(job->cinfo.image_height);
    if (request.what == DecodeWhat::Thumbnail && DecodeExifThumbnail(src, path, request, out)) {
      result.status = DecodeStatus::Ok;
      return result;
    }
    Scratch scratch(Scratch::kPixels);
    // A progressive or multi-scan file keeps the coefficients of the whole picture, at its full
    // size whatever the scaling, for as long as it is read.
    MemoryShare share(jpeg_has_multiple_scans(&job->cinfo) ? CoefficientBytes(job->cinfo) : 0);
    if (!ReadPixels(*job, request, out, scratch, share)) return Failed(DecodeStatus::Corrupt, out);
  }
  result.status = DecodeStatus::Ok;
  return result;
}

class JpegImageDecoder final : public SourceDecoder {
 protected:
  DecodeResult InfoFrom(ByteSource& src, const std::string*) const override {
    DecodeResult result;
    Job job;
    if (!ReadHeader(job, src)) return result;
    result.full_width = static_cast<int>(job.cinfo.image_width);
    result.full_height = static_cast<int>(job.cinfo.image_height);
    result.status = DecodeStatus::Ok;
    return result;
  }

  DecodeResult DecodeFrom(ByteSource& src, const std::string* path, const DecodeRequest& request,
                          Bitmap& out) const override {
    return DecodeSource(src, path, request, out);
  }
};

}  // namespace

const ImageDecoder& JpegDecoder() {
  static const JpegImageDecoder decoder;
  return decoder;
}

}  // namespace sorvelin::imaging

SORVELIN_MODULE_ENTRY(jpeg, &sorvelin::imaging::JpegDecoder())
