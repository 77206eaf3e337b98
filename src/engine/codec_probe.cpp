#include "engine/codec_probe.h"

#include <atomic>

#include "engine/imaging/decoder.h"

namespace sorvelin {

namespace {
// One slot in the core library, whichever library or program installs or asks.
std::atomic<ICodecProbe*> default_probe{nullptr};
}  // namespace

void SetDefaultCodecProbe(ICodecProbe* probe) {
  default_probe.store(probe);
}

ICodecProbe* DefaultCodecProbe() {
  return default_probe.load();
}

// The settings ask at every start; decoding the probe images here would load the WebP and HEIF
// libraries into every process. Here it is enough that the decoder's module is there: the probe
// image is decoded when the first file of the kind is, and a decoder that fails it fails the
// kind's files from then on (imaging::DecoderProblem says why).
bool TEmbeddedCodecProbe::CanDecodeWebP() {
  return imaging::DecoderAvailable(".webp");
}

bool TEmbeddedCodecProbe::CanDecodeHEIC() {
  return imaging::DecoderAvailable(".heic");
}

bool TEmbeddedCodecProbe::CanDecodeAVIF() {
  return imaging::DecoderAvailable(".avif");
}

void InstallEmbeddedCodecProbe() {
  static TEmbeddedCodecProbe probe;
  SetDefaultCodecProbe(&probe);
}

}  // namespace sorvelin
