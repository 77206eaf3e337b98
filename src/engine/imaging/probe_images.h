#pragma once
#include <cstddef>

namespace sorvelin::imaging {

extern const unsigned char kProbeWebP[];
extern const size_t kProbeWebPSize;
extern const unsigned char kProbeHeic[];
extern const size_t kProbeHeicSize;
extern const unsigned char kProbeAvif[];
extern const size_t kProbeAvifSize;

}  // namespace sorvelin::imaging
