// The CIMD2 component against a fake centre on loopback: login and the
// session states, submissions and the time stamps they hand back, refused
// arguments, delivered messages and status reports with their responses, the
// keep-alive, framing of what the centre sends, and an independent decoding
// of the whole conversation by Wireshark's CIMD dissector.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "AnswerScript.h"
#include "Cimd2Centre.h"
#include "Delivered.h"
#include "Pcap.h"
#include "SessionFixture.h"
#include "TestValues.h"
#include "bcTellvaneCIMD2.h"

using namespace std::chrono_literals;

namespace {

// Drives the CIMD2 component through a fake centre and checks each frame it sends and each event
// it fires. The fixture's answer script replies to the client's frames by operation code, so a
// test swaps one reply with Answers.On or Answers.Silent before the call that needs it. Push sends
// unsolicited centre frames, Next reads the client's frames in order, and PumpUntil runs the event
// loop until handlers have fired. The client numbers its own operations 1, 3, 5 and so on,
// starting again at 1 on each connection, while frames from the centre keep their own numbers,
// which the client echoes in its answers. Tests check results, state, packet numbers and the
// disconnect reasons collected in Reasons.
const TDateTime kStamp = At(2004, 6, 22, 12, 30, 15);
// The same instant as kStamp in the twelve-digit form the centre writes it; the default submit
// response carries it, so successful submissions hand back kStamp.
const std::string kStampText = "040622123015";

// One status report as handed to OnStatusReportReceived, kept in arrival order.
struct Reported {
  TDateTime MessageTimeStamp;
  std::string Destination;
  uint8_t Status;
  int32_t Reason;
  TDateTime TimeStamp;
};

// What the centre answers, by the operation code of the client's frame.
using Script = AnswerScript<int, Cimd2Parsed>;

// An answer built by Cimd2Answer for the request, with Params as its parameters; the lambda holds
// its own copy of Params.
Script::Answer Respond(Cimd2Params Params = {}) {
  return [=](const Cimd2Parsed& Request) { return std::vector<Bytes>{Cimd2Answer(Request, Params)}; };
}
// A reply of the given operation that reuses the request's packet number and carries 900 as "1";
// the tests expect operations 98 and 99 to give rcNegativeAck, not that code.
Script::Answer RespondWith(int OpCode) {
  return [=](const Cimd2Parsed& Request) {
    return std::vector<Bytes>{Cimd2Frame(OpCode, Request.PacketNumber, {{900, "1"}})};
  };
}

// The centre answers the client's frames by their operation code.
std::optional<std::pair<int, Cimd2Parsed>> ReadOperation(const Bytes& Frame) {
  // A frame that does not parse gives no operation code to pick an answer by.
  auto request = ParseCimd2Frame(Frame);
  if (!request) return std::nullopt;
  return std::pair{request->OpCode, *request};
}

// Fixture over the component and the fake centre, handing the shared session fixture the CIMD2
// frame length reader and ReadOperation.
class Cimd2Session : public SessionFixture<TbcTellvaneCIMD2, int, Cimd2Parsed> {
 protected:
  Cimd2Session() : SessionFixture(Cimd2FrameLength, ReadOperation) {}

  // Default replies: login and alive are acknowledged, and each submission gets kStampText as
  // parameter 60.
  void SetUp() override {
    SessionFixture::SetUp();
    Answers.On(1, Respond());
    Answers.On(3, Respond({{60, kStampText}}));
    Answers.On(40, Respond());
  }

  void HandleMessages() { CollectMessages(*Vane, Messages); }
  // Records each status report in Reports and checks that the component passes itself as Sender.
  void HandleReports() {
    Vane->OnStatusReportReceived = [this](TObject* Sender, TDateTime MessageTimeStamp, const std::string& Destination,
                                          uint8_t Status, int32_t Reason, TDateTime TimeStamp) {
      EXPECT_EQ(Sender, Vane.get());
      Reports.push_back({MessageTimeStamp, Destination, Status, Reason, TimeStamp});
    };
  }

  // Connects and logs in; the login carries packet number 1.
  void Start() {
    // An ASSERT here returns from Start only; the test itself goes on after a failure.
    Connect();
    ASSERT_EQ(Vane->InitializeSession("user", "secret"), 0);
    ASSERT_EQ(Vane->State(), rsLoggedIn);
    // The login is read here, so a test that calls Start next sees its own frames.
    const Cimd2Parsed login = Next();
    ASSERT_EQ(login.OpCode, 1);
    ASSERT_EQ(login.PacketNumber, 1);
  }

  // The next frame the client sent, read as CIMD2.
  Cimd2Parsed Next(std::chrono::milliseconds TimeOut = 2s) {
    // An empty frame means nothing arrived within TimeOut, and a default Cimd2Parsed is returned.
    const Bytes frame = SessionFixture::Next(TimeOut);
    if (frame.empty()) return {};
    // Every client frame must carry a correct checksum; the failure message shows the frame as
    // text.
    EXPECT_TRUE(Cimd2ChecksumRight(frame)) << ToText(frame);
    auto parsed = ParseCimd2Frame(frame);
    EXPECT_TRUE(parsed.has_value()) << ToText(frame);
    return parsed.value_or(Cimd2Parsed{});
  }

