#pragma once
// A measurement of the window thread while a scan starts, pauses, resumes and stops: started by
// pictwin-tour when SORVELIN_RESPONSIVENESS_FOLDER names a folder to scan. A 10 ms timer
// on the window thread notes the largest gap between its ticks in each stage; the figures go to
// the file named by SORVELIN_RESPONSIVENESS_LOG (else standard error) and the program quits.
// scripts/responsiveness.sh runs it over a generated folder.

namespace sorvelin::gui {

class TMainForm;

// Whether a measurement was started (the environment asks for one).
bool StartResponsivenessProbe(TMainForm& form);

}  // namespace sorvelin::gui
