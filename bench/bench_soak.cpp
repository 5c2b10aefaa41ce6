// Soak: many connect, log in, submit, disconnect cycles per driver against a
// loopback centre, printing the process's threads, descriptors and resident
// memory at the start and the end. What it watches is growth, not speed: a
// cycle that leaves a thread, a descriptor or memory behind shows here long
// before it harms a server. scripts/fuzz.sh runs it briefly under
// AddressSanitizer and LeakSanitizer; run it for long by hand, e.g.
//   TLVN_SOAK_CYCLES=100000 build/bench/bench_soak
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "DriverRig.h"
#include "Pump.h"
#include "TestProtocol.h"

namespace {

int Cycles() {
  const char* text = std::getenv("TLVN_SOAK_CYCLES");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 2000;
}

struct TUsage {
  long Threads = 0, Descriptors = 0, ResidentKiB = 0;
};

long EntriesOf(const char* Folder) {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder)) ++count;
  return count;
}

TUsage UsageNow() {
  TUsage usage;
  usage.Threads = EntriesOf("/proc/self/task");
  usage.Descriptors = EntriesOf("/proc/self/fd") - 1;  // less the one reading the folder
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  usage.ResidentKiB = resident * (sysconf(_SC_PAGESIZE) / 1024);
  return usage;
}

// One cycle; false, with the step that failed in Failed, when one does.
bool Cycle(DriverRig& Rig, FakeCentre& Centre, const std::atomic<int>& Reports, const char*& Failed) {
  const auto fail = [&](const char* Step) {
    Failed = Step;
    return false;
  };
  const int before = Reports.load();
  if (Rig.Vane().Connect("127.0.0.1", Centre.Port()) != 0 || !Centre.WaitForClient()) return fail("connect");
  if (Rig.LogIn() != rcSuccess) return fail("log in");
  if (Rig.Submit() != rcSuccess) return fail("submit");
  Rig.Vane().Disconnect();
  if (!PumpUntil([&] { return Reports.load() > before; })) return fail("disconnection report");
  if (!Centre.WaitForClientClosed()) return fail("close");
  return true;
}

void BM_Soak(benchmark::State& State, TDriver Driver) {
  auto rig = DriverRig::Make(Driver);
  FakeCentre centre(rig->Framer());
  centre.SetResponder([&rig](const Bytes& Frame) {
    auto answer = rig->Answer(Frame);
    return answer ? std::vector<Bytes>{*answer} : std::vector<Bytes>{};
  });
  std::atomic<int> reports{0};
  rig->Vane().OnDisconnected = [&](TObject*, int32_t) { ++reports; };
  rig->Vane().SetResponseTimeOut(5000);

  const char* failed = nullptr;
  if (!Cycle(*rig, centre, reports, failed)) State.SkipWithError(failed);  // the first cycle sets up what stays
  const TUsage start = UsageNow();
  for (auto _ : State) {
    if (failed == nullptr && !Cycle(*rig, centre, reports, failed)) State.SkipWithError(failed);
  }
  const TUsage end = UsageNow();
  std::printf("%s soak, %lld cycles: threads %ld -> %ld, descriptors %ld -> %ld, RSS %ld -> %ld KiB\n", rig->Name(),
              static_cast<long long>(State.iterations()), start.Threads, end.Threads, start.Descriptors,
              end.Descriptors, start.ResidentKiB, end.ResidentKiB);
  // A cycle that leaves one behind grows these by the number of cycles; a
  // sanitizer's runtime may start a helper thread of its own on the way.
  constexpr long kRuntimeHelpers = 2;
  if (failed == nullptr && (end.Threads > start.Threads + kRuntimeHelpers || end.Descriptors > start.Descriptors))
    State.SkipWithError("threads or descriptors left behind");
  State.counters["threads"] = static_cast<double>(end.Threads - start.Threads);
  State.counters["descriptors"] = static_cast<double>(end.Descriptors - start.Descriptors);
  State.counters["rss_kib"] = static_cast<double>(end.ResidentKiB - start.ResidentKiB);
}

BENCHMARK_CAPTURE(BM_Soak, UCP, TDriver::UCP)->Iterations(Cycles())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Soak, CIMD2, TDriver::CIMD2)->Iterations(Cycles())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Soak, SMPP, TDriver::SMPP)->Iterations(Cycles())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Soak, SEMA, TDriver::SEMA)->Iterations(Cycles())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
