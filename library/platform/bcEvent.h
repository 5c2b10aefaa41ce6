// Manual-reset event with timed waits on a steady clock.
//
// Events are private to the process; the name is kept as a label for
// diagnostics only.
#pragma once

#include "bcExport.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TLVN_API TEvent {
 public:
  explicit TEvent(std::string Name = {});
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  bool IsSet() const;
  // Waits until the event is set, at most TimeOut milliseconds (-1: no limit).
  // A wait that has begun ends signalled by any SetEvent during it, even when
  // the event is reset again before the waiting thread wakes.
  TWaitResult WaitFor(int32_t TimeOut);

  const std::string& Name() const { return FName; }

 private:
  std::string FName;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  bool FSignaled = false;
  uint64_t FGeneration = 0;  // counts SetEvent calls, so that no wake-up is lost
};
