#pragma once
#include <filesystem>
#include <string>

namespace sorvelin::test {

// A fresh directory under the system temp folder, removed with its contents on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name as a string.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes bytes to path() / name and returns its full path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// The whole file's bytes; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& path);
// Writes bytes to path, making its folders first.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace sorvelin::test
