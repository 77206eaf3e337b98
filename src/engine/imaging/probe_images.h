#pragma once
#include <cstddef>
#include <string_view>

#include "engine/imaging/decoder.h"

namespace sorvelin::imaging {

extern const unsigned char kProbeWebP[];
extern const size_t kProbeWebPSize;
extern const unsigned char kProbeHeic[];
extern const size_t kProbeHeicSize;
extern const unsigned char kProbeAvif[];
extern const size_t kProbeAvifSize;

// Whether the decoder reads the probe image of the extension (".webp", ".heic", ".avif") and gets
// its known colour at pixel (0, 0); false for any other extension.
bool PassesProbe(const ImageDecoder& decoder, std::string_view extension);

}  // namespace sorvelin::imaging
