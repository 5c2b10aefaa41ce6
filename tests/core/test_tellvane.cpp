// The connection component against a fake centre on loopback: states, waits,
// dispatch, keep-alive, hand-over to the owner's thread and the end of a
// session.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "SessionFixture.h"
#include "TestProtocol.h"

using namespace std::chrono_literals;

namespace {

// What the centre answers, by the kind of the client's frame.
using Script = AnswerScript<uint8_t>;
// A client frame's kind is its byte at index 2, or 0 when the frame has no such byte. A value is
// always returned, so every frame has a kind.
std::optional<std::pair<uint8_t, Bytes>> ReadKind(const Bytes& Frame) {
  return std::pair{Frame.size() > 2 ? Frame[2] : uint8_t{0}, Frame};
}

// The frame is captured by value, so the same bytes answer every matching request.
Script::Answer Reply(Bytes Frame) {
  return [Frame](const Bytes&) { return std::vector<Bytes>{Frame}; };
}

// The fixture gives each test a fake centre, a component, and an answer script keyed by frame
// kind.
class SessionTest : public SessionFixture<TTestVane, uint8_t> {
 protected:
  SessionTest() : SessionFixture(TestFrameLength, ReadKind) {}

  // By default login, submission and keep-alive are all accepted with result 0, and a submission's
  // response carries stamp 42. Tests override entries before the matching request goes out.
  void SetUp() override {
    SessionFixture::SetUp();
    Answers.On(tkLogin, Reply(TestResponse(mtLoginRsp, 0)));
    Answers.On(tkSubmit, Reply(TestResponse(mtSubmitRsp, 0, 42)));
    Answers.On(tkAlive, Reply(TestResponse(mtAliveRsp, 0)));
    Vane->OnDisconnected = [this](TObject* Sender, int32_t Reason) {
      EXPECT_EQ(Sender, Vane.get());
      Reasons.push_back(Reason);
      Events.push_back("disconnected " + std::to_string(Reason));
      // The state is saved inside the handler to check that it changes only after the handler has
      // run.
      StateInHandler = Vane->State();
    };
    Vane->OnMessageReceived = [this](TObject*, const std::string& Text) { Events.push_back("message " + Text); };
  }

  void Connect() {
    SessionFixture::Connect();
    ASSERT_EQ(Vane->State(), rsConnected);
  }
  void LogIn() {
    Connect();
    // The login frame is taken off the centre's queue so that later NextKind calls see what
    // follows it.
    ASSERT_EQ(Vane->InitializeSession(), 0);
    ASSERT_EQ(Vane->State(), rsLoggedIn);
    ASSERT_EQ(NextKind(), tkLogin);
  }
  int NextKind(std::chrono::milliseconds TimeOut = 2s) {
    auto frame = Centre.NextFrame(TimeOut);
    // It gives -1 on a time-out or a short frame, so a comparison with a kind fails rather than
    // reading out of range.
    return frame && frame->size() > 2 ? (*frame)[2] : -1;
  }
  // Lets the keep-alive thread send one keep-alive and no other; true once
  // it has reached the centre (and waits, when the centre does not answer).
  bool KeepAliveWaits() {
    // A 10 ms interval starts a keep-alive at once. The interval goes back to 60000 ms once the
    // keep-alive has arrived, so no second one follows within the test.
    Vane->SetKeepAliveInterval(10);
    const bool sent = NextKind() == tkAlive;
    Vane->SetKeepAliveInterval(60000);
    return sent;
  }

