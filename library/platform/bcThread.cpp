#include "bcThread.h"

TThread::~TThread() { WaitFor(); }

void TThread::Start() {
  FThread = std::thread([this] {
    try {
      Execute();
    } catch (...) {
      // A thread body reports its own failures; nothing may leave the thread.
    }
    FFinished.store(true);
  });
}

void TThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}
