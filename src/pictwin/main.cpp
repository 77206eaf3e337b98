// The entry routine: fills the program texts, marks the running copy, and takes the command-line
// road (two or more parameters) or opens the window; "--help" and "--version" alone print a
// text. The road is chosen before any Qt object exists, so only the window needs a display.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_info.h"
#include "app/platform/instance_lock.h"
#include "engine/codec_probe.h"
#include "gui/app_icon.h"
#include "gui/main_form.h"
#include "gui/qt_dialogs.h"
#include "pictwin/entry.h"
#include "ui/dialogs.h"

namespace {

// While the application object is made, a platform that cannot start (a display named but not
// reachable) ends the program with a message and exit code 1 instead of an abort.
void ExitOnFatalStart(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return;
  }
  // Its first line says what failed; the rest lists plug-ins.
  std::fprintf(stderr, "pictwin: cannot open the window: %s\n",
               message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData());
  std::_Exit(1);
}

int RunWindowed(int argc, char** argv) {
  const std::string no_display = sorvelin::entry::NoDisplayReason(
      std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"));
  if (!no_display.empty()) {
    std::fprintf(stderr, "%s\n", no_display.c_str());
    return 1;
  }
  const QtMessageHandler previous = qInstallMessageHandler(ExitOnFatalStart);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  QApplication::setApplicationName(QString::fromStdString(sorvelin::ProductName));
  // The launcher entry names the window's group and its icon on the desktop.
  QGuiApplication::setDesktopFileName(QStringLiteral("pictwin"));
  QApplication::setWindowIcon(sorvelin::gui::AppIcon());
  auto main_form = std::make_unique<sorvelin::gui::TMainForm>();
  main_form->show();
  int rc = app.exec();
  main_form.reset();
  (void)rc;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sorvelin::InitAppInfo();
  sorvelin::InstanceLock instance_lock("KVELTMutex");
  sorvelin::InstallEmbeddedCodecProbe();

  std::string version;
  if (sorvelin::entry::CheckWindowsVersion(version)) {
    QApplication app(argc, argv);
    sorvelin::gui::QtDialogs dialogs;
    dialogs.ShowError(sorvelin::entry::UnsupportedVersionMessage(version), nullptr);
    dialogs.OpenWebPage(sorvelin::ui::WebPage::Info);
    return 0;
  }

  const sorvelin::entry::Params params(argv + 1, argv + argc);
  switch (sorvelin::entry::InfoRequestOf(params)) {
    case sorvelin::entry::InfoRequest::Help:
      std::fputs(sorvelin::entry::HelpText().c_str(), stdout);
      return 0;
    case sorvelin::entry::InfoRequest::Version:
      std::fputs(sorvelin::entry::VersionText().c_str(), stdout);
      return 0;
    case sorvelin::entry::InfoRequest::None:
      break;
  }
  if (params.size() > 1) {
    return sorvelin::entry::RunBatchRoad(params, sorvelin::entry::JoinCommandLine(argc, argv));
  }
  return RunWindowed(argc, argv);
}
