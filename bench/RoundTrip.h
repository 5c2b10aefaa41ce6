// Round trips against a loopback responder, with two yardsticks: a raw
// blocking ping-pong, and a raw client built like the library (a receive
// thread that hands each reply to the waiting caller through a condition
// variable). Kernel counters give context switches and futex calls per round
// trip; a reporter prints how the library compares.
#pragma once

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCount.h"
#include "FakeCentre.h"

// Counts, from construction to destruction, the context switches and futex
// calls of the constructing thread and of every thread it starts meanwhile
// (so a responder started before is not counted), and reports them per
// iteration as the counters "ctxsw" and "futex". Counters the kernel refuses
// (no permission for perf events) are left out.
class TKernelCounters {
 public:
  explicit TKernelCounters(benchmark::State& State) : FState(State) {
    FSwitches = Open(PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CONTEXT_SWITCHES);
    std::ifstream id("/sys/kernel/tracing/events/syscalls/sys_enter_futex/id");
    uint64_t futex = 0;
    if (id >> futex) FFutexes = Open(PERF_TYPE_TRACEPOINT, futex);
  }
  // Report after the threads started meanwhile have ended: an inherited
  // counter adds a thread's count when the thread exits.
  ~TKernelCounters() {
    Report("ctxsw", FSwitches);
    Report("futex", FFutexes);
  }
  TKernelCounters(const TKernelCounters&) = delete;
  TKernelCounters& operator=(const TKernelCounters&) = delete;

 private:
  static int Open(uint32_t Type, uint64_t Config) {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = Type;
    attr.config = Config;
    attr.inherit = 1;
    attr.exclude_hv = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
  }
  void Report(const char* Name, int Fd) {
    if (Fd < 0) return;
    uint64_t count = 0;
    if (read(Fd, &count, sizeof count) == sizeof count && FState.iterations() > 0)
      FState.counters[Name] = static_cast<double>(count) / static_cast<double>(FState.iterations());
    close(Fd);
  }

  benchmark::State& FState;
  int FSwitches = -1, FFutexes = -1;
};

// A blocking loopback client socket with Nagle off.
inline int ConnectLoopback(uint16_t Port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(Port);
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int Fd, const Bytes& Data) {
  return send(Fd, Data.data(), Data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Data.size());
}

inline bool ReceiveAll(int Fd, Bytes& Buffer, size_t Count) {
  Buffer.resize(Count);
  return recv(Fd, Buffer.data(), Count, MSG_WAITALL) == static_cast<ssize_t>(Count);
}

// A blocking client that sends Request and reads a reply of ReplySize bytes.
class RawPingPong {
 public:
  explicit RawPingPong(uint16_t Port) : FFd(ConnectLoopback(Port)) {}
  ~RawPingPong() {
    if (FFd >= 0) close(FFd);
  }
  bool Connected() const { return FFd >= 0; }

  bool RoundTrip(const Bytes& Request, size_t ReplySize) {
    return SendAll(FFd, Request) && ReceiveAll(FFd, FReply, ReplySize);
  }

 private:
  int FFd;
  Bytes FReply;
};

// The same round trip with the reading on a receive thread of its own, which
// hands each reply to the caller through a condition variable: the least a
// client built like the library can do.
class RawThreadedPingPong {
 public:
  RawThreadedPingPong(uint16_t Port, size_t ReplySize)
      : FFd(ConnectLoopback(Port)), FReplySize(ReplySize), FReader([this] { Read(); }) {}
  ~RawThreadedPingPong() {
    if (FFd >= 0) shutdown(FFd, SHUT_RDWR);
    FReader.join();
    if (FFd >= 0) close(FFd);
  }
  bool Connected() const { return FFd >= 0; }

  bool RoundTrip(const Bytes& Request) {
    std::unique_lock lock(FLock);
    FReplied = false;
    lock.unlock();
    if (!SendAll(FFd, Request)) return false;
    lock.lock();
    FChanged.wait(lock, [&] { return FReplied || FFailed; });
    return !FFailed;
  }

 private:
  void Read() {
    Bytes reply;
    for (;;) {
      const bool ok = FFd >= 0 && ReceiveAll(FFd, reply, FReplySize);
      {
        std::lock_guard lock(FLock);
        (ok ? FReplied : FFailed) = true;
      }
      FChanged.notify_one();
      if (!ok) return;
    }
  }

  int FFd;
  size_t FReplySize;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FReplied = false, FFailed = false;
  std::thread FReader;
};

