// The UCP/EMI component against a fake centre on loopback: session start
// with and without authentication, submissions and their results, refused
// arguments, deliveries and notifications with their acknowledgements, the
// keep-alive, framing of what the centre sends, and an independent decoding
// of the whole conversation by Wireshark's UCP dissector.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "AnswerScript.h"
#include "Delivered.h"
#include "Pcap.h"
#include "SessionFixture.h"
#include "TestValues.h"
#include "UcpCentre.h"
#include "bcTellvaneUCP.h"

using namespace std::chrono_literals;

namespace {

// Tests the UCP component end to end against a scripted centre on a loopback connection.
// SessionFixture carries the bytes. ReadOperation keys each operation the client sends by its OT
// so the Answers script can reply. Tests that need events install the Messages and Reports
// collectors before Start, which connects and initializes without authentication. Helpers read the
// client's frames back with Next or NextOperation and check their fields, TRNs and result codes.
// The last test logs the whole conversation and compares each frame with what Wireshark's UCP
// dissector shows, using UcpShown to build the expected values. kStamp2004 is the centre time
// "010104120000" (day, month, two-digit year, hour, minute, second) that the default submission
// acknowledgement carries.
const TDateTime kStamp2004 = At(2004, 1, 1, 12, 0, 0);

// One OnStatusReportReceived call, with its arguments kept in the order the event passes them.
struct Reported {
  TDateTime MessageTimeStamp;
  std::string Destination, Originator;
  uint8_t Status;
  int32_t Reason;
  TDateTime TimeStamp;
};

// The centre answers the client's operations by their type.
std::optional<std::pair<int, UcpParsed>> ReadOperation(const Bytes& Frame) {
  // Results ('R') and frames that do not parse give nullopt, so only operations are keyed by their
  // OT.
  auto op = ParseUcpFrame(Frame);
  if (!op || op->OR != 'O') return std::nullopt;
  return std::pair{op->OT, *op};
}

// Holds the component under test (Vane), the centre and its answer script. It also holds the
// events the tests collected: Messages, Reports, and the disconnect Reasons the fixture keeps.
class UcpSession : public SessionFixture<TbcTellvaneUCP, int, UcpParsed> {
 protected:
  UcpSession() : SessionFixture(UcpFrameLength, ReadOperation) {}

  // The default answers: acknowledge login (60), keep-alives (31 and 01) and submissions (51).
  // Tests that need a refusal or silence replace one of these with Answers.On or Answers.Silent.
  void SetUp() override {
    SessionFixture::SetUp();
    Answers.On(60, [](const UcpParsed& op) { return std::vector<Bytes>{UcpAck(op.TRN, 60)}; });
    Answers.On(
        51, [](const UcpParsed& op) { return std::vector<Bytes>{UcpAck(op.TRN, 51, op.Field(1) + ":010104120000")}; });
    Answers.On(31, [](const UcpParsed& op) { return std::vector<Bytes>{UcpAck(op.TRN, 31)}; });
    Answers.On(1, [](const UcpParsed& op) { return std::vector<Bytes>{UcpAck(op.TRN, 1)}; });
  }

  // Must be called before the deliveries it should see; WithoutAHandlerNothingIsAcknowledged shows
  // that frames arriving with no handler are never replayed.
  void HandleMessages() { CollectMessages(*Vane, Messages); }
  void HandleReports() {
    Vane->OnStatusReportReceived = [this](TObject* Sender, TDateTime MessageTimeStamp, const std::string& Destination,
                                          const std::string& Originator, uint8_t Status, int32_t Reason,
                                          TDateTime TimeStamp) {
      // Checks that the event reports the component itself as its sender.
      EXPECT_EQ(Sender, Vane.get());
      Reports.push_back({MessageTimeStamp, Destination, Originator, Status, Reason, TimeStamp});
    };
  }

  void Start() {
    Connect();
    // Without authentication no frame is sent and the state goes straight to rsLoggedIn, so the
    // first frame a test reads is its own.
    ASSERT_EQ(Vane->InitializeSession("4912345", 1, 1, "secret", false), 0);
    ASSERT_EQ(Vane->State(), rsLoggedIn);
  }

  // The next frame the client sent, read as UCP.
  UcpParsed Next(std::chrono::milliseconds TimeOut = 2s) {
    const Bytes frame = SessionFixture::Next(TimeOut);
    // On a timeout the fixture yields no bytes; a default UcpParsed then fails the caller's field
    // checks instead of throwing.
    if (frame.empty()) return {};
    // Checks the frame's length and checksum digits before parsing it, so a malformed frame is
    // reported with its text.
    EXPECT_TRUE(UcpFrameConsistent(frame)) << ToText(frame);
    auto parsed = ParseUcpFrame(frame);
    EXPECT_TRUE(parsed.has_value()) << ToText(frame);
    return parsed.value_or(UcpParsed{});
  }

  int32_t Submit(const std::string& Destination, const std::u16string& Text, TDateTime& TimeStamp,
                 TbcEncodingType Encoding = et7BitText, const std::string& Header = "", TbcSubmitOptionSet Options = {},
                 const std::string& Originator = "4967890") {
    // The defaults give a 7-bit submission with no header or options from a numeric originator,
    // which the expected LEN arithmetic below relies on.
    return Vane->SubmitMessage(Destination, Originator, Text, Encoding, Header, Options, TimeStamp);
  }

  // Skips the client's frames up to its next operation of type OT.
  bool NextOperation(int OT) {
    // Skips at most ten frames, such as results or keep-alives of another kind, and gives false if
    // the wanted operation has not appeared by then.
    for (int i = 0; i < 10; ++i) {
      const UcpParsed op = Next();
      if (op.OR == 'O' && op.OT == OT) return true;
    }
    return false;
  }

