// Faults of the connection, the same for every driver: each row is a fault
// the centre (or the owner) causes while a request waits, and what it must
// leave: the waiting call's result and how soon it comes, exactly one
// disconnection report with its reason (or none while the session goes on),
// no acknowledged delivery lost, and no spinning while a frame is half
// received.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "DriverRig.h"
#include "Pump.h"
#include "TestProtocol.h"

using namespace std::chrono_literals;

namespace {

constexpr int kResponseTimeOut = 2000;  // ms
// A call whose session ends under it returns within this; one that runs to
// its time-out, within the time-out and this.
constexpr auto kPrompt = 1000ms;
// The CPU time the whole process may use while a frame is half received, and
// the window over which it is measured.
constexpr auto kCpuWindow = 300ms;
constexpr auto kCpuBound = 120ms;

std::chrono::microseconds ProcessCpuTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto total = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return total(usage.ru_utime) + total(usage.ru_stime);
}

// The centre's side of a row, on a thread of its own: what arrived and what
// was measured.
struct Scene {
  FakeCentre& Centre;
  DriverRig& Rig;
  Bytes Request;  // the request that waits
  std::optional<std::chrono::microseconds> CpuWhileHalfReceived;

  Bytes Answer() const { return Rig.Answer(Request).value_or(Bytes{}); }
  void Send(const Bytes& Data) { Centre.Send(Data); }
  // The window is what is measured: nothing is awaited.
  void MeasureCpu() {
    const auto before = ProcessCpuTime();
    std::this_thread::sleep_for(kCpuWindow);
    CpuWhileHalfReceived = ProcessCpuTime() - before;
  }
};

