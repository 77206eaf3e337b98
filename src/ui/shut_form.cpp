/*
 * Drives the after-scan countdown. Tick lowers the count once a second, and at 0 it runs the
 * settings' AfterScan action through the power interface; Cancel stops the countdown. The result
 * stays Running until the action succeeds (Ok) or the user cancels, so a refused action leaves the
 * dialog open.
 */
#include "ui/shut_form.h"

#include "config/settings.h"

namespace sorvelin::ui {

namespace {

const char* CountText(int action) {
  switch (action) {
    case 2:
      return "Program will close after %d sec...";
    case 3:
      return "System log off after %d sec...";
    case 4:
      return "System stand-by after %d sec...";
    case 5:
      return "System hibernate after %d sec...";
    case 6:
      return "System shut down after %d sec...";
    default:
      return "";
  }
}

// Puts the count in place of the first %d only. A pattern without one comes back unchanged, as
// happens with the empty count text of actions 0 and 1.
std::string FormatCount(const std::string& pattern, int count) {
  std::string out;
  const size_t at = pattern.find("%d");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + std::to_string(count) + pattern.substr(at + 2);
}

}  // namespace

TShutForm::TShutForm(const TSettings& settings, IPowerActions& power,
                     std::function<void()> save_settings,
                     std::function<void(const std::string&)> show_error)
    : settings_(settings),
      power_(power),
      save_settings_(std::move(save_settings)),
      show_error_(std::move(show_error)),
      action_(settings.AfterScan) {}

std::string TShutForm::Message() const {
  // An out-of-range action shows item 0's caption, and CountText then gives an empty count line.
  const int item = action_ >= 0 && action_ <= 6 ? action_ : 0;
  const std::string pattern = std::string("You have set the 'After scan' option to \r\n'") +
                              kAfterScanItems[item] + "'" + "\r\n" + "\r\n" + CountText(action_) +
                              "\r\n\r\n" + "Press Cancel button to abort.";
  return FormatCount(pattern, count_);
}

void TShutForm::Tick() {
  if (!timer_running_ || result_ != Result::Running) return;
  if (count_ > 0) --count_;
  // The action runs only once, on the tick that takes the count from 1 to 0; after that,
  // timer_running_ is false and later ticks return at the first check.
  if (count_ > 0) return;
  timer_running_ = false;
  // A system that cannot carry the action out any more leaves the dialog open at 0.
  if (!settings_.CheckAfterScanAction(true, power_, nullptr)) return;
  RunAction();
}

void TShutForm::RunAction() {
  bool done = true;
  switch (action_) {
    case 3:
    case 6:
      if (save_settings_) save_settings_();
      done = power_.ExitSystem(action_ == 3 ? ExitMode::Logoff : ExitMode::Shutdown);
      break;
    case 4:
    case 5:
      done = power_.SuspendSystem(action_ == 5);
      break;
    // Action 2 (close the program) and any other value make no power call and count as done, so
    // the result becomes Ok for the caller to act on.
    default:
      break;
  }
  if (!done) {
    // The dialog stays open at 0 so that the user sees that nothing happened.
    if (show_error_) {
      show_error_(action_ == 3   ? "The system refused to log off."
                  : action_ == 6 ? "The system refused to shut down."
                  : action_ == 4 ? "The system refused to stand by."
                                 : "The system refused to hibernate.");
    }
    return;
  }
  result_ = Result::Ok;
}

void TShutForm::Cancel() {
  timer_running_ = false;
  if (result_ == Result::Running) result_ = Result::Cancelled;
}

}  // namespace sorvelin::ui
