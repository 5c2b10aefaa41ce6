#include "bcEvent.h"

#include <chrono>

TEvent::TEvent(std::string Name) : FName(std::move(Name)) {}

void TEvent::SetEvent() {
  {
    std::lock_guard lock(FLock);
    FSignaled = true;
    ++FGeneration;
  }
  FChanged.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard lock(FLock);
  FSignaled = false;
}

bool TEvent::IsSet() const {
  std::lock_guard lock(FLock);
  return FSignaled;
}

TWaitResult TEvent::WaitFor(int32_t TimeOut) {
  std::unique_lock lock(FLock);
  const uint64_t generation = FGeneration;
  auto released = [&] { return FSignaled || FGeneration != generation; };
  if (TimeOut < 0) {
    FChanged.wait(lock, released);
    return TWaitResult::wrSignaled;
  }
  return FChanged.wait_for(lock, std::chrono::milliseconds(TimeOut), released) ? TWaitResult::wrSignaled
                                                                               : TWaitResult::wrTimeout;
}
