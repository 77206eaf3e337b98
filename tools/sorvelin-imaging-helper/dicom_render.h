#pragma once
#include <string>

#include "picture.h"

namespace sorvelin::imaging::helper {

// The size from the header, read up to the pixel data.
Picture ReadDicomSize(const std::string& path);
// The first frame as 8-bit RGB at full size.
Picture RenderDicom(const std::string& path);

}  // namespace sorvelin::imaging::helper
