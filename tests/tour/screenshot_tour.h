#pragma once
// A scripted walk through the main window that saves pictures of it (for the documentation):
// started by pictwin-tour when SORVELIN_SCREENSHOTS names a folder. It adds the folder
// named by SORVELIN_SCREENSHOT_FOLDER, opens the folder picker and the filter dialog, runs a scan,
// opens the exclude and quick-check dialogs and saves idle.png, folder-picker.png, filter.png,
// running.png, summary.png, results.png, exclude.png and quick-check.png, then quits.
#include <QString>

namespace sorvelin::gui {

class TMainForm;

// Whether a tour was started (the environment asks for one).
bool StartScreenshotTour(TMainForm& form);

}  // namespace sorvelin::gui
