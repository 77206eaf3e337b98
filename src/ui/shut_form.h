#pragma once
// The after-scan countdown: 30 seconds, then the chosen action (close the program, log off,
// stand-by, hibernate, shut down). The dialog shows Message() and calls Tick() once a second.
#include <functional>
#include <string>

#include "app/power.h"

namespace sorvelin {
class TSettings;
}

namespace sorvelin::ui {

// The items of the after-scan list, index 0 to 6.
inline constexpr const char* kAfterScanItems[] = {
    "Display Results",
    "Save project and display results",
    "Save project and close application",
    "Save project and Logoff Computer",
    "Save project and Stand-by Computer",
    "Save project and Hibernate Computer",
    "Save project and Shutdown Computer",
};

class TShutForm {
 public:
  enum class Result { Running, Ok, Cancelled };
  static constexpr int kStartCount = 30;
  static constexpr const char* kCaption = "Warning";

  // save_settings runs before the session is ended or the machine powered off, so that nothing
  // the user set is lost with them. show_error reports an action the system refused.
  TShutForm(const TSettings& settings, IPowerActions& power, std::function<void()> save_settings,
            std::function<void(const std::string&)> show_error);

  // The label: the message formatted with the current count.
  std::string Message() const;
  int Count() const { return count_; }
  bool TimerRunning() const { return timer_running_; }
  Result result() const { return result_; }

  // One second passed.
  void Tick();
  // "Cancel": stops the timer and closes the dialog.
  void Cancel();

 private:
  void RunAction();

  const TSettings& settings_;
  IPowerActions& power_;
  std::function<void()> save_settings_;
  std::function<void(const std::string&)> show_error_;
  int action_;
  int count_ = kStartCount;
  bool timer_running_ = true;
  Result result_ = Result::Running;
};

}  // namespace sorvelin::ui
