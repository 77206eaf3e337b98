#pragma once
// A private, empty settings store for each test, and a codec probe the test controls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/codec_probe.h"
#include "support/temp_dir.h"

namespace sorvelin::test {

class FakeCodecProbe : public ICodecProbe {
 public:
  bool webp = true, heic = true, avif = true;
  int calls = 0;
  bool CanDecodeWebP() override { return ++calls, webp; }
  bool CanDecodeHEIC() override { return ++calls, heic; }
  bool CanDecodeAVIF() override { return ++calls, avif; }
};

class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("SORVELIN_CONFIG_HOME");
    saved_ = old ? old : "";
    folder_ = (dir_.path() / "store").string();
    setenv("SORVELIN_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override { setenv("SORVELIN_CONFIG_HOME", saved_.c_str(), 1); }

  std::string StorePath() const { return folder_ + "/registry.sqlite"; }
  // A folder or file that exists, below the test's temp folder.
  std::string MakeFolder(const std::string& name) const {
    std::filesystem::create_directories(dir_.path() / name);
    return (dir_.path() / name).string() + "/";
  }
  std::string MakeFile(const std::string& name) const { return dir_.write(name, "x"); }

  TempDir dir_{"settings"};
  std::string folder_;
  std::string saved_;
  FakeCodecProbe probe_;
};

}  // namespace sorvelin::test
