/*
 * Runs Execute on a pthread with a kStackSize stack, marks Finished when the body ends, and joins
 * at most once, also from the destructor.
 */
#include "bcThread.h"

#include <system_error>

TThread::~TThread() { WaitFor(); }

void* TThread::Run(void* Self) {
  auto* thread = static_cast<TThread*>(Self);
  try {
    thread->Execute();
  } catch (...) {
    // A thread body reports its own failures; nothing may leave the thread.
  }
  thread->FFinished.store(true);
  return nullptr;
}

void TThread::Start() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  const int error = pthread_create(&FThread, &attr, &TThread::Run, this);
  pthread_attr_destroy(&attr);
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
  // Only after pthread_create succeeds, so WaitFor never joins a thread never made.
  FJoinable = true;
}

void TThread::WaitFor() {
  if (!FJoinable) return;
  pthread_join(FThread, nullptr);
  FJoinable = false;
}
