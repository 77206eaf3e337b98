#pragma once
// A small tmpfs mounted on a folder for the life of the object: a second file system (another
// device) or a disk that fills up, for the tests that need one. Only root may mount; elsewhere
// Mounted() is false and the test skips.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace sorvelin::test {

class TmpfsMount {
 public:
  // size as mount takes it ("64k", "1m").
  explicit TmpfsMount(const std::filesystem::path& at, const std::string& size = "1m") : at_(at) {
    if (::geteuid() != 0) return;
    std::filesystem::create_directories(at_);
    const std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace sorvelin::test
