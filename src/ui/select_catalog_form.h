#pragma once
// "Scan Lightroom Catalog": the catalog path field with "Browse..." and "Scan".
#include <string>

namespace sorvelin {
class TSettings;
}

namespace sorvelin::ui {

class IDialogs;

class TSelectCatalogForm {
 public:
  static constexpr const char* kCaption = "Scan Lightroom Catalog";
  static constexpr const char* kLabel = "Select Lightroom catalog (*.lrcat)";

  // The field starts with the catalog last chosen with "Browse...", if any.
  TSelectCatalogForm(TSettings& settings, IDialogs& dialogs);

  std::string CatalogFileName;

  // "Browse...": a file prompt; a chosen catalog fills the field and becomes the only entry of
  // the recent-catalog list.
  void BrowseSourceClick();
  // "Scan": whether the dialog may close with OK; otherwise the error has been shown.
  bool ScanButtonClick();

 private:
  TSettings& settings_;
  IDialogs& dialogs_;
};

}  // namespace sorvelin::ui
