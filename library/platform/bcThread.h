// A thread with a terminate flag that others set and the thread body reads.
//
// A derived class calls Start() at the end of its constructor, so that the
// body never runs on a half-built object. The body's exceptions never escape:
// they are swallowed at the thread's edge (a body must handle what it can).
// Threads run on a small stack (kStackSize): the bodies here read sockets
// and wait, and a process may hold many sessions.
#pragma once

#include "bcExport.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>

// TLVN_SANITIZED: built under AddressSanitizer or ThreadSanitizer. GCC says so
// with __SANITIZE_*__, Clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TLVN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TLVN_SANITIZED 1
#endif
#endif

class TLVN_API TThread {
 public:
#ifdef TLVN_SANITIZED
  static constexpr size_t kStackSize = 1024 * 1024;  // sanitizers keep their own records on the stack
#else
  static constexpr size_t kStackSize = 64 * 1024;
#endif

  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Waits for the thread's end: a thread object is never detached.
  virtual ~TThread();

  void Terminate() { FTerminated.store(true); }
  bool Terminated() const { return FTerminated.load(); }
  bool Finished() const { return FFinished.load(); }
  // Waits until the body has returned. Must not be called from the thread itself.
  void WaitFor();

 protected:
  // Throws std::system_error when the system refuses a thread.
  void Start();
  virtual void Execute() = 0;

 private:
  static void* Run(void* Self);

  pthread_t FThread{};
  bool FJoinable = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
};
