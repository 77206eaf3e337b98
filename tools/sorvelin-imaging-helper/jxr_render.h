#pragma once
#include <string>

#include "picture.h"

namespace sorvelin::imaging::helper {

// The size from the header.
Picture ReadJxrSize(const std::string& path);
// The picture reduced by a power of two (1 to 16) as far as it still covers the minimum.
Picture RenderJxr(const std::string& path, int min_width, int min_height);

}  // namespace sorvelin::imaging::helper