  std::vector<std::string> Events;
  TVaneState StateInHandler = rsNotConnected;
};

// ---------------------------------------------------------------------------
// States

TEST_F(SessionTest, PropertiesStartWithTheirDefaults) {
  TTestVane vane;
  EXPECT_TRUE(vane.KeepAlive());
  EXPECT_EQ(vane.KeepAliveInterval(), 10000);
  EXPECT_EQ(vane.ResponseTimeOut(), 10000);
  EXPECT_EQ(vane.State(), rsNotConnected);
  EXPECT_EQ(vane.ProtocolName(), "test");
}

// The refused connect leaves the first connection alone: the state is unchanged and the centre
// accepted only one client.
TEST_F(SessionTest, SecondConnectIsRefused) {
  Connect();
  EXPECT_EQ(Vane->Connect("127.0.0.1", Centre.Port()), rcNotAllowed);
  EXPECT_EQ(Vane->State(), rsConnected);
  EXPECT_EQ(Centre.ClientsAccepted(), 1u);
}

// Two Disconnect calls give a single report. Until the pump has handled that report, Connect is
// still refused.
TEST_F(SessionTest, DisconnectWhileConnectedReportsOnceAndAllowsAnewAfterwards) {
  Connect();
  Vane->Disconnect();
  Vane->Disconnect();
  EXPECT_EQ(Vane->Connect("127.0.0.1", Centre.Port()), rcNotAllowed) << "not before the report is handled";
  EXPECT_EQ(Vane->InitializeSession(), rcNotAllowed) << "the connection is gone";
  ExpectOneReport(drClosed);
  EXPECT_EQ(StateInHandler, rsConnected) << "the state changes after the handler";
  EXPECT_EQ(Vane->Connect("127.0.0.1", Centre.Port()), 0);
}

// inner starts at 1 so that PumpUntil can tell when the handler has run. Even inside the handler a
// new connection is refused.
TEST_F(SessionTest, ConnectInsideTheDisconnectionHandlerIsRefused) {
  Connect();
  int32_t inner = 1;
  Vane->OnDisconnected = [&](TObject*, int32_t) { inner = Vane->Connect("127.0.0.1", Centre.Port()); };
  Vane->Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return inner != 1; }));
  EXPECT_EQ(inner, rcNotAllowed);
  EXPECT_EQ(Vane->State(), rsNotConnected);
}

// Nothing is queued for the owner's thread, not only nothing reported.
TEST_F(SessionTest, DisconnectWhenNotConnectedReportsNothing) {
  Vane->Disconnect();
  PumpFor(50ms);
  EXPECT_TRUE(Reasons.empty());
  EXPECT_EQ(MessageQueue::PendingCount(), 0);
}

// The port comes from a centre destroyed at the end of the lambda, so the connect is refused. A
// host under .invalid does not resolve. Neither failure stops a later connect.
TEST_F(SessionTest, FailedConnectReturnsTheSocketError) {
  const uint16_t port = [] {
    FakeCentre closed(TestFrameLength);
    return closed.Port();
  }();  // nothing listens there any more
  EXPECT_EQ(Vane->Connect("127.0.0.1", port), WSAECONNREFUSED);
  EXPECT_EQ(Vane->State(), rsNotConnected);
  EXPECT_EQ(Vane->Connect("no-such-host.invalid", 80), WSAHOST_NOT_FOUND);
  EXPECT_EQ(Vane->Connect("127.0.0.1", Centre.Port()), 0) << "a failed connect can be retried";
}