// Times raw round trips of Request against the responder listening on Port.
inline void RawRoundTrips(benchmark::State& State, uint16_t Port, const Bytes& Request, size_t ReplySize) {
  TKernelCounters counters(State);
  RawPingPong client(Port);
  for (auto _ : State) {
    if (!client.RoundTrip(Request, ReplySize)) {
      State.SkipWithError("round trip failed");
      break;
    }
  }
}

// The same through a receive thread and a condition variable.
inline void RawThreadedRoundTrips(benchmark::State& State, uint16_t Port, const Bytes& Request, size_t ReplySize) {
  TKernelCounters counters(State);
  {
    RawThreadedPingPong client(Port, ReplySize);
    for (auto _ : State) {
      if (!client.RoundTrip(Request)) {
        State.SkipWithError("round trip failed");
        break;
      }
    }
  }  // the reader has ended before the counters report
}

// Times round trips through a component that Open makes and connects
// (nullptr: no session); Request(component) returns the result code.
template <class TOpen, class TRequest>
void LibraryRoundTrips(benchmark::State& State, TOpen&& Open, TRequest&& Request) {
  TKernelCounters counters(State);
  auto vane = Open();
  if (!vane) {
    State.SkipWithError("no session");
    return;
  }
  {
    TAllocationCounter allocations(State);  // the caller's thread: arguments, encode, wait
    for (auto _ : State) {
      if (Request(*vane) != 0) {
        State.SkipWithError("request failed");
        break;
      }
    }
  }
  vane.reset();  // its threads end before the counters report
}

// Prints, after the usual report, one table row per "<name>/library" and
// each sibling "<name>/<other>": the library's rate as a share of the
// other's (its time over the library's), with the kernel counters of both.
// Rows start with "|" so that bench/ratios.sh can collect them.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : benchmark::ConsoleReporter(OO_Tabular) {}  // no colours: the rows are read by scripts
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const auto& run : Runs)
      if ((run.run_type == Run::RT_Iteration && !run.error_occurred) || run.aggregate_name == "median") {
        TRow& row = FRows[run.run_name.function_name];
        if (row.Median && run.run_type == Run::RT_Iteration) continue;
        row.Median = run.run_type != Run::RT_Iteration;
        row.Time = run.GetAdjustedRealTime();
        for (const char* counter : {"ctxsw", "futex", "heap_kB", "rss_kB", "vm_kB"})
          if (auto it = run.counters.find(counter); it != run.counters.end()) row.Counters[counter] = it->second;
      }
    ConsoleReporter::ReportRuns(Runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, row] : FRows)
      if (auto heap = row.Counters.find("heap_kB"); heap != row.Counters.end())
        std::printf("| %s | heap kB per session | %.1f | rss %.1f kB | address space %.0f kB |\n", name.c_str(),
                    heap->second, row.Counters.at("rss_kB"), row.Counters.at("vm_kB"));
    for (const auto& [name, library] : FRows) {
      const auto at = name.rfind("/library");
      if (at == std::string::npos || at + 8 != name.size()) continue;
      const std::string base = name.substr(0, at + 1);
      for (const auto& [other, row] : FRows) {
        if (other == name || other.compare(0, base.size(), base) != 0 || library.Time <= 0) continue;
        std::printf("| %s | library / %s | %.2f | %s | %s |\n", base.substr(0, at).c_str(),
                    other.substr(base.size()).c_str(), row.Time / library.Time, Pair(library, row, "ctxsw").c_str(),
                    Pair(library, row, "futex").c_str());
      }
    }
    std::fflush(stdout);
  }

 private:
  struct TRow {
    double Time = 0;
    bool Median = false;
    std::map<std::string, double> Counters;
  };
  static std::string Pair(const TRow& Library, const TRow& Other, const char* Counter) {
    auto lib = Library.Counters.find(Counter), other = Other.Counters.find(Counter);
    if (lib == Library.Counters.end() || other == Other.Counters.end()) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f / %.2f", lib->second, other->second);
    return text;
  }
  std::map<std::string, TRow> FRows;
};

#define ROUND_TRIP_BENCHMARK_MAIN()                                   \
  int main(int argc, char** argv) {                                   \
    benchmark::Initialize(&argc, argv);                               \
    RatioReporter reporter;                                           \
    benchmark::RunSpecifiedBenchmarks(&reporter);                     \
    benchmark::Shutdown();                                            \
    return 0;                                                         \
  }