  // Submits with defaults for everything but the time stamp, which is an out value; the tests show
  // it set to the last successful stamp even when the submission fails.
  int32_t Submit(TDateTime& TimeStamp, const std::string& Destination = "123", const std::u16string& Text = u"Hi",
                 TbcEncodingType Encoding = et7BitText, const std::string& Header = "", TbcSubmitOptionSet Options = {},
                 const std::string& Originator = "456") {
    return Vane->SubmitMessage(Destination, Originator, Text, Encoding, Header, Options, TimeStamp);
  }

  void Disconnect() {
    Vane->Disconnect();
    // Disconnect completes through the event loop, so the state is polled while pumping; the
    // disconnect reason lands in Reasons.
    ASSERT_TRUE(PumpUntil([&] { return Vane->State() == rsNotConnected; }));
  }

  std::vector<Delivered> Messages;
  std::vector<Reported> Reports;
};

// ---------------------------------------------------------------------------
// Login and session states

TEST_F(Cimd2Session, NewComponentHasItsDefaults) {
  // A standalone component rather than the fixture's, so the fixture's setup does not touch these
  // defaults.
  TbcTellvaneCIMD2 vane;
  EXPECT_TRUE(vane.KeepAlive());
  EXPECT_EQ(vane.KeepAliveInterval(), 10000);
  EXPECT_EQ(vane.ResponseTimeOut(), 10000);
  EXPECT_EQ(vane.State(), rsNotConnected);
  EXPECT_EQ(vane.LastTimeStamp(), 0);
  EXPECT_EQ(vane.ProtocolName(), "cimd2");
  EXPECT_FALSE(vane.OnMessageReceived);
  EXPECT_FALSE(vane.OnStatusReportReceived);
}

TEST_F(Cimd2Session, InitializeSessionBeforeConnectIsNotAllowed) {
  // Without a connection the call is refused before anything is sent, and the centre never accepts
  // a client.
  EXPECT_EQ(Vane->InitializeSession("user", "secret"), rcNotAllowed);
  EXPECT_EQ(Vane->State(), rsNotConnected);
  EXPECT_EQ(Centre.ClientsAccepted(), 0u);
}

TEST_F(Cimd2Session, LoginCarriesIdentityAndPasswordThenRequestsCountOn) {
  Connect();
  EXPECT_EQ(Vane->InitializeSession("user", "secret"), 0);
  EXPECT_EQ(Vane->State(), rsLoggedIn);
  const Cimd2Parsed login = Next();
  EXPECT_EQ(login.OpCode, 1);
  EXPECT_EQ(login.PacketNumber, 1);
  // Parameter 10 carries the user identity and 11 the password, in that order.
  EXPECT_EQ(login.Params, (Cimd2Params{{10, "user"}, {11, "secret"}}));
  TDateTime stamp = 0;
  EXPECT_EQ(Submit(stamp), 0);
  // Each operation takes the next odd number: login 1, submit 3, alive 5, login 7.
  EXPECT_EQ(Next().PacketNumber, 3);
  EXPECT_EQ(Vane->Alive(), 0);
  EXPECT_EQ(Next().PacketNumber, 5);
  // Login checks and changes no state.
  EXPECT_EQ(Vane->Login("user", "secret"), 0);
  EXPECT_EQ(Next().PacketNumber, 7);
  EXPECT_EQ(Vane->State(), rsLoggedIn);
  // A second InitializeSession while logged in is refused and sends nothing.
  EXPECT_EQ(Vane->InitializeSession("user", "secret"), rcNotAllowed);
  EXPECT_TRUE(Centre.NoFrameWithin(30ms));
  EXPECT_EQ(Vane->State(), rsLoggedIn);
}

// A refused login leaves the session initialized; the next InitializeSession
// starts no threads, keeps counting and logs in again.
TEST_F(Cimd2Session, RefusedLoginsAndTheNextAttempt) {
  struct Case {
    const char* Name;
    Script::Answer Refusal;
    int32_t Result;
  };
  // A numeric 900 in the response becomes the result; an empty one, or a reply of operation 98 or
  // 99, gives rcNegativeAck.
  const Case cases[] = {
      {"error code", Respond({{900, "100"}}), 100},
      {"error code that is no number", Respond({{900, ""}}), rcNegativeAck},
      {"general error", RespondWith(98), rcNegativeAck},
      {"negative acknowledgement", RespondWith(99), rcNegativeAck},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Answers.On(1, c.Refusal);
    Connect();
    EXPECT_EQ(Vane->InitializeSession("user", "wrong"), c.Result);
    EXPECT_EQ(Vane->State(), rsInitialized);
    EXPECT_EQ(Next().PacketNumber, 1);
    // Refused for the state, numbered all the same.
    TDateTime stamp = 0;
    // Refused in rsInitialized without sending, yet it uses packet number 3, so the next login is
    // 5.
    EXPECT_EQ(Submit(stamp), rcNotAllowed);
    EXPECT_TRUE(Centre.NoFrameWithin(20ms));

    Answers.On(1, Respond());
    EXPECT_EQ(Vane->InitializeSession("user", "right"), 0);
    EXPECT_EQ(Vane->State(), rsLoggedIn);
    const Cimd2Parsed login = Next();
    EXPECT_EQ(login.PacketNumber, 5);
    EXPECT_EQ(login.Param(11), "right");
    Disconnect();
    // Each case disconnects so the next Connect numbers from 1 again; Reasons is cleared so each
    // case sees only its own drClosed.
    EXPECT_EQ(Reasons, std::vector<int32_t>{drClosed});
    Reasons.clear();
  }
}

TEST_F(Cimd2Session, UnansweredLoginTimesOut) {
  // With the login unanswered, the 100 ms response time out decides the result, and the session
  // stays initialized as after a refusal.
  Answers.Silent(1);
  Vane->SetResponseTimeOut(100);
  Connect();
  EXPECT_EQ(Vane->InitializeSession("user", "secret"), rcNoResponse);
  EXPECT_EQ(Vane->State(), rsInitialized);
}

TEST_F(Cimd2Session, ParameterlessOperations) {
  // The overloads without arguments throw EAbstractError, while InitializeSession without
  // arguments succeeds, stopping at rsInitialized without a login frame.
  EXPECT_THROW(Vane->RequestDelivery(), EAbstractError);
  EXPECT_THROW(Vane->Login(), EAbstractError);
  EXPECT_THROW(Vane->SubmitMessage(), EAbstractError);
  Connect();
  EXPECT_EQ(Vane->InitializeSession(), 0);
  EXPECT_EQ(Vane->State(), rsInitialized);
  EXPECT_TRUE(Centre.NoFrameWithin(30ms));
}

// ---------------------------------------------------------------------------
// Submissions

TEST_F(Cimd2Session, SubmitResultsAndTheTimeStampTheyHandBack) {
  Start();
  // -1 shows whether the call wrote the time stamp.
  TDateTime stamp = -1;
  EXPECT_EQ(Submit(stamp), 0);
  EXPECT_EQ(stamp, kStamp);
  EXPECT_EQ(Vane->LastTimeStamp(), kStamp);
  EXPECT_EQ(Next().PacketNumber, 3);

  struct Case {
    const char* Name;
    Script::Answer Answer;
    int32_t Result;
  };
  // Every failure, the unanswered one included, still writes the last successful time stamp and
  // uses a packet number, 5 through 13.
  const Case cases[] = {
      {"error code without time stamp", Respond({{900, "100"}}), 100},
      {"error code that is no number", Respond({{900, "x"}}), rcNegativeAck},
      {"negative acknowledgement", RespondWith(99), rcNegativeAck},
      {"general error", RespondWith(98), rcNegativeAck},
      {"no answer", nullptr, rcNoResponse},
  };
  for (const auto& c : cases) {
    Answers.On(3, c.Answer);
    stamp = -1;
    EXPECT_EQ(Submit(stamp), c.Result) << c.Name;
    EXPECT_EQ(stamp, kStamp) << c.Name;
    EXPECT_EQ(Next().OpCode, 3) << c.Name;
  }
  // No failed submission, time out included, ends the session.
  EXPECT_TRUE(Reasons.empty());

  Answers.On(3, Respond({{60, "050101000000"}}));
  EXPECT_EQ(Submit(stamp), 0);
  EXPECT_EQ(stamp, At(2005, 1, 1, 0, 0, 0));
  // Five failed submissions took 5, 7, 9, 11 and 13, so this one is 15.
  EXPECT_EQ(Next().PacketNumber, 15);
  // Outside a session nothing is sent, and the last time stamp comes back.
  Disconnect();
  stamp = -1;
  EXPECT_EQ(Submit(stamp), rcNotAllowed);
  // The last stamp is now the 2005 one, and it comes back although nothing is sent.
  EXPECT_EQ(stamp, At(2005, 1, 1, 0, 0, 0));
  EXPECT_TRUE(Centre.NoFrameWithin(20ms));
}

TEST_F(Cimd2Session, SubmissionsInEachEncodingWithHeaderAndOptions) {
  struct Case {
    std::u16string Text;
    TbcEncodingType Encoding;
    std::string Header;
    TbcSubmitOptionSet Options;
    std::string Originator;
    Cimd2Params Params;  // after 021
  };
  // Parameters follow the destination in code order: 23 for a numeric or plus-prefixed originator,
  // 27 for an alphanumeric one, 30 where the encoding or a class option sets a data coding, 32
  // header, 33 text or 34 hex data, 56 for a status report request; soValidityPeriodRelative adds
  // no parameter here.
  const Case cases[] = {
      {u"Hi there", et7BitText, "", {soRequestStatusReport}, "456", {{23, "456"}, {33, "Hi there"}, {56, "63"}}},
      {u"CAFE",
       et8BitHexadecimal,
       "050003010201",
       {soMessageClass1, soValidityPeriodRelative},
       "Shop",
       {{27, "Shop"}, {30, "21"}, {32, "050003010201"}, {34, "CAFE"}}},
      {u"\u20AC",
       etUCS2Text,
       "",
       {soDirectDisplay, soRequestStatusReport},
       "+456",
       {{23, "+456"}, {30, "24"}, {34, "20AC"}, {56, "63"}}},
  };
  Start();
  // The login took 1, so the three submissions take 3, 5 and 7.
  int packetNumber = 3;
  for (const auto& c : cases) {
    TDateTime stamp = 0;
    EXPECT_EQ(Submit(stamp, "+358401234567", c.Text, c.Encoding, c.Header, c.Options, c.Originator), 0);
    const Cimd2Parsed op = Next();
    EXPECT_EQ(op.OpCode, 3);
    EXPECT_EQ(op.PacketNumber, packetNumber);
    Cimd2Params expected{{21, "+358401234567"}};
    expected.insert(expected.end(), c.Params.begin(), c.Params.end());
    EXPECT_EQ(op.Params, expected);
    packetNumber += 2;
  }
}

TEST_F(Cimd2Session, ArgumentsThatWouldBreakTheFrameOrTheParameterAreRefused) {
  struct Case {
    const char* Name;
    std::string Destination;
    std::string Originator;
    std::u16string Text;
    TbcEncodingType Encoding;
    std::string Header;
  };
  // Each case puts STX, ETX, TAB or NUL into a field, or exceeds a limit: destination and numeric
  // originator 20, alphanumeric originator 11, header and 8-bit data 140 octets written as 280 hex
  // digits, 7-bit text 480 characters as written, UCS2 text 70 characters; 121 braces written at
  // four characters each make 484.
  const Case cases[] = {
      {"TAB in destination", "123\t033:x", "456", u"Hi", et7BitText, ""},
      {"second operation in originator", "123",
       std::string("4\x03\x02"
                   "40:001\t3A\x03"),
       u"Hi", et7BitText, ""},
      {"ETX in text", "123", "456", u"a\u0003b", et7BitText, ""},
      {"TAB in 8-bit text", "123", "456", u"41\t42", et8BitHexadecimal, ""},
      {"STX in header", "123", "456", u"Hi", etUCS2Text, "05\x02"},
      {"NUL in destination",
       std::string("12\0"
                   "3",
                   4),
       "456", u"Hi", et7BitText, ""},
      {"destination over 20", std::string(21, '1'), "456", u"Hi", et7BitText, ""},
      {"numeric originator over 20", "123", std::string(21, '4'), u"Hi", et7BitText, ""},
      {"alphanumeric originator over 11", "123", "ShopShopShop", u"Hi", et7BitText, ""},
      {"header over 140 octets", "123", "456", u"Hi", et7BitText, std::string(282, '0')},
      {"7-bit text over 480", "123", "456", std::u16string(481, u'a'), et7BitText, ""},
      {"7-bit text over 480 as written", "123", "456", std::u16string(121, u'{'), et7BitText, ""},
      {"8-bit data over 140 octets", "123", "456", std::u16string(282, u'A'), et8BitHexadecimal, ""},
      {"UCS2 text over 70", "123", "456", std::u16string(71, u'a'), etUCS2Text, ""},
  };
  Start();
  TDateTime stamp = 0;
  // A successful submission first, so the refused calls can be shown to leave kStamp as the
  // handed-back time stamp.
  ASSERT_EQ(Submit(stamp), 0);
  ASSERT_EQ(Next().PacketNumber, 3);
  for (const auto& c : cases) {
    stamp = -1;
    EXPECT_EQ(Submit(stamp, c.Destination, c.Text, c.Encoding, c.Header, {}, c.Originator), rcArgumentRefused)
        << c.Name;
    EXPECT_EQ(stamp, kStamp) << c.Name;
  }
  // Login and InitializeSession check their arguments too: a TAB, an ETX or a 33-character
  // password is refused.
  EXPECT_EQ(Vane->Login("us\ter", "secret"), rcArgumentRefused);
  EXPECT_EQ(Vane->Login("user", std::string(33, 'p')), rcArgumentRefused);
  EXPECT_EQ(Vane->InitializeSession("user", "se\x03"), rcArgumentRefused);
  EXPECT_TRUE(Centre.NoFrameWithin(30ms));
  // Nothing refused took a packet number; values at their limits pass.
  EXPECT_EQ(
      Submit(stamp, std::string(20, '1'), u"line\r\nbreak: ok", et7BitText, std::string(280, '0'), {}, "ShopShopSho"),
      0);
  const Cimd2Parsed op = Next();
  EXPECT_EQ(op.PacketNumber, 5);
  EXPECT_EQ(op.Param(33), "line\r\nbreak: ok");
  // 70 UCS2 characters make 280 hex digits, exactly the 140-octet limit.
  EXPECT_EQ(Submit(stamp, "1", std::u16string(70, u'a'), etUCS2Text), 0);
  EXPECT_EQ(Next().Param(34).size(), 280u);
  EXPECT_EQ(Submit(stamp, "1", std::u16string(80, u'^')), 0);  // six octets each
  // 80 times six is exactly the 480 limit.
  EXPECT_EQ(Next().Param(33).size(), 480u);
  // 32 characters is the longest user and password accepted; the login takes 11 after submissions
  // at 5, 7 and 9.
  EXPECT_EQ(Vane->Login(std::string(32, 'u'), std::string(32, 'p')), 0);
  EXPECT_EQ(Next().PacketNumber, 11);
}

TEST_F(Cimd2Session, RefusedInitializeSessionStartsNothing) {
  Connect();
  // A refused InitializeSession leaves the state at rsConnected and uses no packet number, so the
  // later login is still 1.
  EXPECT_EQ(Vane->InitializeSession("user\x02", "secret"), rcArgumentRefused);
  EXPECT_EQ(Vane->State(), rsConnected);
  EXPECT_EQ(Vane->InitializeSession("user", "secret"), 0);
  EXPECT_EQ(Next().PacketNumber, 1);
}

// ---------------------------------------------------------------------------
// Delivered messages and status reports

TEST_F(Cimd2Session, DeliveriesAndReportsFireTheirEventsAndAreAnswered) {
  HandleMessages();
  HandleReports();
  Start();
  // Parameter 30 set to 8 makes the 34 data read as UCS2, here "Hi"; 32 comes through as the user
  // data header.
  Push(Cimd2Frame(20, 7,
                  {{21, "123"}, {23, "456"}, {30, "8"}, {32, "050003010201"}, {34, "00480069"}, {60, kStampText}}));
  ASSERT_TRUE(PumpUntil([&] { return Messages.size() == 1; }));
  EXPECT_EQ(Messages[0].Destination, "123");
  EXPECT_EQ(Messages[0].Originator, "456");
  EXPECT_EQ(Messages[0].Text, u"Hi");
  EXPECT_EQ(Messages[0].Encoding, etUCS2Text);
  EXPECT_EQ(Messages[0].UserDataHeader, "050003010201");
  EXPECT_EQ(Messages[0].TimeStamp, kStamp);
  // The delivery is answered with operation 70 echoing the centre's packet number 7, with no
  // parameters.
  Cimd2Parsed answer = Next();
  EXPECT_EQ(answer.OpCode, 70);
  EXPECT_EQ(answer.PacketNumber, 7);
  EXPECT_TRUE(answer.Params.empty());

  // A report without 62 gives Reason -1; 61 becomes the status and 63 the report's own time stamp.
  Push(Cimd2Frame(23, 12, {{21, "123"}, {60, kStampText}, {61, "4"}, {63, "040622123100"}}));
  ASSERT_TRUE(PumpUntil([&] { return Reports.size() == 1; }));
  EXPECT_EQ(Reports[0].MessageTimeStamp, kStamp);
  EXPECT_EQ(Reports[0].Destination, "123");
  EXPECT_EQ(Reports[0].Status, 4);
  EXPECT_EQ(Reports[0].Reason, -1);
  EXPECT_EQ(Reports[0].TimeStamp, At(2004, 6, 22, 12, 31, 0));
  answer = Next();
  // The report is answered with operation 73 echoing 12.
  EXPECT_EQ(answer.OpCode, 73);
  EXPECT_EQ(answer.PacketNumber, 12);
  EXPECT_TRUE(answer.Params.empty());

  // A time stamp that is no date reads as 0; the message is still taken.
  Push(Cimd2Frame(20, 9, {{33, "x"}, {60, "041399999999"}}));
  ASSERT_TRUE(PumpUntil([&] { return Messages.size() == 2; }));
  EXPECT_EQ(Messages[1].TimeStamp, 0);
  // The message with the unreadable time stamp is still answered.
  EXPECT_EQ(Next().PacketNumber, 9);
  EXPECT_TRUE(Reasons.empty());
}

TEST_F(Cimd2Session, WithoutAHandlerNothingIsAnswered) {
  Start();
  // Without handlers neither the delivery nor the report is answered.
  Push(Cimd2Frame(20, 7, {{33, "a"}}));
  Push(Cimd2Frame(23, 9, {{61, "4"}}));
  // Frames the driver does not take are dropped unanswered too: the centre's
  // own alive, a logout response, unknown operations.
  Push(Cimd2Frame(40, 11));
  Push(Cimd2Frame(52, 13));
  Push(Cimd2Frame(70, 15));
  PumpFor(100ms);
  EXPECT_TRUE(Centre.NoFrameWithin(20ms));
  // A handler assigned now takes the next delivery only.
  HandleMessages();
  // Only frames after the handler is set reach it; the earlier delivery 7 is not replayed.
  Push(Cimd2Frame(20, 17, {{33, "b"}}));
  ASSERT_TRUE(PumpUntil([&] { return !Messages.empty(); }));
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, u"b");
  EXPECT_EQ(Next().PacketNumber, 17);
}

