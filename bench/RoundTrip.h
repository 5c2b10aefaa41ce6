// Round trips against a loopback responder, with two yardsticks: a raw
// blocking ping-pong, and a raw client built like the library (a receive
// thread that hands each reply to the waiting caller through a condition
// variable). Kernel counters give context switches and futex calls per round
// trip; a reporter prints how the library compares.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCount.h"
#include "FakeCentre.h"

// Counts, from construction to destruction, the context switches and futex
// calls of the constructing thread and of every thread it starts meanwhile
// (so a responder started before is not counted), and reports them per
// iteration as the counters "ctxsw", "futex" and "syscalls" (all system
// calls, futex included). Counters the kernel refuses
// (no permission for perf events) are left out.
class TKernelCounters {
 public:
  explicit TKernelCounters(benchmark::State& State) : FState(State) {
    FSwitches = Open(PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CONTEXT_SWITCHES);
    FFutexes = OpenTracepoint("syscalls/sys_enter_futex");
    FSystemCalls = OpenTracepoint("raw_syscalls/sys_enter");
  }
  // Report after the threads started meanwhile have ended: an inherited
  // counter adds a thread's count when the thread exits.
  ~TKernelCounters() {
    Report("ctxsw", FSwitches);
    Report("futex", FFutexes);
    Report("syscalls", FSystemCalls);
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
  static int OpenTracepoint(const std::string& Event) {
    std::ifstream id("/sys/kernel/tracing/events/" + Event + "/id");
    uint64_t config = 0;
    return id >> config ? Open(PERF_TYPE_TRACEPOINT, config) : -1;
  }
  void Report(const char* Name, int Fd) {
    if (Fd < 0) return;
    uint64_t count = 0;
    if (read(Fd, &count, sizeof count) == sizeof count && FState.iterations() > 0)
      FState.counters[Name] = static_cast<double>(count) / static_cast<double>(FState.iterations());
    close(Fd);
  }

  benchmark::State& FState;
  int FSwitches = -1, FFutexes = -1, FSystemCalls = -1;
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

// Steps of the library and of a yardstick (each a callable that does one
// round trip or takes one delivery, false on failure) in alternating blocks,
// each block timed, so that both meet the same load and the same placement
// of threads for the whole run. Reports the library's rate as a share of the
// yardstick's as the counter "share_<Yardstick>", and the calling thread's
// CPU time per step of each ("cpu_us", "raw_cpu_us").
template <class TLibraryStep, class TYardstickStep>
void AlternateBlocks(benchmark::State& State, const std::string& Yardstick, TLibraryStep&& LibraryStep,
                     TYardstickStep&& YardstickStep) {
  using TClock = std::chrono::steady_clock;
  constexpr int kBlock = 8;
  auto threadCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  TClock::duration library{}, yardstick{};
  std::chrono::nanoseconds libraryCpu{}, yardstickCpu{};
  bool failed = false;
  for (auto _ : State) {
    const auto cpuStart = threadCpu();
    const auto start = TClock::now();
    for (int i = 0; i < kBlock && !failed; ++i) failed = !LibraryStep();
    const auto middle = TClock::now();
    const auto cpuMiddle = threadCpu();
    for (int i = 0; i < kBlock && !failed; ++i) failed = !YardstickStep();
    const auto end = TClock::now();
    library += middle - start;
    yardstick += end - middle;
    libraryCpu += cpuMiddle - cpuStart;
    yardstickCpu += threadCpu() - cpuMiddle;
    if (failed) {
      State.SkipWithError("step failed");
      break;
    }
  }
  if (failed || library.count() <= 0) return;
  const double steps = static_cast<double>(State.iterations()) * kBlock;
  State.counters["share_" + Yardstick] =
      std::chrono::duration<double>(yardstick) / std::chrono::duration<double>(library);
  State.counters["cpu_us"] = std::chrono::duration<double, std::micro>(libraryCpu).count() / steps;
  State.counters["raw_cpu_us"] = std::chrono::duration<double, std::micro>(yardstickCpu).count() / steps;
}

// Registers the round trips of one request as Name/raw, Name/rawthread,
// Name/library and Name/alternating. TCase supplies the centre's framing
// (FrameLength) and answers (Answer), the frame the component sends
// (Frame(), for the raw clients), Open(port) connecting a component with its
// session started (nullptr: none), and Request(component) with the result
// code; a TCase object carries the request's own state. Components run as
// they come (keep-alive on; none falls due within a run).
template <class TCase>
void RegisterRoundTrips(const std::string& Name) {
  auto centre = [] {
    auto c = std::make_unique<FakeCentre>(TCase::FrameLength);
    c->SetResponder(TCase::Answer);
    return c;
  };
  auto replySize = [](const Bytes& Request) { return TCase::Answer(Request).front().size(); };
  benchmark::RegisterBenchmark((Name + "/raw").c_str(), [=](benchmark::State& State) {
    auto c = centre();
    const Bytes request = TCase::Frame();
    RawRoundTrips(State, c->Port(), request, replySize(request));
  })->UseRealTime();
  benchmark::RegisterBenchmark((Name + "/rawthread").c_str(), [=](benchmark::State& State) {
    auto c = centre();
    const Bytes request = TCase::Frame();
    RawThreadedRoundTrips(State, c->Port(), request, replySize(request));
  })->UseRealTime();
  benchmark::RegisterBenchmark((Name + "/library").c_str(), [=](benchmark::State& State) {
    auto c = centre();
    TCase request;
    LibraryRoundTrips(
        State, [&] { return TCase::Open(c->Port()); }, [&](auto& Vane) { return request.Request(Vane); });
  })->UseRealTime();
  benchmark::RegisterBenchmark((Name + "/alternating").c_str(), [=](benchmark::State& State) {
    auto c = centre(), rawCentre = centre();
    const Bytes frame = TCase::Frame();
    TCase request;
    auto vane = TCase::Open(c->Port());
    RawThreadedPingPong raw(rawCentre->Port(), replySize(frame));
    if (!vane || !raw.Connected()) {
      State.SkipWithError("no session");
      return;
    }
    AlternateBlocks(
        State, "rawthread", [&] { return request.Request(*vane) == 0; }, [&] { return raw.RoundTrip(frame); });
  })->UseRealTime();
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
        for (const auto& [counter, value] : run.counters) row.Counters[counter] = value;
      }
    ConsoleReporter::ReportRuns(Runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, row] : FRows)
      if (auto heap = row.Counters.find("heap_kB"); heap != row.Counters.end())
        std::printf("| %s | heap kB per session | %.1f | rss %.1f kB | address space %.0f kB | | |\n", name.c_str(),
                    heap->second, row.Counters.at("rss_kB"), row.Counters.at("vm_kB"));
    for (const auto& [name, library] : FRows) {
      const auto at = name.rfind("/library");
      if (at == std::string::npos || at + 8 != name.size()) continue;
      const std::string base = name.substr(0, at + 1);
      for (const auto& [other, row] : FRows) {
        if (other == name || other.compare(0, base.size(), base) != 0 || library.Time <= 0) continue;
        // "share_<yardstick>": the alternating run's own ratio.
        if (auto share = row.Counters.lower_bound("share_");
            share != row.Counters.end() && share->first.starts_with("share_")) {
          std::printf("| %s | library / %s, alternating | %.2f | | | | %s |\n", base.substr(0, at).c_str(),
                      share->first.substr(6).c_str(), share->second, Pair(row, row, "cpu_us", "raw_cpu_us").c_str());
          continue;
        }
        std::printf("| %s | library / %s | %.2f | %s | %s | %s | |\n", base.substr(0, at).c_str(),
                    other.substr(base.size()).c_str(), row.Time / library.Time, Pair(library, row, "ctxsw").c_str(),
                    Pair(library, row, "futex").c_str(), Pair(library, row, "syscalls").c_str());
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
  static std::string Pair(const TRow& Library, const TRow& Other, const char* Counter,
                          const char* OtherCounter = nullptr) {
    auto lib = Library.Counters.find(Counter), other = Other.Counters.find(OtherCounter ? OtherCounter : Counter);
    if (lib == Library.Counters.end() || other == Other.Counters.end()) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f / %.2f", lib->second, other->second);
    return text;
  }
  std::map<std::string, TRow> FRows;
};

#define ROUND_TRIP_BENCHMARK_MAIN()               \
  int main(int argc, char** argv) {               \
    benchmark::Initialize(&argc, argv);           \
    RatioReporter reporter;                       \
    benchmark::RunSpecifiedBenchmarks(&reporter); \
    benchmark::Shutdown();                        \
    return 0;                                     \
  }
