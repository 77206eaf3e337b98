#pragma once
// The dialogs of scanning over their controllers: the summary, the after-scan countdown, the
// multi-folder picker, the scan filter and the Lightroom catalog choice.
#include <QDialog>
#include <QFileSystemModel>
#include <QSet>
#include <memory>
#include <string>
#include <vector>

#include "ui/browse_folders.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QTreeView;
class QPushButton;
class QTimer;

namespace sorvelin::ui {
class IDialogs;
class TShutForm;
class TFilterForm;
class TSelectCatalogForm;
}  // namespace sorvelin::ui

namespace sorvelin::gui {

// "Scan Finished": the read-only summary and a centred OK.
class TResultForm : public QDialog {
  Q_OBJECT
 public:
  TResultForm(const std::string& text, QWidget* parent);
};

// The after-scan countdown; a one-second timer drives the controller.
class TShutFormDialog : public QDialog {
  Q_OBJECT
 public:
  TShutFormDialog(ui::TShutForm& form, QWidget* parent);

 protected:
  void reject() override;

 private:
  void Tick();
  ui::TShutForm& form_;
  QLabel* label_;
  QTimer* timer_;
};

// Folders with a check box each; the checked paths are kept by path, so nodes not loaded yet
// keep their state.
class TCheckableFolderModel : public QFileSystemModel {
  Q_OBJECT
 public:
  explicit TCheckableFolderModel(QObject* parent);
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QStringList Checked() const;
  void Toggle(const QModelIndex& index);

 private:
  QSet<QString> checked_;
};

// "Browse For Folders": a root list (home, "/", the mounted volumes) beside the tree of the
// chosen root; the decisions are ui::TBrowseForFolders'.
class TBrowseForFoldersForm : public QDialog {
  Q_OBJECT
 public:
  TBrowseForFoldersForm(const std::string& start_folder, ui::IDialogs& dialogs, QWidget* parent);
  // Sorted, without duplicates, each with a trailing "/".
  std::vector<std::string> Result() const { return result_; }
  TCheckableFolderModel* Model() const { return model_; }
  QTreeView* Tree() const { return tree_; }
  QListWidget* Roots() const { return roots_list_; }
  QLineEdit* FolderEdit() const { return edit_; }
  void GoTo();
  // "OK": the checked folders, else the selected one; refused when there is neither.
  void accept() override;

 protected:
  void done(int result) override;

 private:
  void Select(const QString& path);
  void ShowRoot(int row);
  QString SelectedPath() const;
  void UpdateOk();
  ui::TBrowseForFolders picker_;
  std::vector<ui::TBrowseRoot> roots_;
  TCheckableFolderModel* model_;
  QListWidget* roots_list_;
  QTreeView* tree_;
  QLineEdit* edit_;
  QPushButton* ok_;
  std::vector<std::string> result_;
};

// "Filter Files And Folders".
class TFilterFormDialog : public QDialog {
  Q_OBJECT
 public:
  TFilterFormDialog(ui::TFilterForm& form, QWidget* parent);
  ~TFilterFormDialog() override;

 protected:
  void accept() override;
  // Return in the extension edit adds the extension (and nothing else); Delete in either list
  // removes its selected entries.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Load();
  void Store();
  void AddExtension();
  ui::TFilterForm& form_;
  struct Widgets;
  std::unique_ptr<Widgets> w_;
};

// "Scan Lightroom Catalog".
class TSelectCatalogDialog : public QDialog {
  Q_OBJECT
 public:
  TSelectCatalogDialog(ui::TSelectCatalogForm& form, QWidget* parent);

 private:
  ui::TSelectCatalogForm& form_;
  QLineEdit* edit_;
};

}  // namespace sorvelin::gui