  std::vector<Delivered> Messages;
  std::vector<Reported> Reports;
};

// ---------------------------------------------------------------------------
// Session start

TEST_F(UcpSession, NewComponentHasItsDefaults) {
  TbcTellvaneUCP vane;
  EXPECT_EQ(vane.KeepAliveOperation(), uoSMTAlert);
  EXPECT_TRUE(vane.KeepAlive());
  // Keep-alive interval and response timeout are in milliseconds, as the SetKeepAliveInterval(150)
  // and SetResponseTimeOut(100) calls below show.
  EXPECT_EQ(vane.KeepAliveInterval(), 10000);
  EXPECT_EQ(vane.ResponseTimeOut(), 10000);
  EXPECT_EQ(vane.State(), rsNotConnected);
  EXPECT_EQ(vane.Address(), "");
  EXPECT_EQ(vane.LastTimeStamp(), 0);
  EXPECT_EQ(vane.ProtocolName(), "ucp");
}

TEST_F(UcpSession, InitializeSessionBeforeConnectIsNotAllowedButKeepsTheAddress) {
  // The address is stored even though the call is refused, unlike an address refused for its
  // content (InitializeSessionRefusesAnAddressThatWouldBreakTheFrame).
  EXPECT_EQ(Vane->InitializeSession("4912345", 1, 1, "secret", true), rcNotAllowed);
  EXPECT_EQ(Vane->State(), rsNotConnected);
  EXPECT_EQ(Vane->Address(), "4912345");
  EXPECT_EQ(Centre.ClientsAccepted(), 0u);
}

TEST_F(UcpSession, WithoutAuthenticationNothingIsSentAndSubmissionsMayFollow) {
  Start();
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
  TDateTime stamp = 0;
  EXPECT_EQ(Submit("0612345678", u"Hi", stamp), 0);
  EXPECT_EQ(Next().OT, 51);
  EXPECT_EQ(Vane->InitializeSession("4912345", 1, 1, "", false), rcNotAllowed);  // already logged in
  EXPECT_EQ(Vane->State(), rsLoggedIn);
}

TEST_F(UcpSession, WithAuthenticationOpensTheSession) {
  Connect();
  EXPECT_EQ(Vane->InitializeSession("4912345", 1, 6, "pw", true), 0);
  EXPECT_EQ(Vane->State(), rsLoggedIn);
  const UcpParsed op = Next();
  EXPECT_EQ(op.OR, 'O');
  EXPECT_EQ(op.OT, 60);
  // PWD travels as hexadecimal: "pw" is 0x70 0x77, giving "7077". The two numeric arguments become
  // the "1" and "6" after the address, and "0100" is the version field.
  EXPECT_EQ(op.Fields, (std::vector<std::string>{"4912345", "1", "6", "1", "7077", "", "0100", "", "", "", "", ""}));
}

// A refused login leaves the session initialized; the next InitializeSession
// either logs in again or, without authentication, lets submissions through.
TEST_F(UcpSession, RepeatedInitializeSessionAfterAFailedLogin) {
  struct Case {
    bool Authenticate;
    int32_t Result;
    bool SendsLogin;
  };
  // First case: the retry authenticates, logs in and returns 0. Second case: the retry skips
  // authentication; it returns rcNotAllowed yet still moves the state to rsLoggedIn.
  for (const Case c : {Case{true, 0, true}, Case{false, rcNotAllowed, false}}) {
    SCOPED_TRACE(c.Authenticate);
    // A negative result with error "01" is handed back as InitializeSession's return value 1.
    Answers.On(60, [](const UcpParsed& op) { return std::vector<Bytes>{UcpNack(op.TRN, 60, "01")}; });
    Connect();
    EXPECT_EQ(Vane->InitializeSession("4912345", 1, 1, "wrong", true), 1);
    EXPECT_EQ(Vane->State(), rsInitialized);
    EXPECT_EQ(Next().OT, 60);
    TDateTime stamp = 0;
    // In rsInitialized submissions are refused without sending, which the 20 ms silence below
    // confirms.
    EXPECT_EQ(Submit("0612345678", u"Hi", stamp), rcNotAllowed);
    EXPECT_TRUE(Centre.NoFrameWithin(20ms));

    Answers.On(60, [](const UcpParsed& op) { return std::vector<Bytes>{UcpAck(op.TRN, 60)}; });
    EXPECT_EQ(Vane->InitializeSession("4912345", 1, 1, "right", c.Authenticate), c.Result);
    EXPECT_EQ(Vane->State(), rsLoggedIn);
    if (c.SendsLogin) {
      // "right" in hexadecimal, so the retry sends the new password, not the refused one.
      EXPECT_EQ(Next().Field(5), "7269676874");
    }
    EXPECT_EQ(Submit("0612345678", u"Hi", stamp), 0);
    EXPECT_EQ(Next().OT, 51);

    Vane->Disconnect();
    // Disconnect completes asynchronously, so the loop pumps until the state settles before
    // reconnecting for the next case.
    ASSERT_TRUE(PumpUntil([&] { return Vane->State() == rsNotConnected; }));
  }
}

// Every session numbers its operations from 01 on, round through 99 and 00;
// a refused operation takes no number, and results echo the centre's.
TEST_F(UcpSession, OperationsCountTheirTRNPerSession) {
  Start();
  TDateTime stamp = 0;
  // A refused submission takes no TRN, so the first keep-alive below still gets 01.
  EXPECT_EQ(Submit("06/12", u"Hi", stamp), rcArgumentRefused);
  std::vector<int> sent, expected;
  // Alive sends one keep-alive per call. TRNs run 1..99, then 0 at i = 100 and 1 at i = 101, so
  // the expected value is i % 100 and the following submission gets 02.
  for (int i = 1; i <= 101; ++i) {
    ASSERT_EQ(Vane->Alive(), 0);
    sent.push_back(Next().TRN);
    expected.push_back(i % 100);
  }
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(Submit("0612345678", u"Hi", stamp), 0);
  EXPECT_EQ(Next().TRN, 2);

  Vane->Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return Vane->State() == rsNotConnected; }));
  Connect();
  ASSERT_EQ(Vane->InitializeSession("4912345", 1, 1, "secret", true), 0);
  const UcpParsed login = Next();
  EXPECT_EQ(login.OT, 60);
  EXPECT_EQ(login.TRN, 1) << "a new session starts again at 01";
}

