// Requests belong to the owner's thread and the session's own threads. From
// any other thread every request operation of every driver returns
// rcNotAllowed at once: it sends nothing, waits for nothing and hands back
// nothing of another call, so such a thread can neither take another
// request's answer nor race with the end of a session or the component's
// destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "DriverRig.h"
#include "Pump.h"
#include "bcTellvaneCIMD2.h"
#include "bcTellvaneSEMA.h"
#include "bcTellvaneSMPP.h"
#include "bcTellvaneUCP.h"

using namespace std::chrono_literals;

namespace {

// What a request hands back besides its result; a refused call leaves it as
// it was.
struct TOutputs {
  std::string MessageID = "untouched";
  TDateTime TimeStamp = 1234.5;
  bool Untouched() const { return MessageID == "untouched" && TimeStamp == 1234.5; }
};

struct TRequest {
  const char* Name;
  std::function<int32_t(TbcTellvane&, TOutputs&)> Call;
  bool Submission = false;
};

template <class T>
T& As(TbcTellvane& Vane) {
  return static_cast<T&>(Vane);
}

// Every request operation a driver offers, the core's parameterless forms
// included; a submission also with an argument the driver would refuse.
std::vector<TRequest> RequestsOf(TDriver Driver) {
  std::vector<TRequest> requests{
      {"Login()", [](TbcTellvane& V, TOutputs&) { return V.Login(); }},
      {"SubmitMessage()", [](TbcTellvane& V, TOutputs&) { return V.SubmitMessage(); }},
      {"Alive", [](TbcTellvane& V, TOutputs&) { return V.Alive(); }},
      {"RequestDelivery", [](TbcTellvane& V, TOutputs&) { return V.RequestDelivery(); }},
  };
  auto add = [&](TRequest Request) { requests.push_back(std::move(Request)); };
  switch (Driver) {
    case TDriver::UCP: {
      using T = TbcTellvaneUCP;
      add({"Login", [](TbcTellvane& V, TOutputs&) { return As<T>(V).Login("4912345", 1, 1, "secret"); }});
      for (const char* destination : {"0612345678", "06/12"}) {
        add({"SubmitMessage",
             [destination](TbcTellvane& V, TOutputs& Out) {
               return As<T>(V).SubmitMessage(destination, "4967890", u"Hi", et7BitText, "", {}, Out.TimeStamp);
             },
             true});
      }
      break;
    }
    case TDriver::CIMD2: {
      using T = TbcTellvaneCIMD2;
      add({"Login", [](TbcTellvane& V, TOutputs&) { return As<T>(V).Login("user", "secret"); }});
      for (const char* destination : {"123", "1\t3"}) {
        add({"SubmitMessage",
             [destination](TbcTellvane& V, TOutputs& Out) {
               return As<T>(V).SubmitMessage(destination, "456", u"Hi", et7BitText, "", {}, Out.TimeStamp);
             },
             true});
      }
      break;
    }
    case TDriver::SMPP: {
      using T = TbcTellvaneSMPP;
      add({"Login",
           [](TbcTellvane& V, TOutputs&) { return As<T>(V).Login("abc", "", 1, 1, "", bmTransceiver, 0x34); }});
      for (const char* destination : {"123", "123456789012345678901"}) {
        add({"SubmitMessage",
             [destination](TbcTellvane& V, TOutputs& Out) {
               return As<T>(V).SubmitMessage(destination, 1, 1, "456", 1, 1, u"Hi", et7BitText, "", {}, Out.MessageID);
             },
             true});
        add({"SubmitMessageEx",
             [destination](TbcTellvane& V, TOutputs& Out) {
               return As<T>(V).SubmitMessageEx(destination, 1, 1, "456", 1, 1, u"Hi", et7BitText, "", {}, 0, 0,
                                               Out.MessageID);
             },
             true});
      }
      break;
    }
    case TDriver::SEMA: {
      using T = TbcTellvaneSEMA;
      add({"Login", [](TbcTellvane& V, TOutputs&) { return As<T>(V).Login("user", "secret"); }});
      for (uint8_t ton : {1, 8}) {
        add({"SubmitMessage",
             [ton](TbcTellvane& V, TOutputs& Out) {
               return As<T>(V).SubmitMessage("123", "456", ton, 1, u"abc", et7BitText, "", {}, Out.MessageID,
                                             Out.TimeStamp);
             },
             true});
      }
      break;
    }
  }
  return requests;
}

// The requests that submit.
std::vector<TRequest> SubmissionsOf(TDriver Driver) {
  std::vector<TRequest> submissions;
  for (auto& request : RequestsOf(Driver))
    if (request.Submission) submissions.push_back(request);
  return submissions;
}

// A driver logged in to a centre that answers logins, keep-alives and, while
// AnswerSubmissions, submissions.
class ForeignThreads : public ::testing::TestWithParam<TDriver> {
 protected:
  void SetUp() override {
    Centre.SetResponder([this](const Bytes& Frame) -> std::vector<Bytes> {
      if (Rig->Kind(Frame) == TClientFrame::Submit && !AnswerSubmissions) return {};
      if (auto answer = Rig->Answer(Frame)) return {*answer};
      return {};
    });
    Vane().SetKeepAliveInterval(60000);
    Vane().SetResponseTimeOut(2000);
    Vane().OnDisconnected = [this](TObject*, int32_t Reason) { Reasons.push_back(Reason); };
  }

