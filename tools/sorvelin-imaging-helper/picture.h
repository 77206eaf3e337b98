#pragma once
#include <cstdint>
#include <vector>

#include "engine/imaging/decoder.h"

namespace sorvelin::imaging::helper {

// A decoded picture as the helper reports it.
struct Picture {
  DecodeStatus status = DecodeStatus::Corrupt;
  int32_t full_width = 0;
  int32_t full_height = 0;
  int32_t width = 0;  // of rgb; 0 when only the size was asked for
  int32_t height = 0;
  std::vector<uint8_t> rgb;
};

}  // namespace sorvelin::imaging::helper
