/*
 * Writes a TFeatures record into a byte stream and reads it back. SaveToStream appends the header,
 * points, descriptors and thumbnail, then a CRC-32C over only the bytes it appended.
 * LoadFromStream checks format, limits, length and checksum before it assigns any member, so a
 * rejected record leaves the object unchanged.
 */
#include "engine/features.h"

#include "engine/crc32c.h"

namespace sorvelin {

namespace {

constexpr uint8_t kFormat = 1;

// Low byte first: 0x1234 goes out as 0x34, then 0x12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

size_t TFeatures::Bytes() const {
  // Counts capacity rather than size, so reserved but unused vector space is included; Points
  // holds two uint16 per point.
  return sizeof(*this) + Points.capacity() * sizeof(uint16_t) + Descriptors.capacity() +
         Thumb.capacity();
}

void TFeatures::SaveToStream(std::vector<uint8_t>* stream) const {
  if (!stream) return;
  std::vector<uint8_t>& out = *stream;
  // The checksum starts here, not at the stream's start, so a record can follow earlier records in
  // the same stream.
  const size_t start = out.size();
  const size_t points = PointCount();
  out.push_back(kFormat);
  Put16(out, Width);
  Put16(out, Height);
  Put16(out, static_cast<uint16_t>(points));
  for (size_t k = 0; k < 2 * points; ++k) Put16(out, Points[k]);
  out.insert(out.end(), Descriptors.begin(),
             Descriptors.begin() + static_cast<std::ptrdiff_t>(points * kDescriptorBytes));
  out.push_back(ThumbWidth);
  out.push_back(ThumbHeight);
  out.insert(out.end(), Thumb.begin(), Thumb.end());
  const uint32_t crc = Crc32C(0, out.data() + start, out.size() - start);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

bool TFeatures::LoadFromStream(const uint8_t* data, size_t size, size_t* consumed) {
  constexpr size_t kHead = 7;
  if (!data || size < kHead || data[0] != kFormat) return false;
  const uint16_t width = Get16(data + 1), height = Get16(data + 3);
  const size_t points = Get16(data + 5);
  if (width > kMaxSide || height > kMaxSide || points > kMaxPoints) return false;
  // The header is 7 bytes, and each point adds 4 bytes of coordinates and 32 of descriptor: 10
  // points give 7 + 360 = 367, where the thumbnail's two side bytes begin.
  const size_t body = kHead + points * (4 + kDescriptorBytes);
  if (size < body + 2) return false;
  const uint8_t thumb_width = data[body], thumb_height = data[body + 1];
  const size_t thumb = size_t{thumb_width} * thumb_height;
  const size_t length = body + 2 + thumb + 4;
  if (size < length) return false;
  const uint8_t* tail = data + length - 4;
  const uint32_t stored =
      tail[0] | uint32_t{tail[1]} << 8 | uint32_t{tail[2]} << 16 | uint32_t{tail[3]} << 24;
  if (Crc32C(0, data, length - 4) != stored) return false;

  std::vector<uint16_t> xy(2 * points);
  for (size_t k = 0; k < 2 * points; ++k) {
    xy[k] = Get16(data + kHead + 2 * k);
    // Even k is an x, checked against width; odd k is a y, checked against height. With width 640,
    // an x must stay below 640 * 16 = 10240.
    const size_t limit = size_t{(k % 2) ? height : width} * kPointScale;
    if (xy[k] >= limit) return false;
  }
  const uint8_t* descriptors = data + kHead + 4 * points;
  Width = width;
  Height = height;
  Points = std::move(xy);
  Descriptors.assign(descriptors, descriptors + points * kDescriptorBytes);
  ThumbWidth = thumb_width;
  ThumbHeight = thumb_height;
  Thumb.assign(data + body + 2, data + body + 2 + thumb);
  if (consumed) *consumed = length;
  return true;
}

}  // namespace sorvelin