  TbcTellvane& Vane() { return Rig->Vane(); }
  void LogIn() {
    ASSERT_EQ(Vane().Connect("127.0.0.1", Centre.Port()), 0);
    ASSERT_TRUE(Centre.WaitForClient());
    ASSERT_EQ(Rig->LogIn(), rcSuccess);
    while (Centre.NextFrame(0ms)) {
    }  // the session start's frames, answered
  }
  // Calls Request on a thread of its own.
  static int32_t OnAnotherThread(const TRequest& Request, TbcTellvane& Vane, TOutputs& Out) {
    return std::async(std::launch::async, [&] { return Request.Call(Vane, Out); }).get();
  }

  std::unique_ptr<DriverRig> Rig = DriverRig::Make(GetParam());
  FakeCentre Centre{Rig->Framer()};
  std::atomic<bool> AnswerSubmissions{true};
  std::vector<int32_t> Reasons;
};

TEST_P(ForeignThreads, EveryRequestIsRefusedAndSendsNothing) {
  LogIn();
  for (const TRequest& request : RequestsOf(GetParam())) {
    SCOPED_TRACE(request.Name);
    TOutputs out;
    EXPECT_EQ(OnAnotherThread(request, Vane(), out), rcNotAllowed);
    EXPECT_TRUE(out.Untouched()) << "a refused call hands back nothing";
  }
  // Frames keep their order: had a refused call sent anything, it would
  // reach the centre ahead of the owner's submission.
  EXPECT_EQ(Rig->Submit(), rcSuccess) << "the owner's submission";
  const auto next = Centre.NextFrame();
  ASSERT_TRUE(next);
  EXPECT_EQ(Rig->Kind(*next), TClientFrame::Submit);
  EXPECT_EQ(Vane().State(), rsLoggedIn);
}

// Four threads submit all the time while the owner's thread connects, logs
// in, submits and disconnects, session after session: they only ever get
// rcNotAllowed, never a result of the owner's calls, and (under
// ThreadSanitizer) race with nothing.
TEST_P(ForeignThreads, SubmittersOnFourThreadsThroughSessionCycles) {
  constexpr int kSubmitters = 4, kCycles = 5;
  const std::vector<TRequest> submissions = SubmissionsOf(GetParam());
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0}, wrong{0};
  std::latch started(kSubmitters);
  std::vector<std::thread> submitters;
  for (int n = 0; n < kSubmitters; ++n) {
    submitters.emplace_back([&, n] {
      TbcTellvane& vane = Vane();
      started.count_down();
      for (int i = n; !stop; ++i) {
        TOutputs out;
        const int32_t result = submissions[static_cast<size_t>(i) % submissions.size()].Call(vane, out);
        if (result != rcNotAllowed || !out.Untouched()) ++wrong;
        ++calls;
        std::this_thread::yield();
      }
    });
  }
  started.wait();
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    Reasons.clear();
    LogIn();
    EXPECT_EQ(Rig->Submit(), rcSuccess);
    Vane().Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return !Reasons.empty(); }));
    ASSERT_TRUE(Centre.WaitForClientClosed());
  }
  stop = true;
  for (auto& thread : submitters) thread.join();
  EXPECT_GT(calls.load(), kSubmitters);
  EXPECT_EQ(wrong.load(), 0) << "a foreign call got something else than rcNotAllowed, or a result";
}

// A foreign request used to wait for its answer, and the component's
// destruction then released it into a freed component. It waits for
// nothing now, even without a time limit and with a centre that never
// answers, and the component goes while the thread is still there.
TEST_P(ForeignThreads, DestructionWithAForeignThreadPresent) {
  AnswerSubmissions = false;
  Vane().SetResponseTimeOut(-1);
  LogIn();
  std::latch destroyed(1);
  std::promise<int32_t> result;
  std::thread foreign([&] {
    TOutputs out;
    result.set_value(SubmissionsOf(GetParam()).front().Call(Vane(), out));
    destroyed.wait();
  });
  auto refused = result.get_future();
  ASSERT_EQ(refused.wait_for(5s), std::future_status::ready) << "the foreign request waits";
  EXPECT_EQ(refused.get(), rcNotAllowed);
  Rig->DestroyVane();
  destroyed.count_down();
  foreign.join();
  PumpFor(20ms);
  EXPECT_TRUE(Reasons.empty()) << "destruction reports nothing";
  while (auto frame = Centre.NextFrame(0ms)) EXPECT_NE(Rig->Kind(*frame), TClientFrame::Submit);
}

std::string DriverName(const ::testing::TestParamInfo<TDriver>& Info) { return DriverRig::Make(Info.param)->Name(); }

INSTANTIATE_TEST_SUITE_P(EveryDriver, ForeignThreads, ::testing::ValuesIn(kDrivers), DriverName);

}  // namespace
