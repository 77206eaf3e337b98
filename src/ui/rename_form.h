#pragma once
// The "Rename File" dialog without its widgets: the old name and extension (read-only), the new
// ones the user types, and OK, which renames the file on disk without ever replacing another.
#include <string>

namespace sorvelin::ui {

class TRenameForm {
 public:
  // full_path: the file as it is now.
  explicit TRenameForm(const std::string& full_path);

  const std::string& Folder() const { return folder_; }
  const std::string& OldName() const { return old_name_; }
  const std::string& OldExtension() const { return old_ext_; }
  std::string NewName;
  std::string NewExtension;

  std::string OldPath() const { return folder_ + old_name_ + old_ext_; }
  std::string NewPath() const { return folder_ + NewName + NewExtension; }

  // OK: checks the new name and renames the file. False leaves the dialog open with Error()
  // saying why (the system's reason when the rename itself failed).
  bool Accept();
  const std::string& Error() const { return error_; }

 private:
  std::string folder_, old_name_, old_ext_, error_;
};

// The reason a file name cannot be used, empty when it can: empty, "." or "..", or a character
// no file name may carry.
std::string FileNameProblem(const std::string& name);

// Renames from to to, failing with EEXIST when to exists (also where the file system cannot
// refuse the replacement itself). 0 or the errno value.
int RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace sorvelin::ui
