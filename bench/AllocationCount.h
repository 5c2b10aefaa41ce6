// Counts the heap allocations a benchmarked loop makes on its own thread.
// It replaces the global operator new, so the library's allocations are seen
// too; include it from exactly one source file of a benchmark program.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace allocation_count {
inline thread_local uint64_t tAllocations = 0;
}

// GCC takes free() after a replaced operator new for a mismatch; it is not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t Size) {
  ++allocation_count::tAllocations;
  if (void* p = std::malloc(Size == 0 ? 1 : Size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size) { return operator new(Size); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
#pragma GCC diagnostic pop

// Reports, as the counter "allocs", the allocations per iteration made on
// the calling thread between construction and destruction. Construct it after
// the set-up, so that only the timed loop counts.
class TAllocationCounter {
 public:
  explicit TAllocationCounter(benchmark::State& State) : FState(State), FStart(allocation_count::tAllocations) {}
  ~TAllocationCounter() {
    if (FState.iterations() > 0)
      FState.counters["allocs"] =
          static_cast<double>(allocation_count::tAllocations - FStart) / static_cast<double>(FState.iterations());
  }
  TAllocationCounter(const TAllocationCounter&) = delete;
  TAllocationCounter& operator=(const TAllocationCounter&) = delete;

 private:
  benchmark::State& FState;
  uint64_t FStart;
};
