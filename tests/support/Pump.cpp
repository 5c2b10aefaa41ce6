/*
 * Drives the calling thread's message queue in a loop: it processes what is pending, then waits in
 * WaitMessage no longer than the time left, so the deadline bounds both functions.
 */
#include "Pump.h"

#include "bcMessageQueue.h"

namespace {

// What is left of the time until Deadline, at least 0.
int MillisecondsLeft(std::chrono::steady_clock::time_point Deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
  // Truncation can make a fraction of a millisecond read as 0, which the callers take as the
  // deadline having passed.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds TimeOut) {
  const auto deadline = std::chrono::steady_clock::now() + TimeOut;
  for (;;) {
    MessageQueue::ProcessMessages();
    // Done is checked only after a round of processing, so pending messages are dispatched at
    // least once.
    if (Done()) return true;
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    MessageQueue::WaitMessage(left);
  }
}

void PumpFor(std::chrono::milliseconds Quiet) {
  const auto deadline = std::chrono::steady_clock::now() + Quiet;
  for (;;) {
    MessageQueue::ProcessMessages();
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return;
    MessageQueue::WaitMessage(left);
  }
}
