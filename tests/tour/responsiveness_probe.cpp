/*
 * Measures how long the window thread's event loop goes without serving a 10 ms precise timer
 * while a scan of one folder is started, paused, resumed and stopped. Run chains single-shot steps
 * through After, and each step calls Stage to open a StageFigures entry. Tick charges the gap
 * since the shared last_ to the newest entry. A 50 ms timer answers whatever modal dialog is up.
 * After the stop, WaitForEnd polls every 5 ms until the controller stops scanning, and Report
 * writes one line per stage plus totals, then quits the application.
 */
#include "tour/responsiveness_probe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/dvezere.h"
#include "gui/main_form.h"

namespace sorvelin::gui {

namespace {

using Clock = std::chrono::steady_clock;

class Probe : public QObject {
 public:
  // The form is the QObject parent, so Qt deletes the probe with the form.
  Probe(TMainForm& form, std::string folder, std::string log)
      : QObject(&form), form_(form), folder_(std::move(folder)), log_(std::move(log)) {}

  void Run() {
    ticker_ = new QTimer(this);
    ticker_->setTimerType(Qt::PreciseTimer);
    connect(ticker_, &QTimer::timeout, this, [this] { Tick(); });
    // The stop question is answered Yes as soon as it shows; a summary (the scan ended before
    // it was stopped) is closed.
    auto* answer = new QTimer(this);
    connect(answer, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // A box without a Yes button is left open; the next 50 ms poll finds it again.
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
      } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        // Any other modal dialog is taken as the scan's summary.
        ended_early_ = true;
        dialog->accept();
      }
    });
    answer->start(50);

    After(500, [this] {
      ui::TMainController& c = form_.Controller();
      c.Folders().DropFolders({folder_});
      c.OnChanged();
      // Ticks before the first Stage only move last_, so the time spent adding the folder counts
      // toward no stage.
      last_ = Clock::now();
      ticker_->start(10);
      After(500, [this] {
        Stage("start scan");
        form_.Controller().StartScan(ui::ScanOrigin::StartScan);
        Stage("scanning");
        After(1500, [this] {
          Stage("pause");
          form_.Controller().PauseResume();
          Stage("paused");
          After(1000, [this] {
            Stage("resume");
            form_.Controller().PauseResume();
            Stage("resumed");
            After(1500, [this] {
              Stage("stop");
              // The status is read before StopScan, so it shows what the running scan last
              // reported.
              status_at_stop_ = form_.StatusLabel()->text().toStdString();
              stop_at_ = Clock::now();
              form_.Controller().StopScan();
              Stage("stopping");
              WaitForEnd();
            });
          });
        });
      });
    });
  }

 private:
  // longest_ms is the largest gap in milliseconds between consecutive ticks or stage boundaries
  // inside the stage; ticks counts the timer ticks charged to it.
  struct StageFigures {
    std::string name;
    double longest_ms = 0;
    int ticks = 0;
  };

  void Tick() {
    const Clock::time_point now = Clock::now();
    // Example: ticks at 100.0 ms and 137.5 ms give a gap of 37.5; it replaces longest_ms only if
    // it is larger.
    const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    if (stages_.empty()) return;
    stages_.back().ticks++;
    if (gap > stages_.back().longest_ms) stages_.back().longest_ms = gap;
  }

  // A new stage begins; the gap running into it counts for it.
  void Stage(const char* name) {
    // The Tick charges the time up to now to the previous stage. Between Stage("start scan") and
    // Stage("scanning"), for instance, the StartScan call's blocking lands in "start scan".
    // Resetting last_ after the push keeps the push itself out of the new stage.
    Tick();
    stages_.push_back({name});
    last_ = Clock::now();
  }

  void WaitForEnd() {
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this, watch] {
      // stop_ms can be off by up to one 5 ms poll.
      if (form_.Controller().Scanning()) return;
      watch->stop();
      const double stop_ms =
          std::chrono::duration<double, std::milli>(Clock::now() - stop_at_).count();
      // The "idle" stage gathers 500 ms of ticks after the scan has ended.
      Stage("idle");
      After(500, [this, stop_ms] { Report(stop_ms); });
    });
    watch->start(5);
  }

  void Report(double stop_ms) {
    // This closes the "idle" stage before the ticker stops.
    Tick();
    ticker_->stop();
    // An empty log name, or a file fopen cannot open, sends the report to stderr.
    FILE* out = log_.empty() ? stderr : std::fopen(log_.c_str(), "w");
    if (!out) out = stderr;
    double longest = 0;
    for (const StageFigures& s : stages_) {
      std::fprintf(out, "%-12s ticks %5d  longest gap %8.1f ms\n", s.name.c_str(), s.ticks,
                   s.longest_ms);
      if (s.longest_ms > longest) longest = s.longest_ms;
    }
    std::fprintf(out, "longest gap between 10 ms ticks: %.1f ms\n", longest);
    std::fprintf(out, "stop to scan end: %.1f ms\n", stop_ms);
    std::fprintf(out, "status when stopped: %s\n", status_at_stop_.c_str());
    std::fprintf(out, "status at the end: %s\n", form_.StatusLabel()->text().toUtf8().constData());
    if (ended_early_) std::fprintf(out, "the scan ended by itself before it was stopped\n");
    // Only a file opened here is closed; stderr stays open.
    if (out != stderr) std::fclose(out);
    form_.Controller().Close();
    QApplication::quit();
  }

  void After(int ms, std::function<void()> step) { QTimer::singleShot(ms, this, std::move(step)); }

  TMainForm& form_;
  std::string folder_, log_, status_at_stop_;
  QTimer* ticker_ = nullptr;
  Clock::time_point last_, stop_at_;
  std::vector<StageFigures> stages_;
  bool ended_early_ = false;
};

}  // namespace

// Returns false without creating anything when the folder variable is unset or empty; the log
// variable is optional.
bool StartResponsivenessProbe(TMainForm& form) {
  const char* folder = std::getenv("SORVELIN_RESPONSIVENESS_FOLDER");
  if (!folder || !*folder) return false;
  const char* log = std::getenv("SORVELIN_RESPONSIVENESS_LOG");
  auto* probe = new Probe(form, folder, log ? log : "");
  probe->Run();
  return true;
}

}  // namespace sorvelin::gui
