#include "gui/screenshot_tour.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "engine/dvezere.h"
#include "gui/main_form.h"
#include "gui/results_view.h"
#include "gui/scan_dialogs.h"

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
            // The pictures are all there: nothing to ask about the results on closing.
            form_.Controller().Close();
            QApplication::quit();
          });
        });
      }
    });
    watch->start(20);
    After(0, [this] { form_.Action(ui::TCommand::StartScan)->trigger(); });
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
