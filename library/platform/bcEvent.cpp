/*
 * Implements a manual-reset event on one futex word: bit 0 is the set flag and the bits above
 * count SetEvent calls. Waiters sleep on that word, and SetEvent makes the wake system call only
 * while the waiter count is nonzero.
 */
#include "bcEvent.h"

#include "bcFutex.h"

namespace {

constexpr uint32_t kSet = 1;
constexpr uint32_t kOneSet = 2;  // one SetEvent in the count above bit 0

}  // namespace

TEvent::TEvent(std::string Name) : FName(std::move(Name)) {}

void TEvent::SetEvent() {
  uint32_t word = FWord.load();
  // Adding kOneSet advances the count even when the event is already set, so every waiter sees
  // this call.
  while (!FWord.compare_exchange_weak(word, (word + kOneSet) | kSet)) {
  }
  // Either this sees the waiter, or the waiter's futex sees the new word.
  if (FWaiters.load() > 0) bcFutex::WakeAll(FWord);
}

void TEvent::ResetEvent() { FWord.fetch_and(~kSet); }

TWaitResult TEvent::WaitFor(int32_t TimeOut) {
  const uint32_t start = FWord.load();
  // A changed count releases the waiter even after a later ResetEvent has cleared bit 0.
  auto released = [&](uint32_t Word) { return (Word & kSet) != 0 || (Word >> 1) != (start >> 1); };
  if (released(start)) return TWaitResult::wrSignaled;
  if (TimeOut == 0) return TWaitResult::wrTimeout;
  const timespec deadline = TimeOut > 0 ? bcFutex::Deadline(TimeOut) : timespec{};
  FWaiters.fetch_add(1);
  TWaitResult result = TWaitResult::wrSignaled;
  for (;;) {
    const uint32_t word = FWord.load();
    if (released(word)) break;
    if (!bcFutex::Wait(FWord, word, TimeOut > 0 ? &deadline : nullptr)) {
      result = released(FWord.load()) ? TWaitResult::wrSignaled : TWaitResult::wrTimeout;
      break;
    }
  }
  FWaiters.fetch_sub(1);
  return result;
}
