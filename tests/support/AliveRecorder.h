// What a component's keep-alives got, the keep-alive thread's included: a
// log of result codes that one thread adds to and another takes in order,
// and a driver that adds the result of each Alive to one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "bcTellvane.h"

class ResultLog {
 public:
  void Add(int32_t Result) {
    {
      std::lock_guard lock(FLock);
      FResults.push_back(Result);
    }
    FAdded.notify_all();
  }

  // The oldest result not taken yet; nothing when none comes within TimeOut.
  std::optional<int32_t> Next(std::chrono::milliseconds TimeOut = std::chrono::seconds(5)) {
    std::unique_lock lock(FLock);
    if (!FAdded.wait_for(lock, TimeOut, [&] { return !FResults.empty(); })) return std::nullopt;
    const int32_t result = FResults.front();
    FResults.pop_front();
    return result;
  }

 private:
  std::mutex FLock;
  std::condition_variable FAdded;
  std::deque<int32_t> FResults;
};

// A driver whose Alive adds its result to Log, which outlives it.
template <class TVane>
class TAliveRecorder : public TVane {
 public:
  explicit TAliveRecorder(ResultLog& Log) : FLog(Log) {}
  // The keep-alive thread calls Alive below: it ends before this part goes.
  ~TAliveRecorder() override { this->Shutdown(); }

  int32_t Alive() override {
    const int32_t result = TVane::Alive();
    FLog.Add(result);
    return result;
  }

 private:
  ResultLog& FLog;
};
