#pragma once
// Helpers for the RAW, JPEG XR, DICOM, ImageMagick and EMF decoder tests: running the Debian
// encoders that make fixtures, and finding the shared sample images read in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/imaging/bitmap.h"
#include "engine/imaging/decoder.h"

namespace sorvelin::imaging::test_b {

// Runs a shell command quietly; true when it exits 0.
inline bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool HaveTool(const std::string& name) {
  return Shell("command -v " + name);
}

inline std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// The project's shared sample images (never committed), beside the source tree; empty when absent.
inline std::filesystem::path SharedFixtures() {
  if (const char* env = std::getenv("SORVELIN_SHARED_FIXTURES")) return env;
  auto p = std::filesystem::path(__FILE__).parent_path() / "../../../../shared/fixtures";
  std::error_code ec;
  return std::filesystem::is_directory(p, ec) ? std::filesystem::canonical(p, ec)
                                              : std::filesystem::path();
}

inline const char* StatusName(DecodeStatus s) {
  switch (s) {
    case DecodeStatus::Ok:
      return "Ok";
    case DecodeStatus::Corrupt:
      return "Corrupt";
    case DecodeStatus::AccessDenied:
      return "AccessDenied";
    case DecodeStatus::Unsupported:
      return "Unsupported";
  }
  return "?";
}

inline int Luma(const Bitmap& b, int x, int y) {
  RGB p = b.pixel(x, y);
  return (p.r * 299 + p.g * 587 + p.b * 114) / 1000;
}

}  // namespace sorvelin::imaging::test_b