// A machine without IPv6 loopback cannot open the centre, and the test is skipped.
TEST_F(SessionTest, ConnectsOverIPv6) {
  std::unique_ptr<FakeCentre> centre;
  try {
    centre = std::make_unique<FakeCentre>(TestFrameLength, "::1");
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  EXPECT_EQ(Vane->ConnectEx("::1", 0, "::1", centre->Port()), 0);
  EXPECT_TRUE(centre->WaitForClient());
}

TEST_F(SessionTest, InitializeSessionNeedsAConnection) {
  // Without a connection the request is refused, and the state does not move.
  EXPECT_EQ(Vane->InternalInitializeSession(), rcNotAllowed);
  EXPECT_EQ(Vane->State(), rsNotConnected);
}

// A submission is refused both when only connected and when initialized without a login, and the
// centre receives no frame either time.
TEST_F(SessionTest, SubmitOutsideLoggedInSendsNothing) {
  Connect();
  EXPECT_EQ(Vane->SubmitMessage("x"), rcNotAllowed);
  ASSERT_EQ(Vane->InternalInitializeSession(), 0);
  EXPECT_EQ(Vane->State(), rsInitialized);
  EXPECT_EQ(Vane->SubmitMessage("x"), rcNotAllowed);
  EXPECT_TRUE(Centre.NoFrameWithin(100ms));
}

// The login result 7 is passed back, and the session stays initialized, so Login can be retried
// alone.
TEST_F(SessionTest, FailedLoginStaysInitialized) {
  Answers.On(tkLogin, Reply(TestResponse(mtLoginRsp, 7)));
  Connect();
  EXPECT_EQ(Vane->InitializeSession(), 7);
  EXPECT_EQ(Vane->State(), rsInitialized);
  Answers.On(tkLogin, Reply(TestResponse(mtLoginRsp, 0)));
  EXPECT_EQ(Vane->Login(), 0);
}

// TBareVane uses the base message class, whose encoders throw. Each operation therefore fails
// before writing, and the centre sees nothing.
TEST_F(SessionTest, AbstractOperationsRaiseBeforeAnythingIsSent) {
  struct TBareVane : TbcTellvane {
    TBareVane() : TbcTellvane(nullptr, MessageClassOf<TbcSMSCMessage>(), "bare") {}
  } bare;
  ASSERT_EQ(bare.Connect("127.0.0.1", Centre.Port()), 0);
  EXPECT_THROW(bare.Login(), EAbstractError);
  EXPECT_THROW(bare.SubmitMessage(), EAbstractError);
  EXPECT_THROW(bare.RequestDelivery(), EAbstractError);
  EXPECT_THROW(bare.Alive(), EAbstractError);
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
}

// ---------------------------------------------------------------------------
// Requests and responses

TEST_F(SessionTest, SubmitReturnsTheResultAndFieldsOfItsResponse) {
  // The result and the stamp both come from the response: first 0 and 42, then 1234 and 43 once
  // the script changes.
  LogIn();
  uint32_t stamp = 0;
  EXPECT_EQ(Vane->SubmitMessage("hi", &stamp), 0);
  EXPECT_EQ(stamp, 42u);
  auto frame = Centre.NextFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, TestFrame(tkSubmit, ToBytes("hi")));
  Answers.On(tkSubmit, Reply(TestResponse(mtSubmitRsp, 1234, 43)));
  EXPECT_EQ(Vane->SubmitMessage("again", &stamp), 1234);
  EXPECT_EQ(stamp, 43u);
}

// The stamp is cleared before the call that times out; it comes back as 42, the value decoded from
// the earlier response.
TEST_F(SessionTest, NoResponseTimesOutWithMinusOneAndKeepsTheLastFields) {
  LogIn();
  uint32_t stamp = 0;
  ASSERT_EQ(Vane->SubmitMessage("a", &stamp), 0);
  Answers.Silent(tkSubmit);
  Vane->SetResponseTimeOut(100);
  stamp = 0;
  EXPECT_EQ(Vane->SubmitMessage("b", &stamp), rcNoResponse);
  EXPECT_EQ(stamp, 42u) << "the fields of the last response decoded";
  EXPECT_EQ(Vane->State(), rsLoggedIn);
}

// A negative time-out sets no limit, so only an answer or the loss of the connection ends the
// wait.
TEST_F(SessionTest, NegativeTimeOutWaitsForTheResponseOrTheEndOfTheSession) {
  constexpr auto kLate = 300ms;
  LogIn();
  Vane->SetResponseTimeOut(-1);
  // The waits below end only by an answer or the end of the session: the
  // answer comes late, and the session ends under the second.
  Answers.On(tkSubmit, [&](const Bytes&) {
    std::this_thread::sleep_for(kLate);  // the lateness under test
    return std::vector<Bytes>{TestResponse(mtSubmitRsp, 7, 44)};
  });
  uint32_t stamp = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Vane->SubmitMessage("a", &stamp), 7);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kLate) << "no time limit";
  EXPECT_EQ(stamp, 44u);

  // Closing the connection from inside the answer is what releases the second wait, with
  // rcNoResponse and one drClosed report.
  Answers.On(tkSubmit, [this](const Bytes&) {
    Centre.CloseClient();
    return std::vector<Bytes>{};
  });
  EXPECT_EQ(Vane->SubmitMessage("b"), rcNoResponse);
  ExpectOneReport(drClosed);
}

TEST_F(SessionTest, ResponseAfterItsTimeOutDoesNotReleaseALaterRequest) {
  LogIn();
  Answers.Silent(tkSubmit);
  Vane->SetResponseTimeOut(100);
  EXPECT_EQ(Vane->SubmitMessage("a"), rcNoResponse);
  ASSERT_EQ(NextKind(), tkSubmit);
  // The answer to "a" arrives after its wait ended; the delivery behind it
  // shows when both have been read.
  Centre.Send(TestResponse(mtSubmitRsp, 5));
  // The marker delivery is dispatched only after the stale answer ahead of it has been read. Once
  // Events is non-empty, that answer is therefore consumed before "b" is sent.
  Centre.Send(TestDelivery(mtDeliver, "marker"));
  ASSERT_TRUE(PumpUntil([&] { return !Events.empty(); }));
  // The stale answer came while nothing waited, so it cannot release "b";
  // its own answer does.
  Vane->SetResponseTimeOut(2000);
  Answers.On(tkSubmit, Reply(TestResponse(mtSubmitRsp, 6)));
  EXPECT_EQ(Vane->SubmitMessage("b"), 6);
}

