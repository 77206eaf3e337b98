#pragma once
// A record whose variants are built from a 64 x 64 sample the way the loader builds them, for the
// comparer's tests.
#include <memory>
#include <string>

#include "engine/dimage.h"
#include "engine/gradient_hash.h"
#include "engine/imaging/bitmap.h"
#include "engine/imaging/image_ops.h"

namespace sorvelin::test {

// cut_out, when given, is what the auto-crop found inside a frame.
inline std::unique_ptr<TDImage> Record(const std::string& name, const imaging::Bitmap& sample,
                                       const imaging::Bitmap* cut_out = nullptr) {
  auto image = TDImage::Create("/p/" + name, 1, 1, 64);
  image->FWidth = image->FHeight = 64;
  imaging::Bitmap turned, hash;
  for (int code : {0, 1, 2, 3, 4, 8}) {
    if (code == 0 || code == 8) {
      turned = code == 8 && cut_out ? *cut_out : sample;
    } else if (code == 4) {
      imaging::Copy(sample, turned);
      imaging::MirrorLeftRight(turned);
    } else {
      imaging::RotateQuarterTurns(sample, turned, code);
    }
    auto* slot = image->SignatureSlot(code);
    if (!*slot) *slot = std::make_unique<TSignature>(64);
    (*slot)->Build(turned);
    imaging::Resample(turned, hash, 9, 9, imaging::rfNone);
    imaging::ConvertToGray(hash);
    ComputeGradientHash(*image, code, hash);
  }
  return image;
}

}  // namespace sorvelin::test
