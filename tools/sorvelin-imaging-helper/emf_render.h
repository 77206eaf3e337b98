#pragma once
#include <string>

#include "picture.h"

namespace sorvelin::imaging::helper {

// Converts an EMF to SVG and renders it on white, no smaller than the minimum where the picture
// is that large, and with no side above 8192 pixels.
Picture RenderEmf(const std::string& path, int min_width, int min_height);

}  // namespace sorvelin::imaging::helper
