#include "bcEvent.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace {

constexpr uint32_t kSet = 1;
constexpr uint32_t kOneSet = 2;  // one SetEvent in the count above bit 0

// Sleeps while Word holds Expected, until Deadline on the monotonic clock
// (nullptr: no limit). False on time-out.
bool FutexWait(std::atomic<uint32_t>& Word, uint32_t Expected, const timespec* Deadline) {
  const long rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&Word), FUTEX_WAIT_BITSET_PRIVATE, Expected, Deadline,
                          nullptr, FUTEX_BITSET_MATCH_ANY);
  return rc == 0 || errno != ETIMEDOUT;
}

void FutexWakeAll(std::atomic<uint32_t>& Word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&Word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// steady_clock is CLOCK_MONOTONIC, the futex's clock.
timespec MonotonicDeadline(int32_t TimeOut) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t ns = now.tv_nsec + static_cast<int64_t>(TimeOut % 1000) * 1000000;
  return timespec{now.tv_sec + TimeOut / 1000 + static_cast<time_t>(ns / 1000000000),
                  static_cast<long>(ns % 1000000000)};
}

}  // namespace

TEvent::TEvent(std::string Name) : FName(std::move(Name)) {}

void TEvent::SetEvent() {
  uint32_t word = FWord.load();
  while (!FWord.compare_exchange_weak(word, (word + kOneSet) | kSet)) {
  }
  // Either this sees the waiter, or the waiter's futex sees the new word.
  if (FWaiters.load() > 0) FutexWakeAll(FWord);
}

void TEvent::ResetEvent() { FWord.fetch_and(~kSet); }

TWaitResult TEvent::WaitFor(int32_t TimeOut) {
  const uint32_t start = FWord.load();
  auto released = [&](uint32_t Word) { return (Word & kSet) != 0 || (Word >> 1) != (start >> 1); };
  if (released(start)) return TWaitResult::wrSignaled;
  if (TimeOut == 0) return TWaitResult::wrTimeout;
  const timespec deadline = TimeOut > 0 ? MonotonicDeadline(TimeOut) : timespec{};
  FWaiters.fetch_add(1);
  TWaitResult result = TWaitResult::wrSignaled;
  for (;;) {
    const uint32_t word = FWord.load();
    if (released(word)) break;
    if (!FutexWait(FWord, word, TimeOut > 0 ? &deadline : nullptr)) {
      result = released(FWord.load()) ? TWaitResult::wrSignaled : TWaitResult::wrTimeout;
      break;
    }
  }
  FWaiters.fetch_sub(1);
  return result;
}
