#pragma once
// Whether WebP, HEIC and AVIF images decode here: their decoders' modules are there, and (once
// the first such file is decoded) each decoder reads a tiny embedded image of its kind.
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
