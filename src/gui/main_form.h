#pragma once
// The main window: widgets over the main-window controller, laid out as toolbar, menus, the
// results area with its bottom tabs, the right panel (folders, image information, Scan panel)
// and the status bar with its progress bar. Every decision is the controller's; the widgets
// show its state after each change and forward the user's actions.
#include <QMainWindow>
#include <map>
#include <memory>
#include <string>

#include "ui/main_controller.h"
#include "ui/panel_splitter.h"
#include "ui/results_grid.h"

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTableWidget;
class QTabWidget;
class QCheckBox;
class QTimer;
class QToolButton;

namespace sorvelin {
class IPowerActions;
}

namespace sorvelin::gui {

class QtDialogs;
class QtTimerHost;
class TaskbarProgress;
class TGripSplitter;
class TResultsView;
class TPreviewTab;
class TThumbStripView;
class TPreviewForm;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  // dialogs and power: none means the Qt boxes and the system's power service; documents_folder:
  // where "AutoSave.kvelt" goes (empty: the user's documents folder).
  explicit TMainForm(QWidget* parent = nullptr, ui::IDialogs* dialogs = nullptr,
                     IPowerActions* power = nullptr, const std::string& documents_folder = {});
  ~TMainForm() override;

  // The store section of the window's placement.
  static constexpr const char* kPlacementSection = "MainForm";
  // The right panel's splitter state, stored beside the placement.
  static constexpr const char* kRightPanelName = "RightPanel";
  // The store section and value of the results grid's column layout.
  static constexpr const char* kGridSection = "Grid";
  static constexpr const char* kGridLayoutValue = "Layout";

  // The design size, kept within the primary screen.
  static QSize DefaultSize();

  ui::TMainController& Controller() { return *controller_; }
  QAction* Action(ui::TCommand command) const;
  QTableWidget* FolderGrid() const { return folder_grid_; }
  QLabel* StatusLabel() const { return status_; }
  QProgressBar* ProgressBar() const { return progress_; }
  QLabel* ResultsCaptionLabel() const { return results_caption_; }
  ui::TResultsGrid& Grid() { return *grid_; }
  TResultsView* ResultsView() const { return grid_view_; }
  TPreviewTab* PreviewTab() const { return preview_tab_; }
  QTableWidget* ImageInformation() const { return info_; }
  TThumbStripView* ThumbStrip() const { return strip_view_; }
  // The full preview window on a record (made on first use); the window itself.
  void OpenPreview(TDImage* image);
  TPreviewForm* PreviewForm() const { return preview_form_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildToolbar();
  void BuildCentre();
  QWidget* BuildRightPanel();
  QWidget* BuildScanPanel();
  void BuildStatusBar();
  void BuildTray();
  void Sync();
  void SyncFolders();
  void StartOrStop();
  void ShowFromTray();
  void SyncRecent();

  std::unique_ptr<QtDialogs> own_dialogs_;
  std::unique_ptr<QtTimerHost> timer_host_;
  std::unique_ptr<ui::TMainController> controller_;
  std::unique_ptr<ui::TResultsGrid> grid_;
  bool placement_restored_ = false;
  ui::TPanelSplitter right_split_{280};
  TGripSplitter* main_splitter_ = nullptr;
  bool syncing_ = false;

  std::map<ui::TCommand, QAction*> actions_;
  QAction* exit_ = nullptr;
  QMenu* reopen_ = nullptr;
  std::vector<std::string> reopen_shown_;
  QComboBox* auto_check_rules_ = nullptr;
  QPushButton* exclude_button_ = nullptr;
  QLabel* results_caption_ = nullptr;
  TResultsView* grid_view_ = nullptr;
  QPushButton* autocheck_button_ = nullptr;
  QPushButton* uncheck_all_button_ = nullptr;
  QComboBox* perform_action_ = nullptr;
  QPushButton* perform_button_ = nullptr;
  QLineEdit* move_to_folder_ = nullptr;
  QCheckBox* keep_structure_ = nullptr;
  QCheckBox* delete_empty_ = nullptr;
  QTabWidget* bottom_tabs_ = nullptr;
  QTableWidget* folder_grid_ = nullptr;
  QCheckBox* recurse_ = nullptr;
  QComboBox* method_ = nullptr;
  QComboBox* tags_ = nullptr;
  QLabel* sim_label_ = nullptr;
  QLabel* per_label_ = nullptr;
  QDoubleSpinBox* similarity_ = nullptr;
  QComboBox* cache_ = nullptr;
  QToolButton* delete_cache_ = nullptr;
  QComboBox* after_scan_ = nullptr;
  QPushButton* scan_button_ = nullptr;
  QWidget* scan_panel_ = nullptr;
  QWidget* folders_panel_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QAction* tray_start_ = nullptr;
  QAction* tray_pause_ = nullptr;
  QTimer* tray_timer_ = nullptr;
  std::unique_ptr<TaskbarProgress> taskbar_;
  int tray_frame_ = 0;
  TPreviewTab* preview_tab_ = nullptr;
  QTableWidget* info_ = nullptr;
  TThumbStripView* strip_view_ = nullptr;
  // The strip selects a grid row without restarting the previews' pause.
  bool strip_selecting_ = false;
  TPreviewForm* preview_form_ = nullptr;
  void ShowImageInformation();
};

}  // namespace sorvelin::gui
