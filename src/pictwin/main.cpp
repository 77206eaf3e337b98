// The entry routine: fills the program texts, marks the running copy, and takes the command-line
// road (two or more parameters) or opens the window. The road is chosen before any Qt object
// exists, so the command-line road needs no display.
#include <QApplication>
#include <memory>

#include "app/app_info.h"
#include "app/platform/instance_lock.h"
#include "engine/codec_probe.h"
#include "gui/main_form.h"
#include "gui/preview_form.h"
#include "gui/qt_dialogs.h"
#include "pictwin/entry.h"
#include "ui/dialogs.h"

namespace {

int RunWindowed(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(sorvelin::ProductName));
  auto main_form = std::make_unique<sorvelin::gui::TMainForm>();
  auto preview_form = std::make_unique<sorvelin::gui::TPreviewForm>();
  main_form->show();
  int rc = app.exec();
  preview_form.reset();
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

  if (argc - 1 > 1) {
    sorvelin::entry::Params params(argv + 1, argv + argc);
    return sorvelin::entry::RunBatchRoad(params, sorvelin::entry::JoinCommandLine(argc, argv));
  }
  return RunWindowed(argc, argv);
}
