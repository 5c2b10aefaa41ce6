// The fixture of a driver's session tests: the driver against a fake centre
// on loopback that answers from a script, the conversation logged both ways
// (for a dissector), the disconnection reports collected, and the steps every
// session test takes: connect, take the client's next frame, expect one
// report, settle.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "AnswerScript.h"
#include "FakeCentre.h"
#include "Pcap.h"
#include "Pump.h"
#include "bcTellvane.h"

template <class Driver, class Key, class Request = Bytes>
class SessionFixture : public ::testing::Test {
 public:
  using Script = AnswerScript<Key, Request>;
  // How the centre reads a frame of the client's: the key its answer is
  // scripted under and the request the answer is given; nothing for a frame
  // it leaves unanswered.
  using Reader = std::function<std::optional<std::pair<Key, Request>>(const Bytes& Frame)>;

 protected:
  SessionFixture(FakeCentre::Framer Framer, Reader Read) : FRead(std::move(Read)), Centre(std::move(Framer)) {}

  void SetUp() override {
    Centre.SetResponder([this](const Bytes& Frame) { return AnswerFrame(Frame); });
    Vane->SetResponseTimeOut(500);
    Vane->SetKeepAliveInterval(60000);
    Vane->OnDisconnected = [this](TObject*, int32_t Reason) { Reasons.push_back(Reason); };
  }
  // The component ends its session while what a test's fixture added, which
  // its handlers and the centre's answers may use, still stands.
  void TearDown() override { Vane.reset(); }

  void Connect() {
    ASSERT_EQ(Vane->Connect("127.0.0.1", Centre.Port()), 0);
    ASSERT_TRUE(Centre.WaitForClient());
  }

  // The next frame the client sent; empty, and a failure, when none came.
  Bytes Next(std::chrono::milliseconds TimeOut = std::chrono::seconds(2)) {
    auto frame = Centre.NextFrame(TimeOut);
    EXPECT_TRUE(frame) << "no frame from the client";
    return frame.value_or(Bytes{});
  }

  // Sends a frame of the centre's own and keeps it for the capture.
  void Push(const Bytes& Frame) {
    LogFrame(false, Frame);
    Centre.Send(Frame);
  }

  bool WaitForDisconnection() {
    return PumpUntil([&] { return !Reasons.empty(); });
  }
  // Pumps a little longer after the report, so that a second one would show.
  void ExpectOneReport(int32_t Reason) {
    ASSERT_TRUE(WaitForDisconnection());
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Reasons, std::vector<int32_t>{Reason});
    EXPECT_EQ(Vane->State(), rsNotConnected);
  }

  // A round trip behind what the centre has sent so far: once the request
  // that Ask sends (scripted under Expected) is answered, the receive thread
  // has handed every earlier frame to this thread, and pumping dispatches
  // them. Whatever the driver answers to them reaches the centre before that
  // request.
  void Settle(const std::function<int32_t()>& Ask, const Key& Expected) {
    ASSERT_EQ(Ask(), 0);
    const auto request = FRead(Next());
    EXPECT_TRUE(request.has_value() && request->first == Expected) << "not the request that settles";
    MessageQueue::ProcessMessages();
  }

  // Every frame that crossed so far, both ways, in order.
  std::vector<LoggedFrame> Conversation() {
    std::lock_guard lock(FLock);
    return FConversation;
  }

  // Declared ahead of the centre and the component, whose threads use them.
  std::vector<int32_t> Reasons;
  Script Answers;

 private:
  Reader FRead;
  std::mutex FLock;
  std::vector<LoggedFrame> FConversation;

 protected:
  FakeCentre Centre;
  std::unique_ptr<Driver> Vane = std::make_unique<Driver>();

 private:
  void LogFrame(bool FromClient, const Bytes& Frame) {
    std::lock_guard lock(FLock);
    FConversation.push_back({FromClient, Frame});
  }
  // Runs on the centre's thread.
  std::vector<Bytes> AnswerFrame(const Bytes& Frame) {
    LogFrame(true, Frame);
    auto request = FRead(Frame);
    if (!request) return {};
    auto frames = Answers.Reply(request->first, request->second);
    for (const auto& f : frames) LogFrame(false, f);
    return frames;
  }
};
