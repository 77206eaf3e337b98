#pragma once
// The decoder families the decoder target reaches, one file-name extension each: the first byte of
// an input picks one (modulo the count), the rest is the file.
namespace sorvelin::fuzz {

inline constexpr const char* kFamilies[] = {
    "jpg", "png", "gif", "tif", "g3n", "jp2", "j2k",  "webp", "heic", "avif",
    "tga", "pcx", "bmp", "dib", "ico", "cur", "wbmp", "ppm",  "pgm",  "pbm",
    "psd", "wmf", "emf", "dng", "cr2", "nef", "jxr",  "dcm",
};
inline constexpr int kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];

}  // namespace sorvelin::fuzz
