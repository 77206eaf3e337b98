#pragma once
// Whether this system can decode WebP, HEIC and AVIF images. The settings ask the process-wide
// probe; until one is installed every probe fails and those three file types stay off. The
// embedded probe answers from the program's own decoders: their modules are there, and (once the
// first such file is decoded) each decoder reads a tiny embedded image of its kind.

namespace sorvelin {

class ICodecProbe {
 public:
  virtual ~ICodecProbe() = default;
  virtual bool CanDecodeWebP() = 0;
  virtual bool CanDecodeHEIC() = 0;
  virtual bool CanDecodeAVIF() = 0;
};

// The probe is not owned; it must outlive every settings object created while it is installed.
// nullptr removes it.
void SetDefaultCodecProbe(ICodecProbe* probe);
ICodecProbe* DefaultCodecProbe();

class TEmbeddedCodecProbe : public ICodecProbe {
 public:
  bool CanDecodeWebP() override;
  bool CanDecodeHEIC() override;
  bool CanDecodeAVIF() override;
};

// Makes the embedded probe the one new settings objects ask. Call once at program start.
void InstallEmbeddedCodecProbe();

}  // namespace sorvelin
