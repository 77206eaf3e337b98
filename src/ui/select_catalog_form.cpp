/*
 * Backs the Lightroom catalog dialog. Browse chooses the folder the file prompt opens in and
 * stores the chosen catalog in both the field and the settings. Scan checks the field before the
 * dialog may close.
 */
#include "ui/select_catalog_form.h"

#include "app/known_folders.h"
#include "config/lightroom.h"
#include "config/settings.h"
#include "ui/dialogs.h"
#include "ui/folder_list.h"

namespace sorvelin::ui {

namespace {

// Returns the folder with its trailing delimiter, or an empty string when the path contains no
// delimiter.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind(kPathDelimiter);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Only spaces and tabs count as blank, so an empty name is blank too.
bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

TSelectCatalogForm::TSelectCatalogForm(TSettings& settings, IDialogs& dialogs)
    : settings_(settings), dialogs_(dialogs) {
  if (!settings.LightroomCatalogs.empty()) CatalogFileName = settings.LightroomCatalogs.front();
}

void TSelectCatalogForm::BrowseSourceClick() {
  std::string name = CatalogFileName;
  std::string start;
  // The prompt starts in the field's own folder when that folder exists. Otherwise it starts in
  // the last browsed catalog's folder. Otherwise it starts in a Lightroom folder under Pictures,
  // with no name proposed.
  if (!Blank(name) && FolderExists(FolderPart(name))) {
    start = FolderPart(name);
  } else if (!settings_.LightroomCatalogs.empty()) {
    name = settings_.LightroomCatalogs.front();
    start = FolderPart(name);
  } else {
    name.clear();
    start = SpecialFolder(kFolderPictures) + "Lightroom" + kPathDelimiter;
  }
  // A cancelled prompt leaves both the field and the recent list untouched.
  if (!dialogs_.PromptForFile(name, nullptr, "Lightroom Catalogs (*.lrcat)|*.lrcat", "", start,
                              nullptr))
    return;
  CatalogFileName = name;
  settings_.LightroomCatalogs.assign(1, name);
}

bool TSelectCatalogForm::ScanButtonClick() {
  const std::string error = CheckCatalogFileName(CatalogFileName);
  if (error.empty()) return true;
  // The dialog is the active window: the box belongs to it.
  dialogs_.ShowError(error, nullptr);
  return false;
}

}  // namespace sorvelin::ui