// The keep-alive waits unanswered while the submission is answered with a negative
// acknowledgement. That one frame releases both waits with rcNegativeAck.
TEST_F(SessionTest, NegativeAcknowledgementReleasesBothWaits) {
  Answers.Silent(tkAlive);
  LogIn();
  Vane->SetResponseTimeOut(3000);
  ASSERT_TRUE(KeepAliveWaits());
  Answers.On(tkSubmit, Reply(TestResponse(mtNack, 0)));
  EXPECT_EQ(Vane->SubmitMessage("x"), rcNegativeAck);
  EXPECT_EQ(Vane->AliveResults.Next(), rcNegativeAck) << "the keep-alive";
  EXPECT_EQ(Vane->State(), rsLoggedIn) << "a negative acknowledgement keeps the session";
}

// A keep-alive response given to the submission releases the waiting keep-alive with 0. The
// submission itself runs out its 300 ms.
TEST_F(SessionTest, KeepAliveResponseReleasesOnlyTheKeepAlive) {
  Answers.Silent(tkAlive);
  LogIn();
  Vane->SetResponseTimeOut(300);
  ASSERT_TRUE(KeepAliveWaits());
  Answers.On(tkSubmit, [](const Bytes&) { return std::vector<Bytes>{TestResponse(mtAliveRsp, 0)}; });
  EXPECT_EQ(Vane->SubmitMessage("x"), rcNoResponse);
  EXPECT_EQ(Vane->AliveResults.Next(), 0) << "the keep-alive";
}

// Closing releases the wait long before its 60 s, and a later request in the lost session fails
// without waiting.
TEST_F(SessionTest, ConnectionLostDuringAWaitReturnsAtOnce) {
  LogIn();
  Answers.On(tkSubmit, [this](const Bytes&) {
    Centre.CloseClient();
    return std::vector<Bytes>{};
  });
  Vane->SetResponseTimeOut(60000);  // the wait must not run to its end
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Vane->SubmitMessage("x"), rcNoResponse);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(Vane->SubmitMessage("y"), rcNoResponse) << "a request in a lost session does not wait";
  ExpectOneReport(drClosed);
}

// A protocol that numbers its keep-alives: the request carries its number,
// the response's stamp names the request it answers.
class TNumberedMessage : public TTestMessage {
 public:
  // The counter is per message object and is incremented before encoding, so the first keep-alive
  // carries 1 at index 3.
  uint8_t Sequence = 0;
  void EncodeAliveMsg() override { Data = TestFrame(tkAlive, {++Sequence}); }
  // Frames with no byte at index 3 give 0.
  uint32_t RequestId() const override { return Data.size() > 3 ? Data[3] : 0; }
  // Every other response type matches any request. A keep-alive response matches only when the
  // long word read from index 7 equals the request's number, and a request numbered 0 is never
  // matched.
  bool Answers(uint32_t Id) const override {
    if (GetMessageType() != mtAliveRsp) return true;
    int pos = 7;
    return Id != 0 && GetLongWord(pos) == Id;
  }
};