TEST_F(UcpSession, LoginWithoutAnswerTimesOut) {
  Answers.Silent(60);
  Connect();
  Vane->SetResponseTimeOut(100);
  // With the 100 ms timeout and no answer the call returns rcNoResponse and leaves the session
  // merely initialized.
  EXPECT_EQ(Vane->InitializeSession("4912345", 1, 1, "pw", true), rcNoResponse);
  EXPECT_EQ(Vane->State(), rsInitialized);
}

TEST_F(UcpSession, LoginChecksNoState) {
  Start();
  // Login sends operation 60 even in rsLoggedIn; only InitializeSession checks the state.
  EXPECT_EQ(Vane->Login("4912345", 2, 1, "pw"), 0);
  EXPECT_EQ(Next().OT, 60);
  EXPECT_EQ(Vane->State(), rsLoggedIn);
}

// ---------------------------------------------------------------------------
// Submissions

TEST_F(UcpSession, SubmitResultsAndTheTimeStampTheyHandBack) {
  Start();
  TDateTime stamp = -1;
  EXPECT_EQ(Submit("0612345678", u"Hi", stamp), 0);
  // The acknowledgement's "0612345678:010104120000" yields kStamp2004, which also becomes
  // LastTimeStamp.
  EXPECT_EQ(stamp, kStamp2004);
  EXPECT_EQ(Vane->LastTimeStamp(), kStamp2004);

  Answers.On(51, [](const UcpParsed& op) { return std::vector<Bytes>{UcpNack(op.TRN, 51, "02")}; });
  stamp = -1;
  // A negative result hands back its error code as a number ("02" gives 2), and the stamp falls
  // back to the last one received.
  EXPECT_EQ(Submit("0612345678", u"Hi", stamp), 2);
  EXPECT_EQ(stamp, kStamp2004);

  Answers.On(51, [](const UcpParsed& op) { return std::vector<Bytes>{UcpNack(op.TRN, 51, "")}; });
  // A negative result with no error code gives rcNegativeAck instead of a number.
  EXPECT_EQ(Submit("0612345678", u"Hi", stamp), rcNegativeAck);

  Answers.On(51, [](const UcpParsed& op) { return std::vector<Bytes>{UcpAck(op.TRN, 51, "0612345678")}; });
  stamp = -1;
  // An acknowledgement without the ":SCTS" part still succeeds, and the stamp stays the previous
  // kStamp2004.
  EXPECT_EQ(Submit("0612345678", u"Hi", stamp), 0);
  EXPECT_EQ(stamp, kStamp2004);

  Answers.Silent(51);
  stamp = -1;
  EXPECT_EQ(Submit("0612345678", u"Hi", stamp), rcNoResponse);
  EXPECT_EQ(stamp, kStamp2004);
}

TEST_F(UcpSession, SubmitOutsideASessionSendsNothingAndHandsBackThePreviousTimeStamp) {
  Start();
  TDateTime stamp = 0;
  ASSERT_EQ(Submit("0612345678", u"Hi", stamp), 0);
  Vane->Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return Vane->State() == rsNotConnected; }));
  // Drains the first submission so the silence check below sees only what the refused submission
  // would send.
  ASSERT_EQ(Centre.NextFrame(1s).has_value(), true);

  stamp = -1;
  EXPECT_EQ(Submit("0612345678", u"Hi", stamp), rcNotAllowed);
  EXPECT_EQ(stamp, kStamp2004);
  EXPECT_TRUE(Centre.NoFrameWithin(20ms));
}

TEST_F(UcpSession, SubmissionsInEachEncodingWithHeaderAndOptions) {
  struct Case {
    std::u16string Text;
    TbcEncodingType Encoding;
    std::string Header;
    TbcSubmitOptionSet Options;
    std::string Originator;
    // Expected fields.
    std::string OAdC, NRq, MT, NB, Msg, OTOA, XSer;
  };
  // For "ALPHA" the originator is packed alphanumerically with OTOA 5039. Its first two digits
  // give the packed length in hexadecimal digits: 5 characters × 7 bits = 35 bits = 5 octets = 10
  // digits = "0A". A header becomes XSer "01" followed by the header digits. The class-1 and
  // direct-display options add a "02" entry with one octet. NRq is "1" only with
  // soRequestStatusReport.
  const Case cases[] = {
      {u"Hi",
       et7BitText,
       "050003010201",
       {soRequestStatusReport},
       "ALPHA",
       "0A4126141904",
       "1",
       "3",
       "",
       "4869",
       "5039",
       "01050003010201"},
      {u"CAFE",
       et8BitHexadecimal,
       "0B0504",
       {soMessageClass1},
       "4967890",
       "4967890",
       "",
       "4",
       "16",
       "CAFE",
       "",
       "010B0504020115"},
      {u"\u03A9",
       etUCS2Text,
       "",
       {soDirectDisplay, soRequestStatusReport},
       "+4967890",
       "+4967890",
       "1",
       "4",
       "16",
       "03A9",
       "",
       "020118"},
  };
  Start();
  // Start sent nothing, so the first submission is the session's TRN 01.
  int trn = 1;  // the session's operations count from 01
  for (const auto& c : cases) {
    TDateTime stamp = 0;
    EXPECT_EQ(Submit("0612345678", c.Text, stamp, c.Encoding, c.Header, c.Options, c.Originator), 0);
    const UcpParsed op = Next();
    // Each submission has 33 fields whatever its options, so the indexes below are fixed
    // positions.
    ASSERT_EQ(op.Fields.size(), 33u);
    EXPECT_EQ(op.TRN, trn++);
    EXPECT_EQ(op.OT, 51);
    EXPECT_EQ(op.Field(1), "0612345678");
    EXPECT_EQ(op.Field(2), c.OAdC);
    EXPECT_EQ(op.Field(4), c.NRq);
    EXPECT_EQ(op.Field(6), "7");
    EXPECT_EQ(op.Field(19), c.MT);
    EXPECT_EQ(op.Field(20), c.NB);
    EXPECT_EQ(op.Field(21), c.Msg);
    EXPECT_EQ(op.Field(29), c.OTOA);
    EXPECT_EQ(op.Field(31), c.XSer);
  }
}

