#pragma once
// Learns whether WebP, HEIC and AVIF images decode here by decoding three tiny embedded images
// with the program's own decoders and checking one known pixel of each.
#include "config/codec_probe.h"

namespace sorvelin {

class TEmbeddedCodecProbe : public ICodecProbe {
 public:
  bool CanDecodeWebP() override;
  bool CanDecodeHEIC() override;
  bool CanDecodeAVIF() override;
};

// Makes the embedded probe the one new settings objects ask. Call once at program start.
void InstallEmbeddedCodecProbe();

}  // namespace sorvelin
