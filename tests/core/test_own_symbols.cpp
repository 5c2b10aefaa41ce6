// A program's own functions that happen to carry the names and signatures of
// the library's (Now, PostMessage, DefWindowProc, WSAGetLastError) change
// nothing inside the library: its calls to its own functions stay its own.
// The stand-ins below answer wrongly and count their calls; the library must
// make none of them.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <vector>

#include "Delivered.h"
#include "Pump.h"
#include "UcpCentre.h"
#include "bcTellvaneUCP.h"

namespace {

std::atomic<int> gNowCalls{0}, gPostCalls{0}, gDefWindowProcCalls{0}, gLastErrorCalls{0};

constexpr TDateTime kWrongTime = 1.0;  // 1899-12-31
constexpr LRESULT kWrongResult = 0x5EED;
constexpr int32_t kWrongError = 4242;

}  // namespace

TDateTime Now() {
  ++gNowCalls;
  return kWrongTime;
}

bool PostMessage(HWND, uint32_t, WPARAM, LPARAM, TMessageDiscard) {
  ++gPostCalls;
  return false;  // a posting library would lose every event
}

LRESULT DefWindowProc(HWND, uint32_t, WPARAM, LPARAM) {
  ++gDefWindowProcCalls;
  return kWrongResult;
}

int32_t WSAGetLastError() {
  ++gLastErrorCalls;
  return kWrongError;
}

namespace {

using namespace std::chrono_literals;

// The local time now, to the second, read without the library's clock.
TDateTime LocalSecondNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  TDateTime result = 0;
  EXPECT_TRUE(TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec, 0, result));
  return result;
}

class OwnSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    gNowCalls = gPostCalls = gDefWindowProcCalls = gLastErrorCalls = 0;
    // The program itself does reach its own functions.
    ASSERT_EQ(WSAGetLastError(), kWrongError);
    gLastErrorCalls = 0;
  }
  void TearDown() override {
    EXPECT_EQ(gNowCalls.load(), 0);
    EXPECT_EQ(gPostCalls.load(), 0);
    EXPECT_EQ(gDefWindowProcCalls.load(), 0);
    EXPECT_EQ(gLastErrorCalls.load(), 0);
  }
};

// Operation 01 carries no time stamp: the library stamps it with its clock,
// and posts it and the end of the session to this thread.
TEST_F(OwnSymbols, AReceivedMessageIsStampedAndPostedByTheLibrary) {
  FakeCentre centre(UcpFrameLength);
  TbcTellvaneUCP vane;
  vane.SetKeepAlive(false);
  std::vector<Delivered> messages;
  CollectMessages(vane, messages);
  std::vector<int32_t> reasons;
  vane.OnDisconnected = [&](TObject*, int32_t Reason) { reasons.push_back(Reason); };
  ASSERT_EQ(vane.Connect("127.0.0.1", centre.Port()), 0);
  ASSERT_TRUE(centre.WaitForClient());
  ASSERT_EQ(vane.InitializeSession("4912345", 1, 1, "", false), 0);

  const TDateTime before = LocalSecondNow();
  centre.Send(UcpFrame(8, 'O', 1, {"4912345", "4967890", "", "3", "4869"}));
  ASSERT_TRUE(PumpUntil([&] { return messages.size() == 1; })) << "the delivery never reached this thread";
  const TDateTime after = LocalSecondNow() + 1.0 / 86400;
  EXPECT_EQ(messages[0].Text, u"Hi");
  EXPECT_GE(messages[0].TimeStamp, before);
  EXPECT_LE(messages[0].TimeStamp, after);
  auto ack = centre.NextFrame();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ParseUcpFrame(*ack).value_or(UcpParsed{}).OR, 'R');

  centre.CloseClient();
  ASSERT_TRUE(PumpUntil([&] { return !reasons.empty(); })) << "the end of the session never reached this thread";
  EXPECT_EQ(reasons, std::vector<int32_t>{drClosed});
}

TEST_F(OwnSymbols, AFailedConnectReturnsTheLibrarysSocketError) {
  const uint16_t port = [] {
    FakeCentre closed(UcpFrameLength);
    return closed.Port();
  }();  // nothing listens there any more
  TbcTellvaneUCP vane;
  EXPECT_EQ(vane.Connect("127.0.0.1", port), WSAECONNREFUSED);
  EXPECT_EQ(vane.State(), rsNotConnected);
}

TEST_F(OwnSymbols, TheWindowProcedureFallsBackOnTheLibrarysDefault) {
  TbcTellvaneUCP vane;
  TMessage message{WM_USER + 77, 1, 2, 0};
  vane.WndProc(message);
  EXPECT_EQ(message.Result, 0);
}

}  // namespace