// Messages that arrive while a submission waits reach their handler after it
// returns, each with its own frame's values.
TEST_F(Cimd2Session, DeliveriesDuringASubmissionFollowItInOrder) {
  HandleMessages();
  Start();
  // The centre sends two deliveries ahead of the submit response, all in one answer.
  Answers.On(3, [](const Cimd2Parsed& Request) {
    return std::vector<Bytes>{Cimd2Frame(20, 7, {{33, "first"}}), Cimd2Frame(20, 9, {{33, "second"}}),
                              Cimd2Answer(Request, {{60, kStampText}})};
  });
  TDateTime stamp = 0;
  EXPECT_EQ(Submit(stamp), 0);
  // Nothing has fired yet: the handler runs only once the event loop is pumped.
  EXPECT_TRUE(Messages.empty());
  ASSERT_TRUE(PumpUntil([&] { return Messages.size() == 2; }));
  EXPECT_EQ(Messages[0].Text, u"first");
  EXPECT_EQ(Messages[1].Text, u"second");
  // The client's frames follow the centre's order: the submission, then the answers to 7 and 9.
  EXPECT_EQ(Next().OpCode, 3);
  EXPECT_EQ(Next().PacketNumber, 7);
  EXPECT_EQ(Next().PacketNumber, 9);
}

