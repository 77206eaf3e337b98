/*
 * Keeps a timer's enabled state and interval, and passes start and stop on to an optional host
 * that delivers ticks through Fire.
 */
#include "ui/simple_timer.h"

#include <utility>

namespace sorvelin::ui {

TSimpleTimer::TSimpleTimer(uint32_t interval_ms, Handler handler, ITimerHost* host)
    : interval_(interval_ms), handler_(std::move(handler)), host_(host) {}

TSimpleTimer::~TSimpleTimer() {
  Stop();
  if (host_) host_->ForgetTimer(*this);
}

bool TSimpleTimer::Start() {
  if (interval_ == 0) return false;
  if (enabled_) Stop();
  // A start the host refuses leaves the timer stopped, even when it was running before.
  if (host_ && !host_->StartTimer(*this, interval_)) return false;
  enabled_ = true;
  return true;
}

void TSimpleTimer::Stop() {
  if (!enabled_) return;
  enabled_ = false;
  if (host_) host_->StopTimer(*this);
}

void TSimpleTimer::SetInterval(uint32_t interval_ms) {
  interval_ = interval_ms;
  if (enabled_) {
    if (interval_ == 0)
      Stop();
    else
      Start();
  }
}

void TSimpleTimer::SetOnTimer(Handler handler) {
  handler_ = std::move(handler);
  if (!handler_) Stop();
}

void TSimpleTimer::Fire() {
  if (!enabled_) return;
  // Stopping before the handler runs lets a one-shot handler start the timer again.
  if (OneShot) Stop();
  if (handler_) handler_(*this);
}

}  // namespace sorvelin::ui
