// The thread contract written at the top of bcTellvane.h, as builds with
// TLVN_CHECK_CONTRACT enforce it: a call that belongs to the owner's thread
// from another thread, and a driver whose destructor leaves its session
// running, stop the program with a message saying which.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

#include "TestProtocol.h"

namespace {

#ifndef TLVN_CHECK_CONTRACT
constexpr bool kChecked = false;
#else
constexpr bool kChecked = true;
#endif

// A driver with the fault under test: its destructor does not call Shutdown().
class TForgetfulVane : public TbcTellvane {
 public:
  TForgetfulVane() : TbcTellvane(nullptr, MessageClassOf<TTestMessage>(), "test") {}
};

class ContractDeathTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!kChecked) GTEST_SKIP() << "the library is built without TLVN_CHECK_CONTRACT";
    // The statement runs in a fresh process: the parent has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

struct TOwnersCall {
  const char* Operation;
  std::function<void(TTestVane&)> Call;
};

const TOwnersCall kOwnersCalls[] = {
    {"Connect", [](TTestVane& Vane) { Vane.Connect("127.0.0.1", 9); }},
    {"Disconnect", [](TTestVane& Vane) { Vane.Disconnect(); }},
    {"SetKeepAlive", [](TTestVane& Vane) { Vane.SetKeepAlive(false); }},
    {"InitializeSession", [](TTestVane& Vane) { Vane.InitializeSession(); }},
};

TEST_F(ContractDeathTest, OwnersCallsFromAnotherThreadStop) {
  // Not a structured binding: clang 14 cannot capture one in a lambda.
  for (const TOwnersCall& owners : kOwnersCalls) {
    SCOPED_TRACE(owners.Operation);
    TTestVane vane;
    EXPECT_DEATH(std::thread([&] { owners.Call(vane); }).join(), std::string(owners.Operation) + " called on a thread");
  }
}

TEST_F(ContractDeathTest, DriverThatLeavesItsSessionRunningStops) {
  EXPECT_DEATH(
      {
        FakeCentre centre(TestFrameLength);
        auto vane = std::make_unique<TForgetfulVane>();
        vane->SetKeepAlive(false);
        vane->Connect("127.0.0.1", centre.Port());
        vane->InitializeSession();
        vane.reset();
      },
      "destructor did not call Shutdown");
}

}  // namespace

namespace {

// A request from a foreign thread is refused in every build; a checked build
// says so on stderr, once per component however often it is tried.
TEST(ForeignRequests, ACheckedBuildSaysSoOnceOnStderr) {
  TTestVane vane;
  testing::internal::CaptureStderr();
  std::thread([&] {
    EXPECT_EQ(vane.SubmitMessage("a"), rcNotAllowed);
    EXPECT_EQ(vane.Login(), rcNotAllowed);
  }).join();
  const std::string said = testing::internal::GetCapturedStderr();
  if (kChecked) {
    EXPECT_NE(said.find("tellvane: SubmitMessage refused with -2"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  } else {
    EXPECT_EQ(said, "");
  }
}

}  // namespace