Bytes Half(const Bytes& Frame) {
  return Bytes(Frame.begin(), Frame.begin() + static_cast<std::ptrdiff_t>(Frame.size() / 2));
}
Bytes Join(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// What waits while the fault happens: the owner's submission, or a
// keep-alive that the owner ends by destroying the component or by Disconnect.
enum class TWaiting { Submission, KeepAliveThenDestroy, KeepAliveThenDisconnect };

struct Outcome {
  int32_t Result = rcNoResponse;  // of the waiting call: the submission, or the keep-alive
  std::optional<int32_t> Report;  // the one report the fault causes; none: the session goes on
  bool Prompt = true;             // else the call runs to its time-out
};
const Outcome kAnswered{rcSuccess, std::nullopt};
const Outcome kTimedOut{rcNoResponse, std::nullopt, false};
const Outcome kInvalid{rcNoResponse, drInvalidFrame};

struct Row {
  const char* Name;
  TWaiting Waiting;
  std::function<void(Scene&)> Fault;  // once the waiting request has reached the centre
  std::array<Outcome, 4> Expected;    // UCP, CIMD2, SMPP, SEMA
  bool Silent = false;                // the centre answers no keep-alive, and one goes out soon
};

// Every fault but silence sends a whole delivery first: whatever the fault,
// a delivery that was acknowledged has reached the application.
const Row kRows[] = {
    {"HalfAFrameThenClose",
     TWaiting::Submission,
     [](Scene& S) {
       S.Send(Join(S.Rig.Delivery(1), Half(S.Answer())));
       S.MeasureCpu();
       S.Centre.CloseClient();
     },
     {{{rcNoResponse, drClosed}, {rcNoResponse, drClosed}, {rcNoResponse, drClosed}, {rcNoResponse, drClosed}}}},
    {"AFrameTrickledAByteAtATime",
     TWaiting::Submission,
     [](Scene& S) { S.Centre.Trickle(Join(S.Rig.Delivery(1), S.Answer())); },
     {{kAnswered, kAnswered, kAnswered, kAnswered}}},
    // SMPP reads the garbage as a length out of range; SEMA as a length
    // that swallows the answer.
    {"GarbageBeforeAFrame",
     TWaiting::Submission,
     [](Scene& S) { S.Send(Join(Join(S.Rig.Delivery(1), ToBytes("\r\n#?junk\r\n")), S.Answer())); },
     {{kAnswered, kAnswered, kInvalid, kTimedOut}}},
    {"ZeroLength",
     TWaiting::Submission,
     [](Scene& S) { S.Send(Join(Join(S.Rig.Delivery(1), S.Rig.Length(TLength::Zero)), S.Answer())); },
     {{kAnswered, kAnswered, kInvalid, kAnswered}}},
    {"TinyLength",
     TWaiting::Submission,
     [](Scene& S) { S.Send(Join(Join(S.Rig.Delivery(1), S.Rig.Length(TLength::Tiny)), S.Answer())); },
     {{kAnswered, kAnswered, kInvalid, kAnswered}}},
    // UCP and SEMA wait for the rest of the frame the header announces.
    {"HugeLength",
     TWaiting::Submission,
     [](Scene& S) {
       S.Send(Join(Join(S.Rig.Delivery(1), S.Rig.Length(TLength::Huge)), S.Answer()));
       S.MeasureCpu();
     },
     {{kTimedOut, kAnswered, kInvalid, kTimedOut}}},
    {"SilenceUntilTheKeepAliveTimesOut",
     TWaiting::Submission,
     [](Scene&) {},
     {{{rcNoResponse, drNoKeepAliveAnswer, false},
       {rcNoResponse, drNoKeepAliveAnswer, false},
       {rcNoResponse, drNoKeepAliveAnswer, false},
       {rcNoResponse, drNoKeepAliveAnswer, false}}},
     true},
    {"Reset",
     TWaiting::Submission,
     [](Scene& S) {
       S.Send(S.Rig.Delivery(1));
       S.Centre.ResetClient();
     },
     {{{rcNoResponse, WSAECONNRESET},
       {rcNoResponse, WSAECONNRESET},
       {rcNoResponse, WSAECONNRESET},
       {rcNoResponse, WSAECONNRESET}}}},
    {"DestructionWhileARequestWaits",
     TWaiting::KeepAliveThenDestroy,
     nullptr,
     {{{rcNoResponse, std::nullopt},
       {rcNoResponse, std::nullopt},
       {rcNoResponse, std::nullopt},
       {rcNoResponse, std::nullopt}}},
     true},
    {"DisconnectWhileARequestWaits",
     TWaiting::KeepAliveThenDisconnect,
     nullptr,
     {{{rcNoResponse, drClosed}, {rcNoResponse, drClosed}, {rcNoResponse, drClosed}, {rcNoResponse, drClosed}}},
     true},
};

class FaultMatrix : public ::testing::TestWithParam<std::tuple<size_t, TDriver>> {
 protected:
  const Row& Fault() const { return kRows[std::get<0>(GetParam())]; }
  const Outcome& Expected() const { return Fault().Expected[static_cast<size_t>(std::get<1>(GetParam()))]; }

  void SetUp() override {
    Centre.SetResponder([this](const Bytes& Frame) { return Respond(Frame); });
    Rig->Vane().SetResponseTimeOut(kResponseTimeOut);
    // A new interval counts from the next request: it is set before the login.
    Rig->Vane().SetKeepAliveInterval(Fault().Silent ? 50 : 60000);
    Rig->Vane().OnDisconnected = [this](TObject*, int32_t Reason) { Reasons.push_back(Reason); };
    Rig->CountDeliveries(Delivered);
    ASSERT_EQ(Rig->Vane().Connect("127.0.0.1", Centre.Port()), 0);
    ASSERT_TRUE(Centre.WaitForClient());
    ASSERT_EQ(Rig->LogIn(), rcSuccess);
    AnswerKeepAlives = !Fault().Silent;
    while (Rig->AliveResults.Next(0ms)) {
    }  // SEMA's session starts with one
  }

  // Logins and keep-alives are answered; submissions are left to the fault.
  std::vector<Bytes> Respond(const Bytes& Frame) {
    switch (Rig->Kind(Frame)) {
      case TClientFrame::Acknowledgement:
        ++Acknowledged;
        return {};
      case TClientFrame::Login:
        return {*Rig->Answer(Frame)};
      case TClientFrame::KeepAlive:
        if (AnswerKeepAlives) return {*Rig->Answer(Frame)};
        ++Unanswered;
        return {};
      default:
        return {};
    }
  }
  std::optional<Bytes> NextOfKind(TClientFrame Kind) {
    while (auto frame = Centre.NextFrame(3s))
      if (Rig->Kind(*frame) == Kind) return frame;
    return std::nullopt;
  }
  // Once this returns, a keep-alive waits for an answer that does not come.
  bool KeepAliveWaits() {
    while (auto frame = NextOfKind(TClientFrame::KeepAlive))
      if (Unanswered > 0) return true;
    return false;
  }

  std::unique_ptr<DriverRig> Rig = DriverRig::Make(std::get<1>(GetParam()));
  FakeCentre Centre{Rig->Framer()};
  std::atomic<bool> AnswerKeepAlives{true};
  std::atomic<int> Acknowledged{0}, Delivered{0}, Unanswered{0};
  std::vector<int32_t> Reasons;
};

TEST_P(FaultMatrix, OneReportThePromptReturnAndNothingLost) {
  const Outcome& expected = Expected();
  std::chrono::steady_clock::duration took{};
  std::optional<std::chrono::microseconds> cpu;

  if (Fault().Waiting == TWaiting::Submission) {
    std::thread centreSide([&] {
      const auto request = NextOfKind(TClientFrame::Submit);
      ASSERT_TRUE(request);
      Scene scene{Centre, *Rig, *request, std::nullopt};
      Fault().Fault(scene);
      cpu = scene.CpuWhileHalfReceived;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Rig->Submit(), expected.Result);
    took = std::chrono::steady_clock::now() - start;
    centreSide.join();
  } else {
    ASSERT_TRUE(KeepAliveWaits());
    const auto start = std::chrono::steady_clock::now();
    if (Fault().Waiting == TWaiting::KeepAliveThenDestroy)
      Rig->DestroyVane();
    else
      Rig->Vane().Disconnect();
    took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Rig->AliveResults.Next(), expected.Result) << "the waiting keep-alive";
  }

  EXPECT_LT(took, expected.Prompt ? kPrompt : std::chrono::milliseconds(kResponseTimeOut) + kPrompt);
  if (cpu) {
    EXPECT_LT(*cpu, kCpuBound) << "the process spins while a frame is half received";
  }
  if (expected.Report) {
    ASSERT_TRUE(PumpUntil([&] { return !Reasons.empty(); }));
    PumpFor(50ms);
    EXPECT_EQ(Reasons, std::vector<int32_t>{*expected.Report});
  } else {
    PumpFor(50ms);
    EXPECT_TRUE(Reasons.empty()) << "the session goes on";
  }
  EXPECT_LE(Acknowledged.load(), Delivered.load()) << "a delivery was acknowledged and never handed over";
  if (Fault().Waiting == TWaiting::Submission && !expected.Report) {
    EXPECT_EQ(Delivered.load(), 1) << "the session went on, and the delivery before the fault with it";
    Rig->Vane().Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return !Reasons.empty(); }));
    PumpFor(50ms);
    EXPECT_EQ(Reasons, std::vector<int32_t>{drClosed});
  }
}

std::string RowName(const ::testing::TestParamInfo<FaultMatrix::ParamType>& Info) {
  return std::string(kRows[std::get<0>(Info.param)].Name) + "_" + DriverRig::Make(std::get<1>(Info.param))->Name();
}

INSTANTIATE_TEST_SUITE_P(EveryDriver, FaultMatrix,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kRows)),
                                            ::testing::ValuesIn(kDrivers)),
                         RowName);

}  // namespace
