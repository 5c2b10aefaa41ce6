// The message pump of the examples. A component fires its events on the
// thread that created it, when that thread dispatches its message queue.
#pragma once

#include <chrono>
#include <functional>

#include "bcMessageQueue.h"

// Dispatches the calling thread's messages until Done() holds or TimeOut has
// passed; true when Done() held.
inline bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds TimeOut) {
  const auto deadline = std::chrono::steady_clock::now() + TimeOut;
  while (!Done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (MessageQueue::WaitMessage(static_cast<int>(left.count()))) MessageQueue::ProcessMessages();
  }
  return true;
}
