// DICOM through GDCM, inside the helper process: Debian's GDCM keeps its assertions, and a
// damaged file can make it abort. The first frame is brought to 8 bits the way a viewer first
// shows it. Grey
// values go through the modality rescale (slope, intercept) and then the file's own window, or the
// frame's value range when the file names no window; MONOCHROME1 is inverted (there, low values
// are white). Colour frames are RGB, YBR (full or 4:2:2 subsampled) or palette colour.
#include "dicom_render.h"

#include <gdcmAttribute.h>
#include <gdcmImage.h>
#include <gdcmImageApplyLookupTable.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <gdcmTrace.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/imaging/bitmap.h"

namespace sorvelin::imaging::helper {

namespace {

bool SaneSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= (1 << 20) && height <= (1 << 20) &&
         width * height <= kMaxDecodePixels;
}

// A multi-frame file is decoded whole by GDCM before the first frame can be taken; one that
// would need more than this is refused rather than allowed to take the memory of every worker.
constexpr unsigned long kMaxBufferBytes = 1ul << 30;

void QuietGdcmOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
  });
}

// The first value of a decimal-string element ("40\400" holds two windows), if present.
bool FirstDecimal(const gdcm::DataSet& ds, const gdcm::Tag& tag, double& value) {
  if (!ds.FindDataElement(tag)) return false;
  const gdcm::ByteValue* bv = ds.GetDataElement(tag).GetByteValue();
  if (!bv || bv->GetLength() == 0) return false;
  std::string text(bv->GetPointer(), bv->GetLength());
  text = text.substr(0, text.find('\\'));
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && std::isfinite(value);
}

uint8_t Clamp8(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

// One stored grey sample as a number: masked to the stored bits and sign-extended.
class SampleReader {
 public:
  explicit SampleReader(const gdcm::PixelFormat& pf)
      : bytes_(pf.GetBitsAllocated() / 8),
        stored_(pf.GetBitsStored()),
        shift_(pf.GetHighBit() + 1 - pf.GetBitsStored()),
        is_signed_(pf.GetPixelRepresentation() == 1),
        type_(pf.GetScalarType()) {}

  bool Supported() const {
    return (bytes_ == 1 || bytes_ == 2 || bytes_ == 4) && stored_ >= 1 && stored_ <= bytes_ * 8 &&
           shift_ >= 0;
  }
  int bytes() const { return bytes_; }

  double operator()(const char* p) const {
    if (type_ == gdcm::PixelFormat::FLOAT32) {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    uint32_t raw = 0;
    if (bytes_ == 1) {
      raw = static_cast<uint8_t>(*p);
    } else if (bytes_ == 2) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      raw = v;
    } else {
      std::memcpy(&raw, p, 4);
    }
    raw >>= shift_;
    if (stored_ < 32) raw &= (uint32_t{1} << stored_) - 1;
    if (is_signed_ && stored_ < 32 && (raw >> (stored_ - 1)) & 1) {
      return static_cast<double>(static_cast<int64_t>(raw) - (int64_t{1} << stored_));
    }
    if (is_signed_ && stored_ == 32) return static_cast<int32_t>(raw);
    return raw;
  }

 private:
  int bytes_;
  int stored_;
  int shift_;
  bool is_signed_;
  gdcm::PixelFormat::ScalarType type_;
};

bool GreyFrame(const gdcm::Image& image, const gdcm::DataSet& ds, const char* data, int w, int h,
               Bitmap& out) {
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<float> values(n);
  if (image.GetPixelFormat().GetBitsAllocated() == 1) {
    // Bit planes (segmentations, overlays): eight pixels a byte, the first in the lowest bit.
    const auto* bits = reinterpret_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) values[i] = static_cast<float>((bits[i / 8] >> (i % 8)) & 1);
  } else {
    const SampleReader sample(image.GetPixelFormat());
    if (!sample.Supported()) return false;
    const double slope = image.GetSlope() != 0 ? image.GetSlope() : 1.0;
    const double intercept = image.GetIntercept();
    for (size_t i = 0; i < n; ++i)
      values[i] = static_cast<float>(sample(data + i * sample.bytes()) * slope + intercept);
  }

  double lo, hi, center = 0, width = 0;
  if (FirstDecimal(ds, gdcm::Tag(0x0028, 0x1050), center) &&
      FirstDecimal(ds, gdcm::Tag(0x0028, 0x1051), width) && width >= 1) {
    lo = center - 0.5 - (width - 1) / 2;
    hi = center - 0.5 + (width - 1) / 2;
  } else {
    auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    lo = *mn;
    hi = *mx;
  }
  const double range = hi > lo ? hi - lo : 1.0;
  const bool invert =
      image.GetPhotometricInterpretation() == gdcm::PhotometricInterpretation::MONOCHROME1;
  out.Resize(w, h);
  uint8_t* dst = out.data();
  for (size_t i = 0; i < n; ++i, dst += 3) {
    uint8_t g = Clamp8((values[i] - lo) / range * 255.0);
    if (invert) g = static_cast<uint8_t>(255 - g);
    dst[0] = dst[1] = dst[2] = g;
  }
  return true;
}

void YbrToRgb(double y, double cb, double cr, uint8_t* dst) {
  dst[0] = Clamp8(y + 1.402 * (cr - 128));
  dst[1] = Clamp8(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128));
  dst[2] = Clamp8(y + 1.772 * (cb - 128));
}

