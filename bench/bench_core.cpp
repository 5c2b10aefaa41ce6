// One request/response round trip through the connection core against a
// loopback responder, beside a raw socket ping-pong of the same frame sizes.
#include <malloc.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "RoundTrip.h"
#include "TestProtocol.h"

namespace {

const std::string kText(40, 'x');

}  // namespace

namespace {

// A submission through the core's test protocol.
struct TCoreSubmit {
  static constexpr auto FrameLength = TestFrameLength;
  static std::vector<Bytes> Answer(const Bytes& Frame) {
    switch (Frame[2]) {
      case tkLogin:
        return {TestResponse(mtLoginRsp, 0)};
      case tkSubmit:
        return {TestResponse(mtSubmitRsp, 0, 1)};
      default:
        return {};
    }
  }
  static Bytes Frame() { return TestFrame(tkSubmit, ToBytes(kText)); }
  static std::unique_ptr<TTestVane> Open(uint16_t Port) {
    auto vane = std::make_unique<TTestVane>();
    if (vane->Connect("127.0.0.1", Port) != 0 || vane->InitializeSession() != 0) vane.reset();
    return vane;
  }
  int32_t Request(TTestVane& Vane) { return Vane.SubmitMessage(kText); }
};

const bool kRoundTrips = (RegisterRoundTrips<TCoreSubmit>("RoundTrip"), true);

}  // namespace

// What a connected idle session costs: heap (every malloc arena), resident
// memory and address space per session, over many sessions to a listening
// socket that accepts and stays silent, keep-alive off. Run it alone in a
// fresh process: stacks and pages left by earlier threads are reused.
namespace {

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Pages of the process: address space and resident.
std::pair<size_t, size_t> ProcessPages() {
  size_t size = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  return {size, resident};
}

int ListenLoopback(uint16_t& Port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  socklen_t length = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || listen(fd, 1024) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    close(fd);
    return -1;
  }
  Port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

static void IdleSessions(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  uint16_t port = 0;
  const int listener = ListenLoopback(port);
  if (listener < 0) {
    state.SkipWithError("no listening socket");
    return;
  }
  const long page = sysconf(_SC_PAGESIZE);
  double heap = 0, resident = 0, space = 0;
  for (auto _ : state) {
    const size_t heapBefore = HeapInUse();
    const auto [spaceBefore, residentBefore] = ProcessPages();
    std::vector<std::unique_ptr<TTestVane>> vanes;
    for (size_t i = 0; i < count; ++i) {
      auto vane = std::make_unique<TTestVane>();
      vane->SetKeepAlive(false);
      if (vane->Connect("127.0.0.1", port) != 0 || vane->InternalInitializeSession() != 0) {
        state.SkipWithError("no session");
        break;
      }
      vanes.push_back(std::move(vane));
    }
    // Let every receive thread reach its blocking read, where it idles.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto [spaceAfter, residentAfter] = ProcessPages();
    heap = static_cast<double>(HeapInUse() - heapBefore) / static_cast<double>(count);
    resident = static_cast<double>((residentAfter - residentBefore) * page) / static_cast<double>(count);
    space = static_cast<double>((spaceAfter - spaceBefore) * page) / static_cast<double>(count);
    vanes.clear();
  }
  close(listener);
  state.counters["heap_kB"] = heap / 1024;
  state.counters["rss_kB"] = resident / 1024;
  state.counters["vm_kB"] = space / 1024;
}

BENCHMARK(IdleSessions)->Name("IdleSession")->Arg(64)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

ROUND_TRIP_BENCHMARK_MAIN()