TEST(NumberedResponses, EachAnswerReleasesItsOwnRequestInAnyOrder) {
  FakeCentre centre(TestFrameLength);
  std::mutex lock;
  std::vector<uint8_t> numbers;
  // Two keep-alives wait at once; the centre answers the later one first.
  centre.SetResponder([&](const Bytes& Frame) -> std::vector<Bytes> {
    if (Frame[2] == tkLogin) return {TestResponse(mtLoginRsp, 0)};
    std::lock_guard guard(lock);
    numbers.push_back(Frame[3]);
    if (numbers.size() < 2) return {};
    return {TestResponse(mtAliveRsp, 20, numbers[1]), TestResponse(mtAliveRsp, 10, numbers[0])};
  });
  TTestVane vane(nullptr, MessageClassOf<TNumberedMessage>());
  vane.SetKeepAliveInterval(60000);
  vane.SetResponseTimeOut(5000);
  ASSERT_EQ(vane.Connect("127.0.0.1", centre.Port()), 0);
  ASSERT_EQ(vane.InitializeSession(), 0);
  // The owner's keep-alive and the keep-alive thread's, which follows once
  // the owner's has gone out, or goes first.
  vane.SetKeepAliveInterval(10);
  // The owner's keep-alive runs alongside the one the 10 ms interval starts on the keep-alive
  // thread.
  const int32_t mine = vane.Alive();
  vane.SetKeepAliveInterval(60000);
  const auto first = vane.AliveResults.Next(), second = vane.AliveResults.Next();
  ASSERT_TRUE(first && second);
  // Whichever went out first got 10, the other 20: each its own answer.
  EXPECT_EQ(std::set<int32_t>({*first, *second}), std::set<int32_t>({10, 20}));
  EXPECT_TRUE(mine == *first || mine == *second);
}

// ---------------------------------------------------------------------------
// Received traffic