// ---------------------------------------------------------------------------
// Keep-alive

TEST_F(Cimd2Session, IdleLinkSendsAliveWithTheNextPacketNumber) {
  Vane->SetKeepAliveInterval(150);  // well above a scheduling stall before the login
  Start();
  // The second alive shows that the answer to the first released it.
  for (int packetNumber : {3, 5}) {
    // Both alives carry no parameters and take 3 and 5 after the login.
    const Cimd2Parsed op = Next();
    EXPECT_EQ(op.OpCode, 40);
    EXPECT_EQ(op.PacketNumber, packetNumber);
    EXPECT_TRUE(op.Params.empty());
  }
  // A short pump lets any disconnect event surface before Reasons is checked.
  PumpFor(10ms);
  EXPECT_TRUE(Reasons.empty());
}

TEST_F(Cimd2Session, RefusedAliveKeepsTheSession) {
  // A negative acknowledgement still answers the alive: the next alive follows and the session
  // stays up.
  Answers.On(40, RespondWith(99));
  Vane->SetKeepAliveInterval(150);  // well above a scheduling stall before the login
  Start();
  EXPECT_EQ(Next().OpCode, 40);
  EXPECT_EQ(Next().OpCode, 40);
  PumpFor(10ms);
  EXPECT_TRUE(Reasons.empty());
}

