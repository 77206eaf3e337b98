#include "tour/screenshot_tour.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "config/settings.h"
#include "engine/dvezere.h"
#include "gui/main_form.h"
#include "gui/perform_dialog.h"
#include "gui/preview_form.h"
#include "gui/preview_panels.h"
#include "gui/results_view.h"
#include "gui/scan_dialogs.h"
#include "gui/thumb_strip_view.h"
#include "ui/check_commands.h"

namespace sorvelin::gui {

namespace {

class Tour : public QObject {
 public:
  Tour(TMainForm& form, QString out, QString folder)
      : QObject(&form), form_(form), out_(std::move(out)), folder_(std::move(folder)) {}

  void Run() {
    After(800, [this] {
      form_.Controller().Folders().DropFolders({folder_.toStdString()});
      form_.Controller().Folders().Selected = {0};
      form_.Controller().OnChanged();
      After(400, [this] {
        Save(&form_, "idle");
        Modal(
            "folder-picker", [this] { form_.Action(ui::TCommand::AddFolder)->trigger(); },
            [](QDialog* picker) {
              // The chosen folder at the top: the picture shows the pictures, not the machine.
              if (auto* browse = dynamic_cast<TBrowseForFoldersForm*>(picker))
                browse->Tree()->scrollTo(browse->Tree()->currentIndex(),
                                         QAbstractItemView::PositionAtTop);
            },
            [](QDialog* picker) { picker->reject(); }, [this] { Filter(); });
      });
    });
  }

 private:
  void Filter() {
    Modal(
        "filter", [this] { form_.Action(ui::TCommand::Filter)->trigger(); }, [](QDialog*) {},
        [](QDialog* dialog) { dialog->reject(); }, [this] { Scan(); });
  }

  void Scan() {
    // The running picture is taken once the scan shows its progress; the summary box then
    // comes up by itself.
    bool* grabbed = new bool(false);
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this, watch, grabbed] {
      // Once the window shows the progress (it follows the engine at the next tick).
      const QString status = form_.StatusLabel()->text();
      if (!*grabbed &&
          (status.startsWith("Preprocessing files") || status.startsWith("Comparing files")) &&
          form_.ProgressBar()->value() > 0) {
        *grabbed = true;
        Save(&form_, "running");
      }
      if (auto* summary = dynamic_cast<TResultForm*>(QApplication::activeModalWidget())) {
        watch->stop();
        if (!*grabbed) std::fprintf(stderr, "screenshots: the scan ended before its picture\n");
        delete grabbed;
        After(400, [this, summary] {
          Save(summary, "summary");
          summary->accept();
          After(400, [this] {
            // One file checked by hand (green) and a row selected, beside the rule's marks.
            ui::TResultsGrid& grid = form_.Grid();
            if (grid.RowCount() > 4) {
              grid.SetRowChecked(3, true);
              grid.SelectRow(4);
            }
            form_.ResultsView()->setFocus();
            QApplication::processEvents();
            Save(&form_, "results");
            Previews();
          });
        });
      }
    });
    watch->start(20);
    After(0, [this] { form_.Action(ui::TCommand::StartScan)->trigger(); });
  }

  // The two preview panels on the selected row, then the group's thumbnail strip.
  void Previews() {
    auto* tabs = form_.findChild<QTabWidget*>("BottomTabs");
    if (!tabs || form_.Grid().RowCount() < 5) return Exclude();
    tabs->setCurrentWidget(form_.PreviewTab());
    // An image that is not its group's first: the first on the left, itself on the right.
    preview_row_ = PreviewRow();
    form_.Grid().SelectRow(preview_row_);
    ui::TPreviewPanes& panes = form_.PreviewTab()->Panes();
    panes.UpdateTimer().Fire();
    WaitFor(
        [&panes] {
          return panes.Panel(ui::TPreviewPanes::Left).HasPicture &&
                 panes.Panel(ui::TPreviewPanes::Right).HasPicture;
        },
        [this, tabs] {
          Save(&form_, "preview");
          tabs->setCurrentWidget(form_.ThumbStrip());
          ui::TThumbStrip& strip = form_.ThumbStrip()->Strip();
          WaitFor(
              [&strip] {
                for (int i = 0; i < strip.Count(); ++i)
                  if (!strip.Thumbnail(i)) return false;
                return strip.Count() > 0;
              },
              [this, tabs] {
                Save(&form_, "strip");
                tabs->setCurrentIndex(0);
                PreviewWindow();
              });
        });
  }

  // The full preview window on the same row.
  void PreviewWindow() {
    form_.Grid().SelectRow(preview_row_);
    form_.Grid().DoubleClick(preview_row_);
    TPreviewForm* preview = form_.PreviewForm();
    if (!preview) return Exclude();
    WaitFor([preview] { return preview->isVisible() && !preview->Picture()->pixmap().isNull(); },
            [this, preview] {
              // Without a window manager a maximised window keeps its first size.
              preview->resize(1100, 720);
              preview->Controller().SetAutoShrink(true);
              QApplication::processEvents();
              Save(preview, "preview-window");
              preview->close();
              After(300, [this] { Exclude(); });
            });
  }

