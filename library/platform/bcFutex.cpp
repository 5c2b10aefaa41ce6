/*
 * Wraps the Linux futex call for waits private to the process with absolute deadlines on the
 * monotonic clock, and turns a millisecond time-out into such a deadline.
 */
#include "bcFutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace bcFutex {

bool Wait(std::atomic<uint32_t>& Word, uint32_t Expected, const timespec* Deadline) {
  const long rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&Word), FUTEX_WAIT_BITSET_PRIVATE, Expected, Deadline,
                          nullptr, FUTEX_BITSET_MATCH_ANY);
  return rc == 0 || errno != ETIMEDOUT;
}

void WakeAll(std::atomic<uint32_t>& Word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&Word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

timespec Deadline(int32_t TimeOut) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // With TimeOut 2500 and tv_nsec 800000000, ns is 1300000000: the seconds gain 2 plus 1 and
  // tv_nsec becomes 300000000.
  const int64_t ns = now.tv_nsec + static_cast<int64_t>(TimeOut % 1000) * 1000000;
  return timespec{now.tv_sec + TimeOut / 1000 + static_cast<time_t>(ns / 1000000000),
                  static_cast<long>(ns % 1000000000)};
}

}  // namespace bcFutex
