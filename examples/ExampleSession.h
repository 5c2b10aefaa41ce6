// What the example sessions share: the message pump and the report of a step.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "bcMessageQueue.h"

// A component fires its events on the thread that created it, when that
// thread dispatches its message queue. Dispatches the calling thread's
// messages until Done() holds or TimeOut has passed; true when Done() held.
inline bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds TimeOut) {
  const auto deadline = std::chrono::steady_clock::now() + TimeOut;
  while (!Done()) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (MessageQueue::WaitMessage(static_cast<int>(left.count()))) MessageQueue::ProcessMessages();
  }
  return true;
}

// Prints the result of one step of the session; true when it succeeded.
inline bool Step(const char* What, int32_t Result) {
  std::printf("%-28s %s (%d)\n", What, Result == 0 ? "ok" : "FAILED", Result);
  return Result == 0;
}

// A received text for the terminal (the examples exchange ASCII only).
inline std::string Narrow(const std::u16string& Text) { return std::string(Text.begin(), Text.end()); }