  // Runs next once ready holds (checked every 50 ms, given up on after 10 s).
  void WaitFor(std::function<bool()> ready, std::function<void()> next, int tries = 200) {
    if (ready() || tries == 0) {
      if (tries == 0) std::fprintf(stderr, "screenshots: gave up waiting\n");
      After(200, std::move(next));
      return;
    }
    After(50, [this, ready = std::move(ready), next = std::move(next), tries]() mutable {
      WaitFor(std::move(ready), std::move(next), tries - 1);
    });
  }

  void Exclude() {
    Modal(
        "exclude",
        [this] {
          if (auto* button = form_.findChild<QPushButton*>("ExcludeButton")) button->click();
        },
        [](QDialog* dialog) {
          Type(dialog, "ExtEdit", "*.tif");
          if (auto* names = ByText<QCheckBox>(dialog,
                                              "File names containing (separate the words "
                                              "with | )"))
            names->setChecked(true);
          if (auto* words = dialog->findChild<QLineEdit*>("FileNameWords"))
            words->setText("copy|backup");
        },
        [](QDialog* dialog) { dialog->reject(); }, [this] { QuickCheck(); });
  }

  void QuickCheck() {
    // Without a results grid in the window, the dialog still shows over commands that do
    // nothing.
    const bool stand_in = !form_.Action(ui::TCommand::QuickCheck)->isEnabled();
    if (stand_in) form_.Controller().SetCheckCommands(&no_commands_);
    Modal(
        "quick-check", [this] { form_.Action(ui::TCommand::QuickCheck)->trigger(); },
        [this](QDialog* dialog) {
          Type(dialog, "ExtEdit", "*.png");
          if (auto* bigger = ByText<QCheckBox>(dialog, "Size bigger than:"))
            bigger->setChecked(true);
          if (auto* folders = dialog->findChild<QListWidget*>("FoldersListBox"))
            folders->addItem(folder_ + "/");
        },
        [](QDialog* dialog) { dialog->reject(); },
        [this, stand_in] {
          if (stand_in) form_.Controller().SetCheckCommands(nullptr);
          Options();
        });
  }

  // The options dialog: its first tab, then its file types.
  void Options() {
    Modal(
        "options", [this] { form_.Action(ui::TCommand::Options)->trigger(); }, [](QDialog*) {},
        [this](QDialog* dialog) {
          if (auto* tabs = dialog->findChild<QTabWidget*>("PageControl")) tabs->setCurrentIndex(1);
          if (auto* types = dialog->findChild<QListWidget*>("FileTypesList")) {
            types->setCurrentRow(0);
            emit types->itemClicked(types->item(0));
          }
          QApplication::processEvents();
          Save(dialog, "options-file-types");
          dialog->reject();
        },
        [this] { ImageSearch(); });
  }

  void ImageSearch() {
    // Three of the pictures as samples; the dialog makes their thumbnails as it opens.
    std::vector<std::string>& samples = form_.Controller().Engine().FSampleFiles;
    const QDir dir(folder_);
    for (const char* name : {"IMG_1.png", "IMG_2.png", "IMG_3.png"})
      samples.push_back(dir.filePath(name).toStdString());
    Modal(
        "image-search", [this] { form_.Action(ui::TCommand::ImageSearch)->trigger(); },
        [](QDialog* dialog) {
          if (auto* strip = dialog->findChild<QListWidget*>("SampleStrip"))
            if (strip->count() > 0) strip->item(0)->setSelected(true);
        },
        [](QDialog* dialog) { dialog->reject(); }, [this] { CompareFolders(); });
  }

  void CompareFolders() {
    Modal(
        "compare-folders", [this] { form_.Action(ui::TCommand::CompareFolders)->trigger(); },
        [this](QDialog* dialog) {
          if (auto* source = dialog->findChild<QLineEdit*>("SourceEdit"))
            source->setText(folder_ + "/");
          if (auto* targets = dialog->findChild<QListWidget*>("TargetList"))
            targets->addItem(QDir::homePath() + "/Pictures/Backup/");
        },
        [](QDialog* dialog) { dialog->reject(); }, [this] { Perform(); });
  }

  // An engine that touches no file: each file takes a moment, and every fourth fails, so that
  // the progress dialog shows its moving state with a few messages.
  class TourPerformer : public IPerformer {
   public:
    std::vector<TPerformResult> Perform(TDImage& image) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      TPerformResult result;
      result.Image = &image;
      result.Source = image.FullName();
      if (++count_ % 4 == 0) {
        result.Outcome = TPerformOutcome::Failed;
        result.Error = 13;
        result.Message = result.Source + ": Permission denied";
      }
      return {result};
    }
    std::vector<TPerformResult> Finish() override { return {}; }