TEST_F(UcpSession, ArgumentsThatWouldBreakTheFrameAreRefused) {
  struct Case {
    const char* Name;
    std::string Destination;
    std::u16string Text;
    TbcEncodingType Encoding;
    std::string Header;
  };
  // Each case would put a '/' separator or a control byte into a field, make a hexadecimal field
  // odd or non-hexadecimal, or push LEN past five digits. For example, 25000 UCS2 characters need
  // 100000 hex digits, more than 99999 alone.
  const Case cases[] = {
      {"separator in destination", "06/1234", u"Hi", et7BitText, ""},
      {"control byte in destination", "0612\x03", u"Hi", et7BitText, ""},
      {"second operation in destination",
       "1/\x03\x02"
       "01/00027/O/31/12345/0100/E7",
       u"Hi", et7BitText, ""},
      {"separator in 8-bit text", "0612", u"41/42", et8BitHexadecimal, ""},
      {"odd 8-bit text", "0612", u"ABC", et8BitHexadecimal, ""},
      {"8-bit text beyond ASCII", "0612", u"4\u00C1", et8BitHexadecimal, ""},
      {"separator in header", "0612", u"Hi", et7BitText, "05/003"},
      {"odd header", "0612", u"Hi", etUCS2Text, "050"},
      {"header of no hexadecimal", "0612", u"Hi", etUCS2Text, "0G"},
      // LEN has five digits: a longer frame would reach the centre with a wrong length.
      {"text beyond what LEN counts", "0612", std::u16string(25000, u'A'), etUCS2Text, ""},
      {"header beyond what LEN counts", "0612", u"Hi", et7BitText, std::string(100000, '0')},
  };
  Start();
  TDateTime stamp = 0;
  // A first accepted submission shows the session works, so the refusals below come from the
  // arguments and not from the state.
  ASSERT_EQ(Submit("0612345678", u"Hi", stamp), 0);
  ASSERT_EQ(Next().OT, 51);
  for (const auto& c : cases) {
    stamp = -1;
    EXPECT_EQ(Submit(c.Destination, c.Text, stamp, c.Encoding, c.Header), rcArgumentRefused) << c.Name;
    // Refused arguments still hand back the last time stamp.
    EXPECT_EQ(stamp, kStamp2004) << c.Name;
  }
  // An alphanumeric originator counts its packed length in two hexadecimal
  // digits: 146 characters pack into 128 octets, one too many.
  EXPECT_EQ(Submit("0612", u"Hi", stamp, et7BitText, "", {}, std::string(146, 'A')), rcArgumentRefused);
  EXPECT_EQ(Vane->Login("49/1", 1, 1, "pw"), rcArgumentRefused);
  // The password doubles in hexadecimal to 100000 digits, beyond what LEN counts.
  EXPECT_EQ(Vane->Login("4912345", 1, 1, std::string(50000, 'p')), rcArgumentRefused);  // 100000 hex digits
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
  // An alphanumeric originator travels packed, so any character is safe there.
  EXPECT_EQ(Submit("0612345678", u"Hi", stamp, et7BitText, "", {}, "A/B"), 0);
  // The '/' vanishes in the packed encoding, so the field equals what the codec produces for
  // "A/B".
  EXPECT_EQ(Next().Field(2), bcTellvaneUCP::EncodeAlphaNumericOriginator("A/B"));
  // 145 characters pack into 127 octets: length digits "FE".
  EXPECT_EQ(Submit("0612", u"Hi", stamp, et7BitText, "", {}, std::string(145, 'A')), 0);
  EXPECT_EQ(Next().Field(2).substr(0, 2), "FE");
}

