#pragma once
// The real disk with the failures a test asks for: an error for a chosen call and path, another
// device for the files below a folder, a disk that fills up or a process that dies after a
// number of written bytes.
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "app/file_system.h"

namespace sorvelin::test {

class FaultFileSystem : public IFileSystem {
 public:
  // Called before every call with its name ("stat", "lstat", "rename", "open", "create", "write",
  // "sync", "close", "unlink", "mkdir", "mkdirs", "rmdir", "list", "syncdir", "realpath",
  // "attributes", "canremove") and its paths
  // (the second is empty but for "rename"); a non-zero return is the call's error.
  std::function<int(const std::string& call, const std::string& path, const std::string& to)> fault;
  // Every rename between two different top folders fails with EXDEV, as across file systems.
  bool cross_device = false;
  // Stat and LStat report this device for the files at or below a folder.
  std::map<std::string, uint64_t> devices;
  // After this many bytes written, writes fail with ENOSPC (or the process ends when die is set).
  int64_t write_limit = -1;
  bool die = false;
  int64_t written = 0;

  int Stat(const std::string& path, TFileStat& st) override {
    if (int e = Hook("stat", path)) return e;
    return Device(path, real_.Stat(path, st), st);
  }
  int LStat(const std::string& path, TFileStat& st) override {
    if (int e = Hook("lstat", path)) return e;
    return Device(path, real_.LStat(path, st), st);
  }
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    if (int e = Hook("rename", from, to)) return e;
    if (cross_device && Top(from) != Top(to)) return EXDEV;
    return real_.RenameNoReplace(from, to);
  }
  int OpenRead(const std::string& path, int& fd) override {
    if (int e = Hook("open", path)) return e;
    return real_.OpenRead(path, fd);
  }
  int CreateExclusive(const std::string& path, mode_t mode, int& fd) override {
    if (int e = Hook("create", path)) return e;
    return real_.CreateExclusive(path, mode, fd);
  }
  int Read(int fd, void* buffer, size_t size, size_t& got) override {
    return real_.Read(fd, buffer, size, got);
  }
  int Write(int fd, const void* data, size_t size) override {
    if (int e = Hook("write", "")) return e;
    if (write_limit >= 0 && written + int64_t(size) > write_limit) {
      const size_t part = static_cast<size_t>(write_limit - written);
      real_.Write(fd, data, part);
      written += int64_t(part);
      if (die) _exit(0);
      return ENOSPC;
    }
    written += int64_t(size);
    return real_.Write(fd, data, size);
  }
  int SyncFile(int fd) override {
    if (int e = Hook("sync", "")) return e;
    return real_.SyncFile(fd);
  }
  int SetTimes(int fd, int64_t access_ns, int64_t modify_ns) override {
    return real_.SetTimes(fd, access_ns, modify_ns);
  }
  int Close(int fd) override {
    const int e = real_.Close(fd);
    if (int f = Hook("close", "")) return f;
    return e;
  }
  int Unlink(const std::string& path) override {
    if (int e = Hook("unlink", path)) return e;
    return real_.Unlink(path);
  }
  int MakeDir(const std::string& path, mode_t mode) override {
    if (int e = Hook("mkdir", path)) return e;
    return real_.MakeDir(path, mode);
  }
  int MakeDirs(const std::string& path) override {
    if (int e = Hook("mkdirs", path)) return e;
    return real_.MakeDirs(path);
  }
  int RemoveDir(const std::string& path) override {
    if (int e = Hook("rmdir", path)) return e;
    return real_.RemoveDir(path);
  }
  int ListDir(const std::string& path, std::vector<std::string>& names) override {
    if (int e = Hook("list", path)) return e;
    return real_.ListDir(path, names);
  }
  int SyncDir(const std::string& path) override {
    if (int e = Hook("syncdir", path)) return e;
    return real_.SyncDir(path);
  }
  int RealPath(const std::string& path, std::string& resolved) override {
    if (int e = Hook("realpath", path)) return e;
    return real_.RealPath(path, resolved);
  }
  int CopyAttributes(int from, int to) override {
    if (int e = Hook("attributes", "")) return e;
    return real_.CopyAttributes(from, to);
  }
  int CanRemove(const std::string& path) override {
    if (int e = Hook("canremove", path)) return e;
    return real_.CanRemove(path);
  }

  // The folder right below base that holds path ("/t/a/x" with base "/t" is "/t/a").
  std::string base;

 private:
  int Hook(const char* call, const std::string& path, const std::string& to = std::string()) {
    return fault ? fault(call, path, to) : 0;
  }
  std::string Top(const std::string& path) const {
    const std::string rest = path.substr(base.size());
    const auto slash = rest.find('/', 1);
    return rest.substr(0, slash);
  }
  int Device(const std::string& path, int error, TFileStat& st) const {
    if (error != 0) return error;
    for (const auto& [folder, device] : devices)
      if (path == folder || path.rfind(folder + "/", 0) == 0) st.Device = device;
    return 0;
  }
  IFileSystem& real_ = RealFileSystem();
};

}  // namespace sorvelin::test
