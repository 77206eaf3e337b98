#include "engine/codec_probe.h"

#include <initializer_list>

#include "engine/imaging/decoder.h"
#include "engine/imaging/probe_images.h"

namespace sorvelin {

namespace {

// Decodes the image and checks that it is at least 1 x 1 with one of the expected red values
// at pixel (0, 0). Any failure of the decoder is a failed probe.
bool Probe(const char* extension, const unsigned char* data, size_t size,
           std::initializer_list<int> expected_red) {
  imaging::Bitmap bitmap;
  imaging::DecodeResult result = imaging::DecodeMemory(extension, data, size, {}, bitmap);
  if (result.status != imaging::DecodeStatus::Ok || bitmap.width() < 1 || bitmap.height() < 1)
    return false;
  const int red = bitmap.pixel(0, 0).r;
  for (int value : expected_red)
    if (red == value) return true;
  return false;
}

}  // namespace

bool TEmbeddedCodecProbe::CanDecodeWebP() {
  return Probe(".webp", imaging::kProbeWebP, imaging::kProbeWebPSize, {255});
}

bool TEmbeddedCodecProbe::CanDecodeHEIC() {
  // Lossy colour conversion gives 254 or 255 for the pure red of the probe.
  return Probe(".heic", imaging::kProbeHeic, imaging::kProbeHeicSize, {254, 255});
}

bool TEmbeddedCodecProbe::CanDecodeAVIF() {
  return Probe(".avif", imaging::kProbeAvif, imaging::kProbeAvifSize, {20});
}

void InstallEmbeddedCodecProbe() {
  static TEmbeddedCodecProbe probe;
  SetDefaultCodecProbe(&probe);
}

}  // namespace sorvelin