TEST_F(Cimd2Session, UnansweredAliveEndsTheSession) {
  // With the alive unanswered, the 100 ms response time out ends the session with
  // drNoKeepAliveAnswer.
  Answers.Silent(40);
  Vane->SetKeepAliveInterval(150);  // well above a scheduling stall before the login
  Vane->SetResponseTimeOut(100);
  Start();
  EXPECT_EQ(Next().OpCode, 40);
  ASSERT_TRUE(PumpUntil([&] { return !Reasons.empty(); }));
  EXPECT_EQ(Reasons, std::vector<int32_t>{drNoKeepAliveAnswer});
  EXPECT_EQ(Vane->State(), rsNotConnected);
}

// ---------------------------------------------------------------------------
// Framing of what the centre sends

Bytes Join(std::initializer_list<Bytes> Parts) {
  // Concatenates byte strings so junk and frames, or several frames, can be sent as one piece.
  Bytes joined;
  for (const auto& part : Parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

TEST_F(Cimd2Session, ResponsesTrickledAfterJunkOrBackToBackAreTaken) {
  Start();
  struct Case {
    const char* Name;
    std::function<void(FakeCentre&, const Bytes&)> Send;
  };
  const Case cases[] = {
      {"junk before the frame and a wrong checksum",
       [](FakeCentre& C, Bytes F) {
         // F is a copy so it can be altered: the second-to-last byte flips between '0' and '1' or
         // becomes '0', so it always differs, and the response is still taken.
         F[F.size() - 2] = F[F.size() - 2] == '0' ? '1' : '0';
         C.Send(Join({ToBytes("\r\nGARBAGE\x03"), F}));
       }},
      {"trickled byte by byte", [](FakeCentre& C, const Bytes& F) { C.Trickle(F); }},
      {"behind a frame of no known operation",
       [](FakeCentre& C, const Bytes& F) {
         // Frames of operation 77 and 90 with packet number 1 go first; neither is taken as the
         // submission's response.
         C.Send(Join({Cimd2Frame(77, 1), Cimd2Frame(90, 1), F}));
       }},
  };
  for (const auto& c : cases) {
    // The answer sends the response itself in the case's way and returns nothing for the script to
    // send; it holds c by reference, which lasts because each submission ends within its
    // iteration.
    Answers.On(3, [&](const Cimd2Parsed& Request) {
      c.Send(Centre, Cimd2Answer(Request, {{60, kStampText}}));
      return std::vector<Bytes>{};
    });
    TDateTime stamp = 0;
    EXPECT_EQ(Submit(stamp), 0) << c.Name;
    EXPECT_EQ(stamp, kStamp) << c.Name;
    // Reads the submission so the next case reads its own.
    Next();
  }
  EXPECT_TRUE(Reasons.empty());
}

// A frame longer than the reader takes is dropped; the session goes on and
// later frames arrive.
TEST_F(Cimd2Session, AnOversizeFrameIsDroppedAndTheSessionGoesOn) {
  HandleMessages();
  Start();
  // The 2000-character text makes the first frame longer than the reader takes; it is dropped
  // unanswered and only delivery 9 arrives.
  Push(Join({Cimd2Frame(20, 7, {{33, std::string(2000, 'a')}}), Cimd2Frame(20, 9, {{33, "after"}})}));
  ASSERT_TRUE(PumpUntil([&] { return !Messages.empty(); }));
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, u"after");
  EXPECT_EQ(Next().PacketNumber, 9);
  TDateTime stamp = 0;
  EXPECT_EQ(Submit(stamp), 0);
  EXPECT_TRUE(Reasons.empty());
}

// ---------------------------------------------------------------------------
// An independent decoder

// A number as the dissector prints it ("21", "0x15"); -1 when it printed none.
long Number(const std::string& Text) {
  // Base 0 lets stol read both "21" and "0x15"; any parse failure, such as an empty field, gives
  // -1.
  try {
    return std::stol(Text, nullptr, 0);
  } catch (const std::exception&) {
    return -1;
  }
}

// 7-bit text with characters that CIMD2 writes in its own form, as written
// and as the dissector reads it: "_" itself, and each extension character
// as its GSM escape sequence (1B and the extension code).
const std::u16string kGsmText = u"a_b {5\u20AC} [A] ^|\\~";
const std::string kGsmTextWritten = "a_--b _XX(5_XXe_XX) _XX<A_XX> _XX_gl_XX_!!_XX/_XX=";
const std::string kGsmTextRead =
    "a_b \x1B(5\x1B"
    "e\x1B) \x1B<A\x1B> \x1B\x14\x1B@\x1B/\x1B=";

// The dissector's field of each parameter the conversation carries, and
// whether it shows the value as a number (in decimal or hexadecimal).
struct ShownParameter {
  std::string Field;
  bool Numeric;
};
// Every parameter code the conversation carries must appear here, or ExpectShown fails for that
// frame.
const std::map<int, ShownParameter> kShownParameters = {
    {10, {"cimd.ui", false}},       {11, {"cimd.passwd", false}}, {21, {"cimd.da", false}},
    {23, {"cimd.oa", false}},       {27, {"cimd.aoi", false}},    {30, {"cimd.dcs", true}},
    {32, {"cimd.udh", false}},      {33, {"cimd.ud", false}},     {34, {"cimd.udb", false}},
    {56, {"cimd.srr", false}},      {60, {"cimd.scts", false}},   {61, {"cimd.stcode", true}},
    {62, {"cimd.sterrcode", true}}, {63, {"cimd.dt", false}},     {900, {"cimd.errcode", true}}};

// Expects the dissector's row to show the frame that was sent: its header,
// checksum and every parameter.
void ExpectShown(const TsharkRow& Row, const Cimd2Parsed& Sent) {
  ExpectRowShows(Row,
                 {{"cimd.opcode", std::to_string(Sent.OpCode)}, {"cimd.pnumber", std::to_string(Sent.PacketNumber)}});
  // The frame writes the checksum in hexadecimal; comparing numbers makes the dissector's printed
  // base irrelevant.
  EXPECT_EQ(Number(Row.at("cimd.chksum")), std::stol(Sent.Checksum, nullptr, 16));
  for (const auto& [code, value] : Sent.Params) {
    auto shown = kShownParameters.find(code);
    // An ASSERT in this void helper stops only this frame's checks.
    ASSERT_NE(shown, kShownParameters.end()) << code;
    const std::string& field = shown->second.Field;
    if (shown->second.Numeric) {
      // Numeric fields compare by value: the frame's decimal text against whatever base the
      // dissector printed.
      EXPECT_EQ(Number(Row.at(field)), std::stol(value)) << code;
    } else if (code == 33 && value == kGsmTextWritten) {
      // The written GSM text is the one value the dissector shows differently from the frame.
      EXPECT_EQ(Row.at(field), kGsmTextRead);
    } else {
      EXPECT_EQ(Row.at(field), value) << code;
    }
  }
}

TEST_F(Cimd2Session, WiresharkDecodesEveryFrameKindAsExpected) {
  // Returns early when tshark is not available.
  if (!RequirePeer(HaveTshark(), "tshark")) return;
  HandleMessages();
  HandleReports();
  // A refused login first; the refusal leaves the session initialized, so the second
  // InitializeSession is allowed.
  Answers.On(1, Respond({{900, "100"}}));
  Connect();
  ASSERT_EQ(Vane->InitializeSession("user", "secret"), 100);
  Answers.On(1, Respond());
  ASSERT_EQ(Vane->InitializeSession("user", "secret"), 0);
  TDateTime stamp = 0;
  ASSERT_EQ(Submit(stamp, "123", u"Hi there", et7BitText, "", {soRequestStatusReport}), 0);
  ASSERT_EQ(Submit(stamp, "123", kGsmText), 0);
  ASSERT_EQ(Submit(stamp, "+358401234567", u"CAFE", et8BitHexadecimal, "050003010201", {soMessageClass1}, "Shop"), 0);
  // The numeric error code 2 in the submit response becomes the result.
  Answers.On(3, Respond({{900, "2"}}));
  ASSERT_EQ(Submit(stamp, "123", u"\u20AC", etUCS2Text, "", {soDirectDisplay}), 2);
  // A general error releases the waiting submission and then the waiting
  // alive, so the one it answers must wait on the event it releases last.
  Answers.On(40, RespondWith(98));
  ASSERT_EQ(Vane->Alive(), rcNegativeAck);
  // A delivery request response does not answer the alive; the alive
  // response behind it does.
  Answers.On(40, [](const Cimd2Parsed& Request) {
    return std::vector<Bytes>{Cimd2Frame(55, Request.PacketNumber), Cimd2Frame(90, Request.PacketNumber)};
  });
  ASSERT_EQ(Vane->Alive(), 0);
  Answers.On(40, Respond());
  ASSERT_EQ(Vane->Alive(), 0);
  // Frames the driver drops: the centre's own alive and a logout response.
  Push(Cimd2Frame(40, 2));
  Push(Cimd2Frame(52, 4));
  Push(Cimd2Frame(20, 7, {{21, "123"}, {23, "456"}, {30, "8"}, {34, "00480069"}, {60, kStampText}}));
  Push(Cimd2Frame(20, 8, {{21, "123"}, {23, "456"}, {32, "0B05040B8423F0"}, {33, "Hello"}, {60, kStampText}}));
  ASSERT_TRUE(PumpUntil([&] { return Messages.size() == 2; }));
  Push(Cimd2Frame(23, 9, {{21, "123"}, {60, kStampText}, {61, "4"}, {62, "5"}, {63, "040622123100"}}));
  ASSERT_TRUE(PumpUntil([&] { return Reports.size() == 1; }));
  // The answers to both reach the centre before the alive behind them.
  ASSERT_EQ(Vane->Alive(), 0);
  Answers.On(3, RespondWith(99));
  ASSERT_EQ(Submit(stamp), rcNegativeAck);
  Disconnect();

  // The logged conversation in both directions, decoded as CIMD on the centre's port; row i is
  // checked against frame i.
  const std::vector<LoggedFrame> frames = Conversation();
  const auto rows =
      DissectConversation(frames, Centre.Port(), "cimd",
                          {"cimd.opcode", "cimd.pnumber", "cimd.ui", "cimd.passwd", "cimd.da", "cimd.oa", "cimd.aoi",
                           "cimd.dcs", "cimd.udh", "cimd.ud", "cimd.udb", "cimd.srr", "cimd.scts", "cimd.stcode",
                           "cimd.sterrcode", "cimd.dt", "cimd.errcode", "cimd.chksum"});
  ASSERT_TRUE(rows.has_value());

  std::set<int> kinds;
  for (size_t i = 0; i < frames.size(); ++i) {
    // A frame that fails to parse is checked as a default Cimd2Parsed.
    const Cimd2Parsed sent = ParseCimd2Frame(frames[i].Frame).value_or(Cimd2Parsed{});
    SCOPED_TRACE(ToText(frames[i].Frame));
    ExpectShown((*rows)[i], sent);
    kinds.insert(sent.OpCode);
  }
  // Every kind of frame the test provoked, from both sides, must appear.
  EXPECT_EQ(kinds, (std::set<int>{1, 51, 3, 53, 40, 90, 55, 52, 20, 70, 23, 73, 98, 99}));
  // The GSM text must reach the wire in its written form, so the special case in ExpectShown is
  // exercised.
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const LoggedFrame& f) {
    return ParseCimd2Frame(f.Frame).value_or(Cimd2Parsed{}).Param(33) == kGsmTextWritten;
  }));
}

}  // namespace
