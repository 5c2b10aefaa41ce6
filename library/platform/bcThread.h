// A thread with a terminate flag that others set and the thread body reads.
//
// A derived class calls Start() at the end of its constructor, so that the
// body never runs on a half-built object. The body's exceptions never escape:
// they are swallowed at the thread's edge (a body must handle what it can).
#pragma once

#include "bcExport.h"

#include <atomic>
#include <thread>

class TLVN_API TThread {
 public:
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
  void Start();
  virtual void Execute() = 0;

 private:
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
};
