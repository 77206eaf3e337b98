#include "engine/exiv2_init.h"

#include <exiv2/exiv2.hpp>
#include <mutex>

namespace sorvelin {

void InitExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Reading damaged metadata is routine in a scan; Exiv2's warnings would only flood stderr.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
    Exiv2::enableBMFF(true);
  });
}

}  // namespace sorvelin
