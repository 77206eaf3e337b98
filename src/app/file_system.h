#pragma once
// The few file-system calls the engine needs to act on the user's files, behind an interface so
// that tests can make them fail the ways a real disk seldom does on demand (full, read-only, a
// file that vanishes or appears between two calls, two file systems). Every call returns the
// errno of its failure, 0 on success, and never throws.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvelin {

struct TFileStat {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  uint32_t Mode = 0;  // st_mode: type and permission bits
  uint32_t Uid = 0;
  int64_t AccessNs = 0;  // since the epoch
  int64_t ModifyNs = 0;
  bool IsDir() const;
  bool IsRegular() const;
  bool IsLink() const;
};

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;
  virtual int Stat(const std::string& path, TFileStat& st) = 0;   // follows a symbolic link
  virtual int LStat(const std::string& path, TFileStat& st) = 0;  // the link itself
  // Renames without ever replacing: EEXIST when to exists. Where the file system cannot rename
  // that way, a hard link and the removal of from do the same; never a plain rename.
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
  virtual int OpenRead(const std::string& path, int& fd) = 0;
  // A new file (EEXIST when there is one) open for writing.
  virtual int CreateExclusive(const std::string& path, mode_t mode, int& fd) = 0;
  // Up to size bytes; got is 0 at the end of the file.
  virtual int Read(int fd, void* buffer, size_t size, size_t& got) = 0;
  // All of the bytes, or the error that stopped them.
  virtual int Write(int fd, const void* data, size_t size) = 0;
  virtual int SyncFile(int fd) = 0;
  // Sets the access and modification times of an open file.
  virtual int SetTimes(int fd, int64_t access_ns, int64_t modify_ns) = 0;
  virtual int Close(int fd) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // One folder; EEXIST when something is there.
  virtual int MakeDir(const std::string& path, mode_t mode) = 0;
  // The folder and its missing parents; 0 when it is a folder already.
  virtual int MakeDirs(const std::string& path) = 0;
  virtual int RemoveDir(const std::string& path) = 0;
  // The names in a folder, without "." and "..".
  virtual int ListDir(const std::string& path, std::vector<std::string>& names) = 0;
  // Flushes a folder's entries, so that a rename into it survives a crash.
  virtual int SyncDir(const std::string& path) = 0;
  // The absolute path with every link and "." and ".." resolved (".." through a link goes to the
  // link target's parent); the path must exist.
  virtual int RealPath(const std::string& path, std::string& resolved) = 0;
  // Gives the file open as to the extended attributes of the file open as from, and its owner and
  // group where this user may set them. What the target's file system cannot hold, or what this
  // user may not set, is passed over; any other failure is the call's error.
  virtual int CopyAttributes(int from, int to) = 0;
  // Whether this user may remove the file (the link itself, when it is one) from its folder: 0
  // when it may, else the error an unlink would give (EACCES, EPERM, EROFS).
  virtual int CanRemove(const std::string& path) = 0;
};

// The real disk; one object for the process.
IFileSystem& RealFileSystem();

// "No such file or directory (error 2)".
std::string ErrorText(int error);

}  // namespace sorvelin
