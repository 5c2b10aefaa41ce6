// Manual-reset events: what a wait sees of the state, time-outs, and waking
// threads that wait.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <future>
#include <list>
#include <string>
#include <thread>

#include "bcEvent.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(10);

// A thread that waits on an event. Asleep() tells when it sleeps inside that
// wait: the kernel shows the system call a sleeping thread is in, with the
// word a futex call sleeps on as its first argument. A thread seen there is
// queued on the word, so what the test does next meets a wait in progress,
// not one yet to begin (which would find the event set and never sleep).
class Waiter {
 public:
  Waiter(TEvent& Event, int32_t TimeOut)
      : FEvent(Event), FThread([this, TimeOut] {
          FTid.store(gettid());
          FResult = FEvent.WaitFor(TimeOut);
          FDone.set_value();
        }) {}
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;
  ~Waiter() {
    if (!FThread.joinable()) return;
    Release();  // a test that gave up early still joins its thread
    FThread.join();
  }

  bool Asleep() const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!SleepsOnTheEvent()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // The wait's result. A wait that does not end in time fails the test (and
  // is ended by force, so that its thread can be joined).
  TWaitResult End() {
    const bool ended = FEnded.wait_for(kPatience) == std::future_status::ready;
    if (!ended) {
      ADD_FAILURE() << "the wait did not end";
      Release();
    }
    FThread.join();
    return ended ? FResult : TWaitResult::wrTimeout;
  }

 private:
  // Sets the event, and interrupts the sleep with a signal in case the set
  // does not wake it: the wait then looks at the word again.
  void Release() {
    FEvent.SetEvent();
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigaction(SIGUSR1, &action, nullptr);
    pthread_kill(FThread.native_handle(), SIGUSR1);
  }

  bool SleepsOnTheEvent() const {
    const pid_t tid = FTid.load();
    if (tid == 0) return false;
    // "<call> <first argument> ...", or "running" while it runs.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    std::string word;
    if (!(in >> call >> word) || call != SYS_futex) return false;
    const uintptr_t at = std::stoull(word, nullptr, 16);
    const auto event = reinterpret_cast<uintptr_t>(&FEvent);
    return at >= event && at < event + sizeof(TEvent);
  }

  TEvent& FEvent;
  std::atomic<pid_t> FTid{0};
  TWaitResult FResult = TWaitResult::wrTimeout;
  std::promise<void> FDone;
  std::future<void> FEnded = FDone.get_future();
  std::thread FThread;  // last: starts once the rest is built
};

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
  std::list<Waiter> waiters;
  for (int i = 0; i < 4; ++i) waiters.emplace_back(event, -1);
  for (const auto& waiter : waiters) ASSERT_TRUE(waiter.Asleep());
  event.SetEvent();
  for (auto& waiter : waiters) EXPECT_EQ(waiter.End(), TWaitResult::wrSignaled);
}

TEST(Event, ATimedWaitEndsSignalledWhenSetMeanwhile) {
  TEvent event;
  Waiter waiter(event, 60000);
  ASSERT_TRUE(waiter.Asleep());
  event.SetEvent();
  EXPECT_EQ(waiter.End(), TWaitResult::wrSignaled);
}

// A reset that follows the set before the waiters have woken takes nothing
// from them: the set happened during their wait.
TEST(Event, ASetThenResetDuringAWaitStillReleasesEveryWaiter) {
  for (const int32_t timeOut : {-1, 60000}) {
    SCOPED_TRACE(testing::Message() << "time-out " << timeOut);
    TEvent event;
    std::list<Waiter> waiters;
    for (int i = 0; i < 2; ++i) waiters.emplace_back(event, timeOut);
    for (const auto& waiter : waiters) ASSERT_TRUE(waiter.Asleep());
    event.SetEvent();
    event.ResetEvent();
    for (auto& waiter : waiters) EXPECT_EQ(waiter.End(), TWaitResult::wrSignaled);
    EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);  // and it stays reset
  }
}

}  // namespace
