#pragma once
// Marks a running copy of the program for outside tools: a shared advisory lock on a file in the
// runtime folder, held for the life of the process. Any number of copies may hold it at once.
#include <string>

namespace sorvelin {

class InstanceLock {
 public:
  explicit InstanceLock(const std::string& name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // Where the lock file for a name lives.
  static std::string PathFor(const std::string& name);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace sorvelin
