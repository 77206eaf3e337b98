#pragma once
// Whether this system can decode WebP, HEIC and AVIF images. The decoding layer installs the
// process-wide probe (it decodes small embedded test images with the program's own decoders);
// until one is installed every probe fails and those three file types stay off.
#include <atomic>

namespace sorvelin {

class ICodecProbe {
 public:
  virtual ~ICodecProbe() = default;
  virtual bool CanDecodeWebP() = 0;
  virtual bool CanDecodeHEIC() = 0;
  virtual bool CanDecodeAVIF() = 0;
};

namespace codec_probe_detail {
inline std::atomic<ICodecProbe*>& Slot() {
  static std::atomic<ICodecProbe*> probe{nullptr};
  return probe;
}
}  // namespace codec_probe_detail

// The probe is not owned; it must outlive every settings object created while it is installed.
// nullptr removes it.
inline void SetDefaultCodecProbe(ICodecProbe* probe) {
  codec_probe_detail::Slot().store(probe);
}
inline ICodecProbe* DefaultCodecProbe() {
  return codec_probe_detail::Slot().load();
}

}  // namespace sorvelin
