#pragma once
// Ticks for the controllers' timers from the Qt event loop.
#include <QObject>
#include <QTimer>
#include <map>

#include "ui/simple_timer.h"

namespace sorvelin::gui {

class QtTimerHost final : public QObject, public ui::ITimerHost {
 public:
  explicit QtTimerHost(QObject* parent = nullptr) : QObject(parent) {}
  ~QtTimerHost() override;
  bool StartTimer(ui::TSimpleTimer& timer, uint32_t interval_ms) override;
  void StopTimer(ui::TSimpleTimer& timer) override;
  void ForgetTimer(ui::TSimpleTimer& timer) override;

 private:
  std::map<ui::TSimpleTimer*, QTimer*> timers_;
};

}  // namespace sorvelin::gui
