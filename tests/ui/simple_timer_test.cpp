/*
 * Drives one timer against a host that only records what it is asked: firing before Start is
 * dropped, a second Start goes to the host again, a second Stop is harmless, a one-shot timer
 * disables itself after one tick, and clearing the handler stops a running timer. The host keeps
 * running timers in a map keyed by the timer's address, so an empty map means nothing is left
 * scheduled. A zero interval makes Start fail and leaves the timer disabled.
 */
#include "ui/simple_timer.h"

#include <gtest/gtest.h>

#include <map>

namespace sorvelin::ui {
namespace {

// Counts what the timers ask of their host.
class CountingHost : public ITimerHost {
 public:
  bool StartTimer(TSimpleTimer& timer, uint32_t interval_ms) override {
    running[&timer] = interval_ms;
    ++starts;
    return true;
  }
  void StopTimer(TSimpleTimer& timer) override {
    running.erase(&timer);
    ++stops;
  }
  void ForgetTimer(TSimpleTimer& timer) override {
    running.erase(&timer);
    ++forgotten;
  }
  std::map<TSimpleTimer*, uint32_t> running;
  int starts = 0, stops = 0, forgotten = 0;
};

TEST(SimpleTimer, StartStopAndTicks) {
  CountingHost host;
  int ticks = 0;
  {
    TSimpleTimer timer(
        100, [&](TSimpleTimer&) { ++ticks; }, &host);
    timer.Fire();  // not started: dropped
    EXPECT_EQ(ticks, 0);
    ASSERT_TRUE(timer.Start());
    ASSERT_TRUE(timer.Start());  // restarts
    EXPECT_EQ(host.starts, 2);
    EXPECT_EQ(host.running.at(&timer), 100u);
    timer.Fire();
    timer.Fire();
    EXPECT_EQ(ticks, 2);
    timer.Stop();
    timer.Stop();  // harmless
    EXPECT_FALSE(timer.Enabled());
    EXPECT_TRUE(host.running.empty());
    timer.OneShot = true;
    timer.Start();
    timer.Fire();
    timer.Fire();
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.Enabled());
    timer.Start();
    timer.SetOnTimer(nullptr);  // an empty handler stops a running timer
    EXPECT_FALSE(timer.Enabled());
  }
  // Nothing in the block called ForgetTimer directly, so this count can only come from the timer's
  // destructor at the end of the block.
  EXPECT_EQ(host.forgotten, 1);
  TSimpleTimer zero(
      0, [&](TSimpleTimer&) { ++ticks; }, &host);
  EXPECT_FALSE(zero.Start());
  EXPECT_FALSE(zero.Enabled());
}

}  // namespace
}  // namespace sorvelin::ui
