// What a fake centre answers, by a key taken from the client's frame (its
// kind, operation or command); settable from the test while the centre's
// thread answers.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "FakeCentre.h"

template <class Key, class Frame = Bytes>
class AnswerScript {
 public:
  using Answer = std::function<std::vector<Bytes>(const Frame&)>;

  void On(const Key& K, Answer A) {
    std::lock_guard lock(FLock);
    FAnswers[K] = std::move(A);
  }
  void Silent(const Key& K) { On(K, nullptr); }

  // The frames that answer F, whose key is K; none when no answer is set.
  std::vector<Bytes> Reply(const Key& K, const Frame& F) {
    Answer answer;
    {
      std::lock_guard lock(FLock);
      auto it = FAnswers.find(K);
      if (it != FAnswers.end()) answer = it->second;
    }
    return answer ? answer(F) : std::vector<Bytes>{};
  }

 private:
  std::mutex FLock;
  std::map<Key, Answer> FAnswers;
};
