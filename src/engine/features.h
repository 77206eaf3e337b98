#pragma once
// Local features of one picture, for finding a picture inside another: a crop, a straightened
// and cropped copy, a screenshot that shows the picture on a canvas. Keypoints with binary
// descriptors locate the one picture in the other; a small grey thumbnail of the whole picture
// lets the located overlap be correlated, so that a pair is decided by the same kind of
// correlation as the signatures.
//
// Built by the loading task from the decode the signatures use, kept in the signature cache
// beside the signatures (the stored form below), so a rescan decodes and extracts nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sorvelin {

// The loader's request bit for features, beside the variant bits (1 << variant code) of the
// request mask; the variant codes stop at 8.
inline constexpr uint16_t kFeaturesRequest = uint16_t(1u << 12);

class TFeatures {
 public:
  // Bytes of one descriptor (256 bits).
  static constexpr int kDescriptorBytes = 32;
  // Points are stored in sixteenths of a pixel of the picture they were found on.
  static constexpr int kPointScale = 16;
  // Limits a stored record must keep (a record beyond them is damaged).
  static constexpr size_t kMaxPoints = 1024;
  static constexpr int kMaxThumbSide = 255;
  static constexpr int kMaxSide = 4095;

  // The picture the points were found on (the reduced decode, as it was turned upright or not).
  uint16_t Width = 0;
  uint16_t Height = 0;
  // x, y of each point, in 1/kPointScale pixel: Points[2k], Points[2k + 1]; the strongest point
  // first (the candidate index lists only the first few).
  std::vector<uint16_t> Points;
  // kDescriptorBytes per point, in the points' order.
  std::vector<uint8_t> Descriptors;
  // A grey thumbnail of the whole picture, row-major, its aspect ratio kept.
  uint8_t ThumbWidth = 0;
  uint8_t ThumbHeight = 0;
  std::vector<uint8_t> Thumb;

  size_t PointCount() const { return Points.size() / 2; }
  const uint8_t* Descriptor(size_t k) const { return &Descriptors[k * kDescriptorBytes]; }
  // Memory the record holds (its vectors' contents and itself).
  size_t Bytes() const;

  // The stored form, little-endian: format (uint8, 1), width, height (uint16), point count
  // (uint16), the points (uint16 x 2 each), the descriptors, thumbnail width and height (uint8),
  // the thumbnail's bytes, and a CRC-32C of everything before it (uint32).
  void SaveToStream(std::vector<uint8_t>* stream) const;
  // Reads a record from the start of data. A record of another format, outside the limits, with
  // a point outside its picture, with a wrong check sum or cut short is rejected: false, and the
  // object is left as it was. consumed (when given) gets the record's length on success.
  bool LoadFromStream(const uint8_t* data, size_t size, size_t* consumed = nullptr);
};

}  // namespace sorvelin
