/*
 * Splits the file's current path into folder, name and extension once; Accept joins the folder
 * with the typed name and extension, checks that name and renames the file without replacing an
 * existing one.
 */
#include "ui/rename_form.h"

#include <cstring>

#include "app/file_system.h"
#include "app/text_utils.h"

namespace sorvelin::ui {

TRenameForm::TRenameForm(const std::string& full_path) {
  // The folder keeps its final '/' and the extension its dot: "/p/photo.tar.gz" gives "/p/",
  // "photo.tar" and ".gz"; a path with no '/' has an empty folder.
  const size_t slash = full_path.rfind('/');
  folder_ = slash == std::string::npos ? std::string() : full_path.substr(0, slash + 1);
  const std::string name = full_path.substr(folder_.size());
  const size_t dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) {
    old_name_ = name;
  } else {
    old_name_ = name.substr(0, dot);
    old_ext_ = name.substr(dot);
  }
  NewName = old_name_;
  NewExtension = old_ext_;
}

std::string FileNameProblem(const std::string& name) {
  if (name.empty()) return "The file name cannot be empty.";
  if (name == "." || name == "..") return "\"" + name + "\" cannot be used as a file name.";
  if (!ValidFileNameChars(name))
    return "A file name cannot contain any of the following characters: / \\ : * ? \" < > |";
  return {};
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  return RealFileSystem().RenameNoReplace(from, to);
}

bool TRenameForm::Accept() {
  error_.clear();
  const std::string name = NewName + NewExtension;
  error_ = FileNameProblem(name);
  if (!error_.empty()) return false;
  // An unchanged name succeeds without touching the disk.
  if (NewPath() == OldPath()) return true;
  if (const int code = RenameNoReplace(OldPath(), NewPath()); code != 0) {
    error_ = "Cannot rename " + OldPath() + " to " + name + ":\r\n" + std::strerror(code);
    return false;
  }
  return true;
}

}  // namespace sorvelin::ui
