// Sleeping on a 32-bit word (Linux futex), for the library's own waits: a
// sleep ends once the word no longer holds the value the sleeper last saw,
// so a change made before the sleep begins is never missed. Internal to the
// library; nothing here is exported.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace bcFutex {

// Sleeps while Word holds Expected, until Deadline on the monotonic clock
// (nullptr: no limit). False on time-out; true when woken, when the word had
// changed already, or on a signal (the caller looks again in every case).
bool Wait(std::atomic<uint32_t>& Word, uint32_t Expected, const timespec* Deadline);
// Wakes every thread sleeping on Word.
void WakeAll(std::atomic<uint32_t>& Word);
// TimeOut milliseconds from now on the monotonic clock (steady_clock's).
timespec Deadline(int32_t TimeOut);

}  // namespace bcFutex
