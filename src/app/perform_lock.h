#pragma once
// One run at a time acts on this user's files: an exclusive advisory lock on a file in the
// runtime folder ($XDG_RUNTIME_DIR), or in a folder of this user's own below $TMPDIR (or /tmp)
// that no one else may enter. Two runs that each keep what the other removes could otherwise remove
// both copies of a picture; with the lock the second one looks at the files after the first is
// done.
#include <string>

namespace sorvelin {

class TPerformLock {
 public:
  TPerformLock() = default;
  ~TPerformLock();
  TPerformLock(const TPerformLock&) = delete;
  TPerformLock& operator=(const TPerformLock&) = delete;

  // Takes the lock when no other run holds it: 0 when held now, EWOULDBLOCK when another run
  // holds it, else the error that kept the lock file from being opened (Cause() says which).
  int TryAcquire();
  void Release();
  bool Held() const { return fd_ >= 0; }
  const std::string& Cause() const { return cause_; }

  // The lock file: $XDG_RUNTIME_DIR/sorvelin-perform.lock, or
  // $TMPDIR/sorvelin-<uid>/perform.lock (/tmp when TMPDIR is unset) when the runtime folder is
  // unset or not absolute.
  static std::string PathFor();

 private:
  int fd_ = -1;
  std::string cause_;
};

}  // namespace sorvelin