// The component encodes an alphanumeric originator once for its check and the
// frame, and checks 8-bit text in the frame it builds: a submission refused
// there sends nothing and gives its TRN back, and one accepted goes out as the
// codec builds it.
TEST_F(UcpSession, SubmissionsCheckedInTheFrameKeepTheNumbering) {
  struct Case {
    const char* Name;
    std::string Originator;
    std::u16string Text;
    TbcEncodingType Encoding;
    std::string Header;
    bool Fits;
  };
  // Fits tells whether the codec's frame is accepted. 99990 8-bit digits plus the other fields
  // pass 99999, while 280 digits from "ALPHA" stay well inside.
  const Case cases[] = {
      {"8-bit data", "4967890", u"0aFf", et8BitHexadecimal, "", true},
      {"separator in 8-bit text", "4967890", u"41/42", et8BitHexadecimal, "", false},
      {"empty 8-bit text", "4967890", u"", et8BitHexadecimal, "050003010201", true},
      {"a surrogate pair converts to one ?", "4967890", u"41\xD83D\xDE00", et8BitHexadecimal, "", false},
      {"8-bit text beyond ASCII", "4967890", u"4\u00C1", et8BitHexadecimal, "", false},
      {"alphanumeric originator of 145", std::string(145, 'A'), u"Hi", et7BitText, "", true},
      {"alphanumeric originator of 146", std::string(146, 'A'), u"Hi", et7BitText, "", false},
      {"UCS2 from an alphanumeric originator", "A/B", u"\u0416x", etUCS2Text, "050003010201", true},
      {"8-bit data past what LEN counts", "4967890", std::u16string(99990, u'0'), et8BitHexadecimal, "", false},
      {"8-bit data from an alphanumeric originator", "ALPHA", std::u16string(280, u'A'), et8BitHexadecimal, "", true},
  };
  Start();
  TDateTime stamp = 0;
  ASSERT_EQ(Submit("0612345678", u"Hi", stamp), 0);
  // Later accepted submissions must continue from this TRN, one each, with refused cases skipped.
  int trn = Next().TRN;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t result = Submit("0612", c.Text, stamp, c.Encoding, c.Header, {}, c.Originator);
    if (!c.Fits) {
      EXPECT_EQ(result, rcArgumentRefused);
      continue;
    }
    EXPECT_EQ(result, 0);
    TbcSMSCMessageUCP expected;
    // Only accepted cases advance the expected TRN, so a refused case that consumed a number would
    // shift every later frame.
    expected.TRNCounter = ++trn;
    expected.EncodeSubmitMsg("0612", c.Originator, c.Text, c.Encoding, c.Header, {});
    // Compares raw bytes with TbcSMSCMessageUCP's own encoding, not parsed fields.
    EXPECT_EQ(SessionFixture::Next(), expected.Data) << "a refused submission sends nothing and keeps its TRN";
  }
}

TEST_F(UcpSession, InitializeSessionRefusesAnAddressThatWouldBreakTheFrame) {
  Connect();
  EXPECT_EQ(Vane->InitializeSession("49/12", 1, 1, "pw", false), rcArgumentRefused);
  // A refused address is not stored and the state stays rsConnected, so a valid InitializeSession
  // can still follow.
  EXPECT_EQ(Vane->State(), rsConnected);
  EXPECT_EQ(Vane->Address(), "");
  // Every keep-alive carries the address, so it must leave a keep-alive within what LEN counts.
  EXPECT_EQ(Vane->InitializeSession(std::string(99990, '4'), 1, 1, "pw", false), rcArgumentRefused);
  EXPECT_EQ(Vane->State(), rsConnected);
  EXPECT_TRUE(Vane->Address().empty());
  EXPECT_EQ(Vane->InitializeSession("4912", 1, 1, "pw", false), 0);
}

// The largest frame LEN can count (99999 characters between STX and ETX) is
// sent; a submission that needs more is refused.
TEST_F(UcpSession, SubmissionsUpToTheLargestLengthAreSent) {
  Start();
  // The 7-bit "Hi" from 4967890 to 0612345678 takes LEN 72; a header of N
  // hexadecimal digits adds "01" and the N digits to XSer: LEN 74 + N.
  struct Case {
    size_t HeaderDigits;
    int32_t Result;
  };
  // 74 + 99924 = 99998, the largest LEN an even header length reaches, since odd headers are
  // refused. 74 + 99926 = 100000 does not fit in five digits.
  for (const Case c : {Case{99924, 0}, Case{99926, rcArgumentRefused}}) {
    SCOPED_TRACE(c.HeaderDigits);
    TDateTime stamp = 0;
    EXPECT_EQ(Submit("0612345678", u"Hi", stamp, et7BitText, std::string(c.HeaderDigits, '0')), c.Result);
    if (c.Result == 0) {
      const UcpParsed op = Next();
      EXPECT_EQ(op.LEN, 99998);
      // XSer holds "01" plus the header digits, as the header was passed.
      EXPECT_EQ(op.Field(31).size(), c.HeaderDigits + 2);
    } else {
      EXPECT_TRUE(Centre.NoFrameWithin(50ms));
    }
  }
}

// ---------------------------------------------------------------------------
// Deliveries and notifications

