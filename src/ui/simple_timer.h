#pragma once
// A repeating (or one-shot) timer whose ticks come from a host: the window's event loop in the
// program, the test itself in controller tests, so that progress and countdowns are tested
// without waiting.
#include <cstdint>
#include <functional>

namespace sorvelin::ui {

class TSimpleTimer;

// Delivers ticks: calls Fire() on the timer every interval while it is started.
class ITimerHost {
 public:
  virtual ~ITimerHost() = default;
  // Starting a started timer restarts it.
  virtual bool StartTimer(TSimpleTimer& timer, uint32_t interval_ms) = 0;
  virtual void StopTimer(TSimpleTimer& timer) = 0;
  // The timer is going away: forget it.
  virtual void ForgetTimer(TSimpleTimer& timer) = 0;
};

class TSimpleTimer {
 public:
  using Handler = std::function<void(TSimpleTimer&)>;

  // Without a host the timer only keeps its state; ticks come from explicit Fire() calls.
  TSimpleTimer(uint32_t interval_ms, Handler handler, ITimerHost* host = nullptr);
  ~TSimpleTimer();
  TSimpleTimer(const TSimpleTimer&) = delete;
  TSimpleTimer& operator=(const TSimpleTimer&) = delete;

  // False when the interval is 0. A running timer is restarted.
  bool Start();
  // Harmless on a stopped timer.
  void Stop();
  bool Enabled() const { return enabled_; }
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t interval_ms);
  bool OneShot = false;
  // An empty handler stops a running timer.
  void SetOnTimer(Handler handler);

  // One tick: a one-shot timer stops first; then the handler runs. Ticks of a stopped timer are
  // dropped (a host may deliver one late).
  void Fire();

 private:
  uint32_t interval_;
  Handler handler_;
  ITimerHost* host_;
  bool enabled_ = false;
};

}  // namespace sorvelin::ui
