// Threads: the stack a session thread gets.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

#include "bcThread.h"

namespace {

class StackProbe : public TThread {
 public:
  StackProbe() { Start(); }
  ~StackProbe() override { WaitFor(); }
  size_t Size() {
    WaitFor();
    return FSize;
  }

 protected:
  void Execute() override {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    pthread_attr_getstacksize(&attr, &FSize);
    pthread_attr_destroy(&attr);
  }

 private:
  size_t FSize = 0;
};

// Sanitizers keep their own records on the stack: a sanitized build needs the
// large one, whichever compiler built it. Whether the build is sanitized comes
// from CMake (TLVN_SANITIZE), not from the header's own test.
TEST(Thread, RunsOnTheStackTheBuildNeeds) {
  constexpr size_t kLarge = 1024 * 1024;
  const size_t size = StackProbe().Size();
#if TLVN_TEST_SANITIZED
  EXPECT_GE(size, kLarge);
#else
  EXPECT_GE(size, 64u * 1024);
  EXPECT_LT(size, kLarge);  // a process may hold many sessions
#endif
}

}  // namespace
