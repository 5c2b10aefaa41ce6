// Round trips against a loopback responder: a raw socket ping-pong as the
// yardstick, and a reporter that prints how a library round trip compares.
#pragma once

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "FakeCentre.h"

// A blocking client that sends Request and reads a reply of ReplySize bytes.
class RawPingPong {
 public:
  RawPingPong(uint16_t Port) : FFd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Port);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    int one = 1;
    setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FConnected = connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawPingPong() { close(FFd); }
  bool Connected() const { return FConnected; }

  bool RoundTrip(const Bytes& Request, size_t ReplySize) {
    if (send(FFd, Request.data(), Request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Request.size())) return false;
    FReply.resize(ReplySize);
    return recv(FFd, FReply.data(), ReplySize, MSG_WAITALL) == static_cast<ssize_t>(ReplySize);
  }

 private:
  int FFd;
  bool FConnected = false;
  Bytes FReply;
};

// Times raw round trips of Request against the responder listening on Port.
inline void RawRoundTrips(benchmark::State& State, uint16_t Port, const Bytes& Request, size_t ReplySize) {
  RawPingPong client(Port);
  for (auto _ : State) {
    if (!client.RoundTrip(Request, ReplySize)) {
      State.SkipWithError("round trip failed");
      break;
    }
  }
}

// Times round trips through a component: Request returns the result code.
template <class TRequest>
void LibraryRoundTrips(benchmark::State& State, TRequest&& Request) {
  for (auto _ : State) {
    if (Request() != 0) {
      State.SkipWithError("request failed");
      break;
    }
  }
}

// Prints, after the usual report, each "<name>/library" time over its
// "<name>/raw" time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const auto& run : Runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        FTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(Runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, time] : FTimes) {
      const auto at = name.find("/library");
      if (at == std::string::npos) continue;
      std::string raw_name = name;
      raw_name.replace(at, 8, "/raw");
      const std::string base = name.substr(0, at);
      auto raw = FTimes.find(raw_name);
      if (raw != FTimes.end() && raw->second > 0)
        std::printf("%s: library round trip / raw ping-pong = %.2f\n", base.c_str(), time / raw->second);
    }
  }

 private:
  std::map<std::string, double> FTimes;
};

#define ROUND_TRIP_BENCHMARK_MAIN()                                   \
  int main(int argc, char** argv) {                                   \
    benchmark::Initialize(&argc, argv);                               \
    RatioReporter reporter;                                           \
    benchmark::RunSpecifiedBenchmarks(&reporter);                     \
    benchmark::Shutdown();                                            \
    return 0;                                                         \
  }