TEST_F(UcpSession, DeliveriesFireTheirEventsAndAreAcknowledged) {
  HandleMessages();
  HandleReports();
  Start();
  // XSer "0103AABBCC" is entry 01 of 3 octets, which becomes the binary header; entry "020108"
  // goes with the UCS2 text "00480069" that decodes to "Hi". SCTS "150604123015" is 15 June 2004
  // 12:30:15.
  Push(UcpDeliver({.TRN = 7,
                   .AdC = "4912345",
                   .OAdC = "4967890",
                   .SCTS = "150604123015",
                   .MT = "3",
                   .Msg = "00480069",
                   .XSer = "0103AABBCC020108"}));
  ASSERT_TRUE(PumpUntil([&] { return Messages.size() == 1; }));
  EXPECT_EQ(Messages[0].Destination, "4912345");
  EXPECT_EQ(Messages[0].Originator, "4967890");
  EXPECT_EQ(Messages[0].Text, u"Hi");
  EXPECT_EQ(Messages[0].Encoding, etUCS2Text);
  EXPECT_EQ(Messages[0].UserDataHeader, "\xAA\xBB\xCC");
  EXPECT_EQ(Messages[0].TimeStamp, At(2004, 6, 15, 12, 30, 15));
  UcpParsed ack = Next();
  EXPECT_EQ(ack.TRN, 7);
  EXPECT_EQ(ack.OR, 'R');
  EXPECT_EQ(ack.OT, 52);
  // A positive result to a delivery echoes its TRN and OT 52 with two empty fields after "A".
  EXPECT_EQ(ack.Fields, (std::vector<std::string>{"A", "", ""}));

  const TDateTime before = Now();
  // An operation 01 delivery carries no SCTS, so its time stamp comes from the local clock,
  // checked against before.
  Push(UcpFrame(8, 'O', 1, {"4912345", "4967890", "", "3", "4869"}));
  ASSERT_TRUE(PumpUntil([&] { return Messages.size() == 2; }));
  EXPECT_EQ(Messages[1].Text, u"Hi");
  EXPECT_EQ(Messages[1].Encoding, et7BitText);
  EXPECT_GE(Messages[1].TimeStamp, before);
  ack = Next();
  EXPECT_EQ(ack.TRN, 8);
  EXPECT_EQ(ack.OT, 1);
  // The result of an operation 01 has one field fewer than that of 52 or 53.
  EXPECT_EQ(ack.Fields, (std::vector<std::string>{"A", ""}));

  // The notification of a message sent from 4912345 to 0612345678.
  Push(UcpNotify({.TRN = 9,
                  .AdC = "4912345",
                  .OAdC = "0612345678",
                  .SCTS = "010104120000",
                  .Dst = "2",
                  .Rsn = "108",
                  .DSCTS = "020104120101"}));
  ASSERT_TRUE(PumpUntil([&] { return Reports.size() == 1; }));
  EXPECT_EQ(Reports[0].MessageTimeStamp, kStamp2004);
  // The report's Destination is the notification's OAdC and its Originator the AdC, which matches
  // the notified message that went from 4912345 to 0612345678.
  EXPECT_EQ(Reports[0].Destination, "0612345678");
  EXPECT_EQ(Reports[0].Originator, "4912345");
  EXPECT_EQ(Reports[0].Status, 2);
  EXPECT_EQ(Reports[0].Reason, 108);
  // DSCTS "020104120101" is 2 January 2004 12:01:01; SCTS gives the MessageTimeStamp kStamp2004.
  EXPECT_EQ(Reports[0].TimeStamp, At(2004, 1, 2, 12, 1, 1));
  ack = Next();
  EXPECT_EQ(ack.TRN, 9);
  EXPECT_EQ(ack.OT, 53);
  EXPECT_EQ(ack.Fields, (std::vector<std::string>{"A", "", ""}));
  // The notification fires only the report event, not a message.
  EXPECT_EQ(Messages.size(), 2u);
}

TEST_F(UcpSession, WithoutAHandlerNothingIsAcknowledged) {
  Start();
  Push(UcpDeliver({.TRN = 7, .AdC = "1", .OAdC = "2", .Msg = "41"}));
  // Neither handler is set, so none of the three deliveries below is answered, while the 31
  // operation and 52 result are dropped as the driver does not take them.
  Push(UcpFrame(8, 'O', 1, {"1", "2", "", "3", "41"}));
  Push(UcpNotify({.TRN = 9, .AdC = "1", .OAdC = "2", .Dst = "0"}));
  // Operations the driver does not take are dropped unanswered as well.
  Push(UcpFrame(10, 'O', 31, {"1", "0100"}));
  Push(UcpFrame(11, 'R', 52, {"A", "", ""}));
  PumpFor(100ms);
  EXPECT_TRUE(Centre.NoFrameWithin(20ms));
  // A handler assigned now takes the next delivery only.
  HandleMessages();
  Push(UcpDeliver({.TRN = 12, .AdC = "1", .OAdC = "2", .Msg = "42"}));
  ASSERT_TRUE(PumpUntil([&] { return !Messages.empty(); }));
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, u"B");
  // The acknowledgement carries the new delivery's TRN 12, so nothing earlier was answered late.
  EXPECT_EQ(Next().TRN, 12);
}

// ---------------------------------------------------------------------------
// Keep-alive

TEST_F(UcpSession, IdleLinkSendsTheChosenKeepAliveWithTheSessionAddress) {
  struct Case {
    TbcKeepAliveOperationUCP Operation;
    int OT;
    std::vector<std::string> Fields;
  };
  // The keep-alive uses the session address as AdC for 31 and as OAdC for 01, and operation 01
  // sends a fixed hexadecimal text with MT 3.
  const Case cases[] = {
      {uoSMTAlert, 31, {"4912345", "0100"}},
      {uoFantomCallInput, 1, {"", "4912345", "", "3", "4B6565702D416C697665"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.OT);
    Vane->SetKeepAliveOperation(c.Operation);
    Vane->SetKeepAliveInterval(150);  // well above a scheduling stall before the session starts
    Start();
    // The second keep-alive shows that the answer to the first released it.
    for (int i = 0; i < 2; ++i) {
      const UcpParsed op = Next();
      EXPECT_EQ(op.OR, 'O');
      EXPECT_EQ(op.OT, c.OT);
      EXPECT_EQ(op.Fields, c.Fields);
    }
    // A short pump lets any disconnect caused by the keep-alive reach Reasons before the check.
    PumpFor(10ms);
    EXPECT_TRUE(Reasons.empty());
    Vane->Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return Vane->State() == rsNotConnected; }));
    // Drains frames left over from this case so the next case starts with an empty queue.
    while (Centre.NextFrame(50ms)) {
    }
    Reasons.clear();
  }
}

TEST_F(UcpSession, NegativeKeepAliveResultKeepsTheSession) {
  Answers.On(31, [](const UcpParsed& op) { return std::vector<Bytes>{UcpNack(op.TRN, 31, "03")}; });
  Vane->SetKeepAliveInterval(150);  // well above a scheduling stall before the session starts
  Start();
  // After a negative result the next keep-alive still follows, and no disconnect reason is
  // recorded.
  EXPECT_EQ(Next().OT, 31);
  EXPECT_EQ(Next().OT, 31);
  PumpFor(10ms);
  EXPECT_TRUE(Reasons.empty());
}

