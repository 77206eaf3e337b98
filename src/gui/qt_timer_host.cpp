/*
 * Gives each controller timer its own QTimer owned by this host, created on the first start and
 * reused on later starts. A timeout calls the timer's Fire on the event loop's thread. A timer
 * must be forgotten before it is destroyed, because the connection keeps its address.
 */
#include "gui/qt_timer_host.h"

namespace sorvelin::gui {

QtTimerHost::~QtTimerHost() {
  for (auto& [timer, qtimer] : timers_) delete qtimer;
}

bool QtTimerHost::StartTimer(ui::TSimpleTimer& timer, uint32_t interval_ms) {
  // operator[] adds a null entry for a new timer, and the next lines fill it in.
  QTimer*& qtimer = timers_[&timer];
  if (!qtimer) {
    qtimer = new QTimer(this);
    ui::TSimpleTimer* target = &timer;
    connect(qtimer, &QTimer::timeout, this, [target] { target->Fire(); });
  }
  qtimer->start(static_cast<int>(interval_ms));
  return true;
}

void QtTimerHost::StopTimer(ui::TSimpleTimer& timer) {
  const auto it = timers_.find(&timer);
  if (it != timers_.end()) it->second->stop();
}

void QtTimerHost::ForgetTimer(ui::TSimpleTimer& timer) {
  const auto it = timers_.find(&timer);
  if (it == timers_.end()) return;
  delete it->second;
  timers_.erase(it);
}

}  // namespace sorvelin::gui
