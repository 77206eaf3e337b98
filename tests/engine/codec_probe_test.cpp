/*
 * Checks that the embedded codec probe reports WebP, HEIC and AVIF as decodable, and that each
 * probe image decodes through the decoder chosen from its file extension. It also checks that a
 * truncated HEIC probe fails and leaves the bitmap empty. The last test checks that installing the
 * embedded probe makes it the process-wide default, which stays in place until it is set to null.
 */
#include "engine/codec_probe.h"

#include <gtest/gtest.h>

#include "engine/imaging/decoder.h"
#include "engine/imaging/probe_images.h"

namespace sorvelin {
namespace {

TEST(CodecProbe, EmbeddedImagesDecodeWithTheirKnownRedValues) {
  TEmbeddedCodecProbe probe;
  EXPECT_TRUE(probe.CanDecodeWebP());
  EXPECT_TRUE(probe.CanDecodeHEIC());
  EXPECT_TRUE(probe.CanDecodeAVIF());
  // The probe images themselves are decoded with the first file of their kind.
  for (const std::string ext : {".webp", ".heic", ".avif"}) {
    const imaging::ImageDecoder* decoder = imaging::DecoderForPath("probe" + ext);
    ASSERT_NE(decoder, nullptr) << ext;
    EXPECT_TRUE(imaging::PassesProbe(*decoder, ext)) << ext;
    EXPECT_EQ(imaging::DecoderProblem("probe" + ext), "") << ext;
    EXPECT_TRUE(imaging::DecoderAvailable(ext)) << ext;
  }
}

TEST(CodecProbe, DamagedProbeImageFailsWithoutHarm) {
  // Only the first half of the HEIC probe's bytes are kept, so the decoder meets a cut-off stream.
  std::vector<unsigned char> broken(imaging::kProbeHeic,
                                    imaging::kProbeHeic + imaging::kProbeHeicSize / 2);
  imaging::Bitmap bitmap;
  auto result = imaging::DecodeMemory(".heic", broken.data(), broken.size(), {}, bitmap);
  EXPECT_NE(result.status, imaging::DecodeStatus::Ok);
  EXPECT_TRUE(bitmap.empty());
}

// The settings ask the default probe (their own tests install a fake one).
TEST(CodecProbe, InstallingMakesTheEmbeddedProbeTheDefault) {
  InstallEmbeddedCodecProbe();
  ICodecProbe* probe = DefaultCodecProbe();
  ASSERT_NE(dynamic_cast<TEmbeddedCodecProbe*>(probe), nullptr);
  EXPECT_TRUE(probe->CanDecodeWebP());
  EXPECT_TRUE(probe->CanDecodeHEIC());
  EXPECT_TRUE(probe->CanDecodeAVIF());
  // The default is cleared again so that tests run after this one start with no probe installed;
  // the next line checks that the slot is really empty.
  SetDefaultCodecProbe(nullptr);
  EXPECT_EQ(DefaultCodecProbe(), nullptr);
}

}  // namespace
}  // namespace sorvelin