TEST_F(UcpSession, UnansweredKeepAliveEndsTheSession) {
  Answers.Silent(31);
  Vane->SetKeepAliveInterval(150);  // well above a scheduling stall before the session starts
  Vane->SetResponseTimeOut(100);
  Start();
  EXPECT_EQ(Next().OT, 31);
  ASSERT_TRUE(PumpUntil([&] { return !Reasons.empty(); }));
  // With the 31 answer silent and a 100 ms timeout, the session ends with exactly one reason,
  // drNoKeepAliveAnswer.
  EXPECT_EQ(Reasons, std::vector<int32_t>{drNoKeepAliveAnswer});
}

// ---------------------------------------------------------------------------
// Framing of what the centre sends

TEST_F(UcpSession, GarbageBeforeAResultIsSkippedAndAWrongChecksumIsNoObstacle) {
  Start();
  Answers.On(51, [](const UcpParsed& op) {
    Bytes ack = UcpAck(op.TRN, 51, "0612345678:010104120000");
    // The frame ends with two checksum digits and ETX, so size − 3 is the first checksum digit;
    // flipping between '0' and '1' always changes it.
    const size_t checksum = ack.size() - 3;
    ack[checksum] = ack[checksum] == '0' ? '1' : '0';
    // The garbage goes in the same write as the result, so the reader has to skip it to find STX.
    Bytes frames = ToBytes("GARBAGE, GARBAGE!");
    frames.insert(frames.end(), ack.begin(), ack.end());
    return std::vector<Bytes>{frames};
  });
  TDateTime stamp = 0;
  EXPECT_EQ(Submit("0612345678", u"Hi", stamp), 0);
  // The stamp still comes from the damaged frame, so the checksum is not used to reject it.
  EXPECT_EQ(stamp, kStamp2004);
  EXPECT_TRUE(Reasons.empty());
}

TEST_F(UcpSession, FramesBeyondSixtyFourKilobytesAreReceived) {
  HandleMessages();
  Start();
  std::string hex;
  // 40000 characters need 80000 hex digits, so the frame is larger than 65535 bytes.
  for (int i = 0; i < 40000; ++i) hex += "41";
  Push(UcpDeliver({.TRN = 2, .AdC = "1", .OAdC = "2", .Msg = hex}));
  ASSERT_TRUE(PumpUntil([&] { return !Messages.empty(); }));
  EXPECT_EQ(Messages[0].Text, std::u16string(40000, u'A'));
  EXPECT_EQ(Next().TRN, 2);
}

// ---------------------------------------------------------------------------
// An independent decoder

// A character field as the dissector prints it.
std::string Quoted(const std::string& Value) { return Value.empty() ? "" : "'" + Value + "'"; }

// The services ("0x01,0x02") and data ("0003010201,08") of an XSer text, as
// the dissector lists them.
std::pair<std::string, std::string> ExtraServiceEntries(const std::string& XSer) {
  std::string services, data;
  for (size_t at = 0; at + 4 <= XSer.size();) {
    // Each entry has two hex digits of type, two of length in octets, then twice that many data
    // digits. For example "0103AABBCC020108" gives services "0x01,0x02" and data "AABBCC,08". The
    // loop stops once fewer than four digits remain.
    const size_t length = std::stoul(XSer.substr(at + 2, 2), nullptr, 16) * 2;
    services += (services.empty() ? "" : ",") + std::string("0x") + XSer.substr(at, 2);
    data += (data.empty() ? "" : ",") + XSer.substr(at + 4, length);
    at += 4 + length;
  }
  return {services, data};
}

// What the dissector shows of an operation of each type the conversation
// carries, beyond its header.
const std::map<int, std::function<TsharkExpected(const UcpParsed&)>> kOperationShown = {
    {60,
     [](const UcpParsed&) {
       // The dissector reads the hexadecimal password.
       return TsharkExpected{{"ucp.parm.OAdC", "4912345"}, {"ucp.parm.PWD", "secret"}};
     }},
    {31,
     [](const UcpParsed&) {
       // A keep-alive 31 carries only the session address among the fields compared.
       return TsharkExpected{{"ucp.parm.AdC", "4912345"}};
     }},
    {1,
     [](const UcpParsed& op) {
       // The dissector shows the text of an operation 01 decoded from its hexadecimal field.
       return TsharkExpected{{"ucp.parm.AdC", op.Field(1)},
                             {"ucp.parm.OAdC", op.Field(2)},
                             {"ucp.parm.MT", "'3'"},
                             {"ucp.parm.AMsg", ToText(HexStrToBin(op.Field(5)))}};
     }},
    {51,
     [](const UcpParsed& op) {
       const auto [services, data] = ExtraServiceEntries(op.Field(31));
       TsharkExpected shown = {{"ucp.parm.AdC", op.Field(1)},         {"ucp.parm.OAdC", op.Field(2)},
                               {"ucp.parm.NRq", Quoted(op.Field(4))}, {"ucp.parm.MT", Quoted(op.Field(19))},
                               {"ucp.parm.NB", op.Field(20)},         {"ucp.parm.OTOA", op.Field(29)},
                               {"ucp.xser.service", services},        {"ucp.xser.data", data}};
       // Entry 51 also serves OT 52 deliveries, but only OT 51 with MT 3 expects AMsg, so a
       // delivery's text is not compared.
       if (op.OT == 51 && op.Field(19) == "3") shown["ucp.parm.AMsg"] = ToText(HexStrToBin(op.Field(21)));
       return shown;
     }},
    {53,
     [](const UcpParsed&) {
       // The expected values are fixed to the single notification the conversation pushes.
       return TsharkExpected{{"ucp.parm.AdC", "4912345"},
                             {"ucp.parm.OAdC", "0612345678"},
                             {"ucp.parm.Dst", "'2'"},
                             {"ucp.parm.Rsn", "108"}};
     }},
};