   private:
    int count_ = 0;
  };

  // Perform as a move, with a whole group checked: the whole-group warning, the confirmation
  // and the progress dialog, each answered as the user would.
  void Perform() {
    ui::TMainController& c = form_.Controller();
    ui::TResultsGrid& grid = form_.Grid();
    if (grid.RowCount() < 4) return Finish();
    if (auto* tabs = form_.findChild<QTabWidget*>("BottomTabs")) tabs->setCurrentIndex(0);
    grid.SetRowChecked(0, true);
    grid.SetRowChecked(1, true);
    TSettings& s = c.Settings();
    s.PerformAction = 2;
    s.MoveToFolder = (QDir::homePath() + "/Pictures/Sorted/").toStdString();
    s.ShowDelWholeGroupWarningMsg = s.ShowMoveWarningMsg = true;
    c.Performer().SetPerformerFactory(
        [](const TPerformOptions&) { return std::make_unique<TourPerformer>(); });
    if (c.OnChanged) c.OnChanged();
    QApplication::processEvents();
    Save(&form_, "perform-controls");

    auto* watch = new QTimer(this);
    auto* handling = new QPointer<QWidget>;
    connect(watch, &QTimer::timeout, this, [this, handling] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == *handling) return;
      *handling = modal;
      QPointer<QWidget> dialog = modal;
      After(600, [this, dialog] {
        if (!dialog) return;
        if (auto* box = qobject_cast<QMessageBox*>(dialog.data())) {
          if (box->text().startsWith("Every file of")) Save(box, "perform-whole-group");
          if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
        } else if (dialog->objectName() == "ConfirmTextForm") {
          Save(dialog, "perform-confirm");
          static_cast<QDialog*>(dialog.data())->accept();
        } else if (auto* progress = qobject_cast<TPerformDialog*>(dialog.data())) {
          QPointer<TPerformDialog> p = progress;
          WaitFor([p] { return !p || p->Messages()->count() >= 2; },
                  [this, p] {
                    if (p) Save(p, "perform-progress");
                    WaitFor([p] { return !p || p->StopButton()->text() == "Close"; },
                            [p] {
                              if (p) p->StopButton()->click();
                            });
                  });
        }
      });
    });
    watch->start(100);
    After(0, [this, watch, handling] {
      form_.Action(ui::TCommand::Perform)->trigger();
      watch->stop();
      delete handling;
      After(200, [this] { Finish(); });
    });
  }

  void Finish() {
    // The pictures are all there: nothing to ask about the results on closing.
    form_.Controller().Close();
    QApplication::quit();
  }

  // A row whose image is not its group's first, in a group of three where there is one (the strip
  // then shows more).
  int PreviewRow() const {
    ui::TResultsGrid& grid = form_.Grid();
    int fallback = 1;
    for (int row = 0; row < grid.RowCount(); ++row) {
      const TDGroup* group = grid.Group(row);
      if (!group || group->FItems.empty() || group->FItems.front() == grid.Image(row)) continue;
      if (group->Count() >= 3) return row;
      if (fallback == 1) fallback = row;
    }
    return fallback;
  }

  template <class T>
  static T* ByText(QWidget* parent, const QString& text) {
    for (T* widget : parent->findChildren<T*>())
      if (widget->text() == text) return widget;
    return nullptr;
  }

  // Types text into the named field and presses Enter.
  static void Type(QWidget* parent, const char* name, const QString& text) {
    auto* edit = parent->findChild<QLineEdit*>(name);
    if (!edit) return;
    edit->setText(text);
    emit edit->returnPressed();
  }

  // Runs open (which shows a modal dialog), readies the dialog with prepare, saves its picture,
  // closes it with close, then goes on with next.
  void Modal(const QString& name, std::function<void()> open, std::function<void(QDialog*)> prepare,
             std::function<void(QDialog*)> close, std::function<void()> next) {
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [=, this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      watch->stop();
      // The folder picker reads its folders in the background: they are all there by then.
      After(1200, [=, this] {
        prepare(dialog);
        After(300, [=, this] {
          Save(dialog, name);
          close(dialog);
        });
      });
    });
    watch->start(100);
    After(0, [open, watch, next, this] {
      open();
      watch->stop();
      After(200, next);
    });
  }

  void Save(QWidget* widget, const QString& name) {
    const QString path = QDir(out_).filePath(name + ".png");
    if (!widget->grab().save(path))
      std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
  }

  void After(int ms, std::function<void()> step) { QTimer::singleShot(ms, this, std::move(step)); }

  TMainForm& form_;
  QString out_, folder_;
  int preview_row_ = 1;
  class : public ui::ICheckCommands {
    void CheckAll() override {}
    void CheckAllExceptFirstInGroup() override {}
    void UncheckAll() override {}
    void CheckMatching(const TQuickCheckCriteria&) override {}
    void UncheckMatching(const TQuickCheckCriteria&) override {}
    void SelectMatching(const TQuickCheckCriteria&) override {}
  } no_commands_;
};

}  // namespace

bool StartScreenshotTour(TMainForm& form) {
  const char* out = std::getenv("SORVELIN_SCREENSHOTS");
  const char* folder = std::getenv("SORVELIN_SCREENSHOT_FOLDER");
  if (!out || !*out || !folder || !*folder) return false;
  QDir().mkpath(out);
  auto* tour = new Tour(form, QString::fromLocal8Bit(out), QString::fromLocal8Bit(folder));
  tour->Run();
  return true;
}

}  // namespace sorvelin::gui
