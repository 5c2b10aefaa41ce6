// Manual-reset event with timed waits on a steady clock.
//
// Events are private to the process; the name is kept as a label for
// diagnostics only. The event is one futex word: setting it costs a system
// call only when a thread waits, and a wait that finds it set costs none.
#pragma once

#include "bcExport.h"

#include <atomic>
#include <cstdint>
#include <string>

enum class TWaitResult { wrSignaled, wrTimeout };

class TLVN_API TEvent {
 public:
  explicit TEvent(std::string Name = {});
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits until the event is set, at most TimeOut milliseconds (-1: no limit).
  // A wait that has begun ends signalled by any SetEvent during it, even when
  // the event is reset again before the waiting thread wakes.
  TWaitResult WaitFor(int32_t TimeOut);

  const std::string& Name() const { return FName; }

 private:
  std::string FName;
  // Bit 0: set. The bits above count SetEvent calls, so that no wake-up is
  // lost to a reset that follows it.
  std::atomic<uint32_t> FWord{0};
  std::atomic<uint32_t> FWaiters{0};
};