// What the dissector shows of a frame: its header, and the acknowledgement
// of a response or the fields of an operation.
TsharkExpected UcpShown(const UcpParsed& Frame) {
  TsharkExpected shown = {{"ucp.hdr.TRN", std::to_string(Frame.TRN)},
                          {"ucp.hdr.O_R", Quoted(std::string(1, Frame.OR))},
                          {"ucp.hdr.OT", std::to_string(Frame.OT)}};
  if (Frame.OR == 'R') {
    shown["ucp.parm.ACK"] = Quoted(Frame.Field(1));
    // std::stoi drops a leading zero, so error "02" is expected as "2".
    if (Frame.Field(1) == "N") shown["ucp.parm.EC"] = std::to_string(std::stoi(Frame.Field(2)));
    return shown;
  }
  // A delivery (52) shows what a submission (51) does.
  auto operation = kOperationShown.find(Frame.OT == 52 ? 51 : Frame.OT);
  // Operation types missing from kOperationShown are checked on their header alone.
  if (operation != kOperationShown.end()) shown.merge(operation->second(Frame));
  return shown;
}

TEST_F(UcpSession, WiresharkDecodesEveryFrameKindAsExpected) {
  // Returns early when tshark cannot be found, so nothing below runs without it.
  if (!RequirePeer(HaveTshark(), "tshark")) return;
  HandleMessages();
  HandleReports();
  Connect();
  ASSERT_EQ(Vane->InitializeSession("4912345", 1, 1, "secret", true), 0);
  ASSERT_EQ(Next().OT, 60);
  TDateTime stamp = 0;
  ASSERT_EQ(Submit("0612345678", u"Hi", stamp, et7BitText, "050003010201", {soRequestStatusReport}, "ALPHA"), 0);
  ASSERT_EQ(Next().OT, 51);
  // This answer stays in place, so the later UCS2 submission is refused with code 2 as well.
  Answers.On(51, [](const UcpParsed& op) { return std::vector<Bytes>{UcpNack(op.TRN, 51, "02", "bad")}; });
  ASSERT_EQ(Submit("0612345678", u"CAFE", stamp, et8BitHexadecimal, "", {soMessageClass1}), 2);
  ASSERT_EQ(Next().OT, 51);
  Push(UcpDeliver({.TRN = 7,
                   .AdC = "4912345",
                   .OAdC = "4967890",
                   .SCTS = "150604123015",
                   .MT = "3",
                   .Msg = "00480069",
                   .XSer = "0103AABBCC020108"}));
  ASSERT_TRUE(PumpUntil([&] { return Messages.size() == 1; }));
  ASSERT_EQ(Next().OT, 52);
  Push(UcpFrame(8, 'O', 1, {"4912345", "4967890", "", "3", "4869"}));
  ASSERT_TRUE(PumpUntil([&] { return Messages.size() == 2; }));
  ASSERT_EQ(Next().OT, 1);
  Push(UcpNotify({.TRN = 9,
                  .AdC = "4912345",
                  .OAdC = "0612345678",
                  .SCTS = "010104120000",
                  .Dst = "2",
                  .Rsn = "108",
                  .DSCTS = "020104120101"}));
  ASSERT_TRUE(PumpUntil([&] { return Reports.size() == 1; }));
  ASSERT_EQ(Next().OT, 53);
  // Keep-alives of both kinds; the submission restarts the interval.
  Vane->SetKeepAliveInterval(30);
  ASSERT_EQ(Submit("0612345678", u"\u03A9", stamp, etUCS2Text, "", {soDirectDisplay}), 2);
  ASSERT_EQ(Next().OT, 51);
  ASSERT_TRUE(NextOperation(31));
  // Switching the keep-alive kind mid-session shows that the next keep-alive uses operation 01.
  Vane->SetKeepAliveOperation(uoFantomCallInput);
  ASSERT_TRUE(NextOperation(1));
  Vane->Disconnect();
  ASSERT_TRUE(PumpUntil([&] { return Vane->State() == rsNotConnected; }));

  const std::vector<LoggedFrame> frames = Conversation();
  // The rows come back in frame order, so row i belongs to frames[i] in the loop below.
  const auto rows =
      DissectConversation(frames, Centre.Port(), "ucp",
                          {"ucp.hdr.OT", "ucp.hdr.TRN", "ucp.hdr.O_R", "ucp.parm.AdC", "ucp.parm.OAdC", "ucp.parm.AMsg",
                           "ucp.parm.ACK", "ucp.parm.EC", "ucp.parm.PWD", "ucp.parm.NRq", "ucp.parm.MT", "ucp.parm.NB",
                           "ucp.parm.OTOA", "ucp.xser.service", "ucp.xser.data", "ucp.parm.Dst", "ucp.parm.Rsn"});
  ASSERT_TRUE(rows.has_value());
  std::set<std::string> kinds;
  for (size_t i = 0; i < frames.size(); ++i) {
    const UcpParsed sent = ParseUcpFrame(frames[i].Frame).value_or(UcpParsed{});
    SCOPED_TRACE(ToText(frames[i].Frame));
    ExpectRowShows((*rows)[i], UcpShown(sent));
    // OT is padded to two digits, so 1 becomes "O01", matching the set below.
    kinds.insert(std::string(1, sent.OR) + (sent.OT < 10 ? "0" : "") + std::to_string(sent.OT));
  }
  // The twelve kinds: each operation of the conversation paired with its result.
  EXPECT_EQ(kinds, (std::set<std::string>{"O60", "R60", "O51", "R51", "O31", "R31", "O01", "R01", "O52", "R52", "O53",
                                          "R53"}));
}

}  // namespace
