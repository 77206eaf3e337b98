// pictwin-tour: the main window as the program opens it, driven by a script instead of a user.
// SORVELIN_SCREENSHOTS asks for the documentation's pictures (scripts/screenshots.sh),
// SORVELIN_RESPONSIVENESS_FOLDER for the window thread's figures during a scan
// (scripts/responsiveness.sh). Built with the tests and never installed: the program users get
// carries no scripts.
#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/app_info.h"
#include "engine/codec_probe.h"
#include "gui/app_icon.h"
#include "gui/main_form.h"
#include "tour/responsiveness_probe.h"
#include "tour/screenshot_tour.h"

int main(int argc, char** argv) {
  sorvelin::InitAppInfo();
  sorvelin::InstallEmbeddedCodecProbe();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(sorvelin::ProductName));
  QGuiApplication::setDesktopFileName(QStringLiteral("pictwin"));
  QApplication::setWindowIcon(sorvelin::gui::AppIcon());
  auto main_form = std::make_unique<sorvelin::gui::TMainForm>();
  main_form->show();
  if (!sorvelin::gui::StartScreenshotTour(*main_form) &&
      !sorvelin::gui::StartResponsivenessProbe(*main_form)) {
    std::fputs(
        "pictwin-tour: set SORVELIN_SCREENSHOTS and SORVELIN_SCREENSHOT_FOLDER (pictures of the "
        "window) or SORVELIN_RESPONSIVENESS_FOLDER (the window thread during a scan)\n",
        stderr);
    return 2;
  }
  const int rc = app.exec();
  main_form.reset();
  return rc;
}