TEST_F(SessionTest, DeliveriesReachTheOwnersThreadAndAreAcknowledged) {
  LogIn();
  const auto owner = std::this_thread::get_id();
  Vane->OnMessageReceived = [&](TObject*, const std::string& Text) {
    EXPECT_EQ(std::this_thread::get_id(), owner);
    Events.push_back("message " + Text);
  };
  std::vector<std::string> reports;
  Vane->OnStatusReportReceived = [&](TObject*, const std::string& Text) { reports.push_back(Text); };
  Centre.Send(TestDelivery(mtDeliver, "m1"));
  Centre.Send(TestDelivery(mtStatusReport, "r1"));
  ASSERT_TRUE(PumpUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(Events, std::vector<std::string>{"message m1"});
  EXPECT_EQ(reports, std::vector<std::string>{"r1"});
  EXPECT_EQ(Centre.NextFrame(), TestFrame(tkAck, ToBytes("m1")));
  EXPECT_EQ(Centre.NextFrame(), TestFrame(tkAck, ToBytes("r1")));
}

// Neither handler is assigned here, since OnStatusReportReceived never was. Neither frame is
// acknowledged.
TEST_F(SessionTest, UnassignedHandlerMeansNoAcknowledgement) {
  LogIn();
  Vane->OnMessageReceived = nullptr;
  Centre.Send(TestDelivery(mtDeliver, "m1"));
  Centre.Send(TestDelivery(mtStatusReport, "r1"));
  PumpFor(100ms);
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
}

// An unknown type, an incoming keep-alive, a logout response and the unrecognised kind 0xEE all go
// unanswered, and the session still serves a submission.
TEST_F(SessionTest, UnknownKeepAliveAndLogoutFramesAreDroppedUnanswered) {
  LogIn();
  for (auto type : {mtUnknown, mtAlive, mtLogoutRsp}) Centre.Send(TestResponse(type, 0));
  Centre.Send(TestFrame(0xEE));
  PumpFor(100ms);
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
  EXPECT_EQ(Vane->SubmitMessage("still here"), 0);
}

// m1 and m2 arrive before the submission's response but are dispatched only after SubmitMessage
// returns, and m3 still comes before the report of the end.
TEST_F(SessionTest, MessageDuringAWaitArrivesAfterTheCallInOrderAndBeforeTheEnd) {
  LogIn();
  Answers.On(tkSubmit, [](const Bytes&) {
    return std::vector<Bytes>{TestDelivery(mtDeliver, "m1"), TestDelivery(mtDeliver, "m2"),
                              TestResponse(mtSubmitRsp, 0)};
  });
  EXPECT_EQ(Vane->SubmitMessage("x"), 0);
  Events.push_back("submitted");
  Centre.Send(TestDelivery(mtDeliver, "m3"));
  // Let m3 be taken before the centre closes, then close.
  ASSERT_EQ(NextKind(), tkSubmit);
  Centre.CloseClient();
  ASSERT_TRUE(WaitForDisconnection());
  EXPECT_EQ(Events,
            (std::vector<std::string>{"submitted", "message m1", "message m2", "message m3", "disconnected 0"}));
}

// A frame split over many sends and three frames joined in one send are all taken, in order.
TEST_F(SessionTest, TrickledAndBackToBackFramesAreAllTaken) {
  LogIn();
  Centre.Trickle(TestDelivery(mtDeliver, "slow"));
  Bytes burst;
  for (const char* text : {"a", "b", "c"}) {
    Bytes frame = TestDelivery(mtDeliver, text);
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  Centre.Send(burst);
  ASSERT_TRUE(PumpUntil([&] { return Events.size() == 4; }));
  EXPECT_EQ(Events, (std::vector<std::string>{"message slow", "message a", "message b", "message c"}));
}

// ProcessMessages stops at the throwing handler after one dispatch. The message behind it is
// dispatched by a later pump, and only that one is acknowledged.
TEST_F(SessionTest, HandlerExceptionPropagatesToThePumpAndTheQueueStaysIntact) {
  LogIn();
  int calls = 0;
  Vane->OnMessageReceived = [&](TObject*, const std::string& Text) {
    ++calls;
    if (Text == "bad") throw std::runtime_error("handler failed");
    Events.push_back(Text);
  };
  Centre.Send(TestDelivery(mtDeliver, "bad"));
  Centre.Send(TestDelivery(mtDeliver, "good"));
  // Both are queued before anything is dispatched.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Dispatching before both are queued would let "good" go first and spoil the count.
  while (MessageQueue::PendingCount() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);  // polling the queue's length
  ASSERT_EQ(MessageQueue::PendingCount(), 2);
  bool thrown = false;
  try {
    MessageQueue::ProcessMessages();
  } catch (const std::runtime_error&) {
    thrown = true;
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(MessageQueue::PendingCount(), 1) << "the message behind stays queued";
  EXPECT_TRUE(thrown);
  ASSERT_TRUE(PumpUntil([&] { return !Events.empty(); }));
  EXPECT_EQ(Events, std::vector<std::string>{"good"});
  EXPECT_EQ(Centre.NextFrame(), TestFrame(tkAck, ToBytes("good"))) << "the failed one is not acknowledged";
}

// A driver's decoder that fails on the receive thread, here on a keep-alive
// response that no request awaits.
class TFailingDecoderMessage : public TTestMessage {
 public:
  void DecodeAliveRspMsg() override { throw std::runtime_error("cannot decode"); }
};

// The fixture's component is replaced, so the handlers are attached again before logging in.
TEST_F(SessionTest, AFrameWhoseDecoderThrowsIsCountedAndTheSessionGoesOn) {
  Vane = std::make_unique<TTestVane>(nullptr, MessageClassOf<TFailingDecoderMessage>());
  Vane->OnDisconnected = [this](TObject*, int32_t Reason) { Reasons.push_back(Reason); };
  Vane->OnMessageReceived = [this](TObject*, const std::string& Text) { Events.push_back("message " + Text); };
  LogIn();
  EXPECT_EQ(Vane->DroppedFrames(), 0u);
  // The frame whose decoder throws is counted as dropped, and neither the session nor the delivery
  // behind it is affected.
  Centre.Send(TestResponse(mtAliveRsp, 0));
  Centre.Send(TestDelivery(mtDeliver, "after"));
  ASSERT_TRUE(PumpUntil([&] { return !Events.empty(); }));
  EXPECT_EQ(Events, std::vector<std::string>{"message after"});
  EXPECT_EQ(Vane->DroppedFrames(), 1u) << "counted before the frame behind it was taken";
  EXPECT_EQ(Vane->State(), rsLoggedIn);
  EXPECT_EQ(Vane->SubmitMessage("still served"), 0);
  EXPECT_TRUE(Reasons.empty());
}

// Destroying the component removes its queued message, so a later pump dispatches nothing.
TEST_F(SessionTest, QueuedMessagesAreFreedWhenTheComponentGoes) {
  LogIn();
  Centre.Send(TestDelivery(mtDeliver, "never dispatched"));
  ASSERT_TRUE(MessageQueue::WaitMessage(2000));
  Vane.reset();
  EXPECT_EQ(MessageQueue::PendingCount(), 0);
  MessageQueue::ProcessMessages();
  EXPECT_TRUE(Events.empty());
}

// ---------------------------------------------------------------------------
// Keep-alive

TEST_F(SessionTest, KeepAliveGoesOutOnlyAfterAnIdleInterval) {
  // A 300 ms interval against a submission every 30 ms or so shows that outgoing traffic restarts
  // the interval.
  Vane->SetKeepAliveInterval(300);
  LogIn();
  // Outgoing traffic ten times as often as the interval: no keep-alive (it
  // would show among the submissions).
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Vane->SubmitMessage("busy"), 0);
    ASSERT_EQ(NextKind(), tkSubmit);
    std::this_thread::sleep_for(30ms);  // pacing the traffic under test
  }
  // Incoming traffic only, unacknowledged so that nothing else goes out:
  // keep-alives still go out, one an interval.
  Vane->OnMessageReceived = nullptr;
  std::atomic<bool> stop{false};
  std::thread incoming([&] {
    while (!stop) {
      Centre.Send(TestDelivery(mtDeliver, "in"));
      std::this_thread::sleep_for(20ms);  // pacing the traffic under test
    }
  });
  EXPECT_EQ(NextKind(), tkAlive);
  EXPECT_EQ(NextKind(), tkAlive);
  stop = true;
  incoming.join();
  PumpFor(10ms);
  EXPECT_TRUE(Reasons.empty());
}

// 300 deliveries in place of the keep-alive's response keep the receive thread busy when the 20 ms
// wait ends. The report of the end must still be the last event.
TEST_F(SessionTest, NothingOfASessionFollowsItsEnd) {
  // The centre answers a keep-alive with a flood of deliveries but not with
  // its response: the session ends while deliveries are being taken.
  Answers.On(tkAlive, [](const Bytes&) { return std::vector<Bytes>(300, TestDelivery(mtDeliver, "late")); });
  Vane->SetKeepAliveInterval(60000);
  LogIn();
  Vane->SetResponseTimeOut(20);
  Vane->SetKeepAliveInterval(10);
  ASSERT_EQ(Vane->SubmitMessage("restart the interval"), 0);
  ASSERT_TRUE(WaitForDisconnection());
  PumpFor(100ms);
  // The single report carries the keep-alive reason, and the event text shows it as -1.
  ASSERT_EQ(Reasons, std::vector<int32_t>{drNoKeepAliveAnswer});
  EXPECT_EQ(Events.back(), "disconnected -1") << "a message of the session came after its end";
}

// With a 50 ms interval and a 100 ms time-out, the first unanswered keep-alive ends the session
// with one report, and closes the connection.
TEST_F(SessionTest, UnansweredKeepAliveEndsTheSessionOnce) {
  Answers.Silent(tkAlive);
  Vane->SetKeepAliveInterval(50);
  Vane->SetResponseTimeOut(100);
  LogIn();
  ExpectOneReport(drNoKeepAliveAnswer);
  EXPECT_TRUE(Centre.WaitForClientClosed()) << "the connection is closed";
  EXPECT_EQ(Vane->Connect("127.0.0.1", Centre.Port()), 0) << "a new session may begin";
}

// The login is left unanswered, so the session stays initialized; switching keep-alive acts there.
// Turning it off again may still let one keep-alive out, which is drained first.
TEST_F(SessionTest, SwitchingKeepAliveActsOnlyWhileInitialized) {
  Answers.Silent(tkLogin);
  Vane->SetKeepAlive(false);
  Vane->SetKeepAliveInterval(50);
  Vane->SetResponseTimeOut(100);
  Connect();
  EXPECT_EQ(Vane->InitializeSession(), rcNoResponse);  // login unanswered: stays initialized
  ASSERT_EQ(NextKind(), tkLogin);
  EXPECT_TRUE(Centre.NoFrameWithin(150ms)) << "no keep-alive thread";
  Vane->SetKeepAlive(true);
  EXPECT_EQ(NextKind(), tkAlive);
  Vane->SetKeepAlive(false);
  Centre.NextFrame(200ms);  // at most one more in flight
  EXPECT_TRUE(Centre.NoFrameWithin(200ms));
  EXPECT_TRUE(Reasons.empty());
}

// Once logged in, turning it off only changes the stored value; the running thread still sends.
TEST_F(SessionTest, SwitchingKeepAliveOffWhileLoggedInOnlyStoresIt) {
  Vane->SetKeepAliveInterval(50);
  LogIn();
  Vane->SetKeepAlive(false);
  EXPECT_FALSE(Vane->KeepAlive());
  EXPECT_EQ(NextKind(), tkAlive) << "the running thread goes on";
}

// ---------------------------------------------------------------------------
// The end of a session

TEST_F(SessionTest, CentreClosingIsReportedOnceWithZero) {
  LogIn();
  Centre.CloseClient();
  ExpectOneReport(drClosed);
}

// A reset by the centre is reported with the socket error rather than with drClosed.
TEST_F(SessionTest, CentreResetIsReportedWithTheSocketError) {
  LogIn();
  Centre.ResetClient();
  ExpectOneReport(WSAECONNRESET);
}

// Even with a 20 ms keep-alive interval running, one report follows, and a second full session
// works afterwards.
TEST_F(SessionTest, DisconnectDuringASessionIsReportedOnceWithZero) {
  Vane->SetKeepAliveInterval(20);
  LogIn();
  Vane->Disconnect();
  EXPECT_EQ(Vane->Connect("127.0.0.1", Centre.Port()), rcNotAllowed) << "not before the report is handled";
  ExpectOneReport(drClosed);
  EXPECT_EQ(Vane->Connect("127.0.0.1", Centre.Port()), 0);
  ASSERT_EQ(Vane->InitializeSession(), 0);
  EXPECT_EQ(Vane->SubmitMessage("second session"), 0);
}

// A partial frame before the close is not dispatched as a message.
TEST_F(SessionTest, HalfAFrameThenCloseIsOneReport) {
  LogIn();
  const Bytes frame = TestDelivery(mtDeliver, "cut short");
  Centre.Send(Bytes(frame.begin(), frame.begin() + 6));
  Centre.CloseClient();
  ExpectOneReport(drClosed);
  EXPECT_EQ(Events, std::vector<std::string>{"disconnected 0"}) << "half a frame is no message";
}

TEST_F(SessionTest, FrameLengthOutOfRangeEndsTheSession) {
  LogIn();
  // Its header gives length 0, which is out of range, so the session ends with drInvalidFrame.
  Centre.Send(Bytes{0, 0, 0, 0});
  ExpectOneReport(drInvalidFrame);
}

// The keep-alive thread is blocked on an answer that never comes. Destruction must still end
// within 10 s and report nothing.
TEST_F(SessionTest, DestructionDuringASessionReportsNothingAndReturnsPromptly) {
  Vane->SetKeepAliveInterval(60000);
  Vane->SetResponseTimeOut(60000);
  LogIn();
  // A keep-alive thread waits for an answer that never comes.
  Answers.Silent(tkAlive);
  Vane->SetKeepAliveInterval(10);
  ASSERT_EQ(Vane->SubmitMessage("restart the interval"), 0);
  ASSERT_EQ(NextKind(), tkSubmit);
  EXPECT_EQ(NextKind(), tkAlive);
  const auto start = std::chrono::steady_clock::now();
  Vane.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  PumpFor(50ms);
  EXPECT_TRUE(Reasons.empty());
}

// The owner destroys the component when it goes out of scope, still connected and logged in.
TEST_F(SessionTest, ComponentIsDestroyedByItsOwner) {
  TComponent owner(nullptr);
  auto* vane = new TTestVane(&owner);
  EXPECT_EQ(owner.ComponentCount(), 1);
  ASSERT_EQ(vane->Connect("127.0.0.1", Centre.Port()), 0);
  ASSERT_EQ(vane->InitializeSession(), 0);
}

// The fixed seed makes the garbage the same on every run. Each round sends 1 to 300 random bytes,
// then alternates between a close by the centre and by Disconnect. Either way there must be
// exactly one report.
TEST_F(SessionTest, GarbageFromTheCentreNeverCrashesOrHangs) {
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    Reasons.clear();
    Connect();
    ASSERT_EQ(Vane->InitializeSession(), 0);
    ASSERT_EQ(NextKind(), tkLogin);
    Bytes garbage(1 + random() % 300);
    for (auto& b : garbage) b = static_cast<uint8_t>(random());
    Centre.Send(garbage);
    if (round % 2 == 0)
      Centre.CloseClient();
    else
      Vane->Disconnect();
    ASSERT_TRUE(WaitForDisconnection()) << "round " << round;
    PumpFor(5ms);
    ASSERT_EQ(Reasons.size(), 1u) << "round " << round;
    // Frames left from this round are drained so that the next round's NextKind sees its own
    // login.
    while (Centre.NextFrame(0ms)) {
    }
  }
}

}  // namespace
