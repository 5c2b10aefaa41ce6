// Manual-reset events: what a wait sees of the state, time-outs, and waking
// threads that wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bcEvent.h"

namespace {

TEST(Event, AWaitSeesTheStateItFinds) {
  TEvent event("test");
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);
  EXPECT_EQ(event.WaitFor(5), TWaitResult::wrTimeout);
  event.SetEvent();
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(event.WaitFor(-1), TWaitResult::wrSignaled);  // stays set: manual reset
  event.ResetEvent();
  EXPECT_EQ(event.WaitFor(5), TWaitResult::wrTimeout);  // a set and reset before the wait is not seen
}

TEST(Event, SettingWakesEveryThreadThatWaits) {
  TEvent event;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (event.WaitFor(-1) == TWaitResult::wrSignaled) ++released;
    });
  event.SetEvent();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released.load(), 4);
}

TEST(Event, ATimedWaitEndsSignalledWhenSetMeanwhile) {
  TEvent event;
  TWaitResult result = TWaitResult::wrTimeout;
  std::thread waiter([&] { result = event.WaitFor(60000); });
  event.SetEvent();
  waiter.join();
  EXPECT_EQ(result, TWaitResult::wrSignaled);
}

}  // namespace
