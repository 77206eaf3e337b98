#pragma once
// The reply of the imaging helper process (tools/sorvelin-imaging-helper) on its standard output:
// this header, then width * height * 3 bytes of RGB rows, top to bottom. Both sides are built from
// the same source tree, so the layout is the host's.
#include <cstdint>

namespace sorvelin::imaging {

inline constexpr char kHelperMagic[4] = {'S', 'V', 'H', '1'};
inline constexpr char kHelperExecutable[] = "sorvelin-imaging-helper";

struct HelperReplyHeader {
  char magic[4];
  int32_t status;  // a DecodeStatus value
  int32_t full_width;
  int32_t full_height;
  int32_t width;  // of the pixels that follow; 0 when there are none
  int32_t height;
};

}  // namespace sorvelin::imaging