bool ColourFrame(const gdcm::Image& image, const char* data, size_t frame_bytes, int w, int h,
                 Bitmap& out) {
  const gdcm::PixelFormat& pf = image.GetPixelFormat();
  if (pf.GetSamplesPerPixel() != 3 || (pf.GetBitsAllocated() != 8 && pf.GetBitsAllocated() != 16))
    return false;
  const int bytes = pf.GetBitsAllocated() / 8;
  const int down = std::max(0, static_cast<int>(pf.GetBitsStored()) - 8);
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  auto at = [&](size_t index) -> int {
    if (bytes == 1) return p[index];
    uint16_t v;
    std::memcpy(&v, p + index * 2, 2);
    return std::min(255, v >> down);
  };
  const auto pi = image.GetPhotometricInterpretation().GetType();
  const size_t n = static_cast<size_t>(w) * h;
  out.Resize(w, h);
  uint8_t* dst = out.data();
  // 4:2:2 as stored: two luma samples share one Cb and one Cr (Y0 Y1 Cb Cr).
  if (pi == gdcm::PhotometricInterpretation::YBR_FULL_422 && bytes == 1 && w % 2 == 0 &&
      frame_bytes == n * 2) {
    for (size_t i = 0; i < n; i += 2, dst += 6) {
      const uint8_t* q = p + i * 2;
      YbrToRgb(q[0], q[2], q[3], dst);
      YbrToRgb(q[1], q[2], q[3], dst + 3);
    }
    return true;
  }
  if (frame_bytes < n * 3 * bytes) return false;
  const bool planar = image.GetPlanarConfiguration() == 1;
  const bool ybr = pi == gdcm::PhotometricInterpretation::YBR_FULL ||
                   pi == gdcm::PhotometricInterpretation::YBR_FULL_422;
  for (size_t i = 0; i < n; ++i, dst += 3) {
    const int a = planar ? at(i) : at(i * 3);
    const int b = planar ? at(n + i) : at(i * 3 + 1);
    const int c = planar ? at(2 * n + i) : at(i * 3 + 2);
    if (ybr) {
      YbrToRgb(a, b, c, dst);
    } else {
      dst[0] = static_cast<uint8_t>(a), dst[1] = static_cast<uint8_t>(b),
      dst[2] = static_cast<uint8_t>(c);
    }
  }
  return true;
}

bool DecodeFirstFrame(const gdcm::Image& source, const gdcm::DataSet& ds, Bitmap& out) {
  // Palette colour becomes RGB through the file's lookup table first.
  gdcm::ImageApplyLookupTable lut;
  const gdcm::Image* image = &source;
  if (source.GetPhotometricInterpretation() == gdcm::PhotometricInterpretation::PALETTE_COLOR) {
    lut.SetInput(source);
    if (!lut.Apply()) return false;
    image = &lut.GetOutput();
  }
  const int w = static_cast<int>(image->GetDimension(0));
  const int h = static_cast<int>(image->GetDimension(1));
  if (!SaneSize(w, h)) return false;
  const unsigned long length = image->GetBufferLength();
  const unsigned frames = image->GetNumberOfDimensions() == 3 ? image->GetDimension(2) : 1;
  if (length == 0 || length > kMaxBufferBytes || frames == 0) return false;
  std::vector<char> buffer(length);
  if (!image->GetBuffer(buffer.data())) return false;
  const size_t frame_bytes = length / frames;
  const auto pi = image->GetPhotometricInterpretation().GetType();
  if (pi == gdcm::PhotometricInterpretation::MONOCHROME1 ||
      pi == gdcm::PhotometricInterpretation::MONOCHROME2) {
    const size_t need =
        (static_cast<size_t>(w) * h * image->GetPixelFormat().GetBitsAllocated() + 7) / 8;
    if (image->GetPixelFormat().GetSamplesPerPixel() != 1 || frame_bytes < need) return false;
    return GreyFrame(*image, ds, buffer.data(), w, h, out);
  }
  return ColourFrame(*image, buffer.data(), frame_bytes, w, h, out);
}

}  // namespace

Picture ReadDicomSize(const std::string& path) {
  Picture pic;
  QuietGdcmOnce();
  // The header alone, up to the pixel data.
  gdcm::Reader reader;
  reader.SetFileName(path.c_str());
  std::set<gdcm::Tag> skip;
  if (!reader.ReadUpToTag(gdcm::Tag(0x7fe0, 0x0010), skip)) return pic;
  const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
  if (!ds.FindDataElement(gdcm::Tag(0x0028, 0x0010)) ||
      !ds.FindDataElement(gdcm::Tag(0x0028, 0x0011)))
    return pic;
  gdcm::Attribute<0x0028, 0x0010> rows;
  gdcm::Attribute<0x0028, 0x0011> columns;
  rows.SetFromDataSet(ds);
  columns.SetFromDataSet(ds);
  if (!SaneSize(columns.GetValue(), rows.GetValue())) return pic;
  pic.full_width = columns.GetValue();
  pic.full_height = rows.GetValue();
  pic.status = DecodeStatus::Ok;
  return pic;
}

Picture RenderDicom(const std::string& path) {
  Picture pic;
  QuietGdcmOnce();
  gdcm::ImageReader reader;
  reader.SetFileName(path.c_str());
  if (!reader.Read()) return pic;
  Bitmap out;
  if (!DecodeFirstFrame(reader.GetImage(), reader.GetFile().GetDataSet(), out)) return pic;
  pic.full_width = pic.width = out.width();
  pic.full_height = pic.height = out.height();
  pic.rgb.assign(out.data(), out.data() + out.stride() * out.height());
  pic.status = DecodeStatus::Ok;
  return pic;
}

}  // namespace sorvelin::imaging::helper
