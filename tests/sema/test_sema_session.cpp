// The SEMA component against a scripted centre on loopback: the session
// start by request delivery and its states, submissions and the fields they
// hand back, login, refused arguments, the hand-over and answer of deliveries
// and status reports, the request delivery as keep-alive, answers matched to
// their requests by reference and operation, and frames that arrive cut,
// trickled or back to back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "SemaCentre.h"
#include "SessionFixture.h"
#include "TestValues.h"
#include "bcCodePage.h"
#include "bcTellvaneSEMA.h"

using namespace sematest;
using namespace std::chrono_literals;

namespace {

// Each test drives a TbcTellvaneSEMA through SessionFixture against a scripted centre. Answers
// picks, by the operation of each client request, the frames the centre sends back, and Next()
// hands the test the frames the client wrote, in turn. Tests compare those frames with hex text or
// with frames built by the helpers below. An answer script has to be set before the call whose
// request it answers. Each frame the client writes is taken with Next() so that later calls line
// up with later requests. The checks rely on client references starting at 1 with the session and
// rising by one per request sent.
const std::string kTime = "040622123015+0";

// What the centre answers, by the operation of the client's request.
using Script = AnswerScript<uint8_t>;
// Feeds the answer script. Frames of any class other than request yield nothing, so the client's
// answers to deliveries never trigger a scripted reply. A request yields its operation, which is
// the key for Answers, together with the whole frame, which the answer builders read the reference
// from.
std::optional<std::pair<uint8_t, Bytes>> ReadRequest(const Bytes& Frame) {
  if (SemaClass(Frame) != kClassRequest) return std::nullopt;
  return std::pair{SemaOperation(Frame), Frame};
}

// A result octet for the request, with its reference and operation.
Script::Answer Result(uint8_t Value) {
  // Echoes the request's own reference and operation, so the driver matches the result to the
  // waiting call. A changed reference or operation makes the answer get dropped, as the matching
  // test shows.
  return [=](const Bytes& Request) {
    return std::vector<Bytes>{SemaResult(SemaReference(Request), SemaOperation(Request), Value)};
  };
}

// The default MessageReference of 12345 is the "12345" message ID the submit tests expect. kTime
// is the time the same tests expect back as the stamp.
Script::Answer Submitted(uint8_t Value, uint32_t MessageReference = 12345) {
  return [=](const Bytes& Request) {
    return std::vector<Bytes>{SemaSubmitResponse(SemaReference(Request), Value, MessageReference, kTime)};
  };
}

// The request delivery the driver writes for an address, built by hand;
// references count from 1 with every session.
Bytes RequestDeliveryFor(const std::string& Address, uint8_t TON, uint8_t NPI, uint32_t Reference = 1) {
  // With the default Reference of 1, this is the frame Start() expects as the first request of a
  // session. Later request deliveries pass 2, 3 and so on.
  return SemaFrame(Reference, kClassRequest, kOpRequestDelivery, Typed(Address, TON, NPI) + Bytes{0x01, 0x00});
}

// UserDataLength is the character count, which for plain text is the septet count. The septet
// count that BinCompose writes back goes unused.
Bytes DeliveryFrame(uint32_t Reference, const std::string& Text) {
  SemaDelivery d;
  d.UserDataLength = static_cast<uint8_t>(Text.size());
  int32_t septets = 0;
  d.UserData = BinCompose({}, StrToBin(Text), true, septets);
  return SemaFrame(Reference, kClassRequest, kOpDelivery, d.Body());
}

// Uses the SEMA frame-length function to split the client's byte stream into frames, and
// ReadRequest to key the answer script.
class SemaSession : public SessionFixture<TbcTellvaneSEMA, uint8_t> {
 protected:
  SemaSession() : SessionFixture(SemaFrameLength, ReadRequest) {}

  void SetUp() override {
    SessionFixture::SetUp();
    // Default answers accept every request delivery, submission and login. A test replaces one by
    // calling On or Silent again for that operation before the call it concerns.
    Answers.On(kOpRequestDelivery, Result(0));
    Answers.On(kOpSubmit, Submitted(0));
    Answers.On(kOpLogin, Result(0));
    Vane->SetResponseTimeOut(300);
  }

  // A failed ASSERT here returns only from Start, not from the calling test, so gtest records the
  // failure and the test goes on. The request delivery taken by Next() carries reference 1.
  void Start() {
    Connect();
    ASSERT_EQ(Vane->InitializeSession("123", 1, 1), 0);
    ASSERT_EQ(Vane->State(), rsLoggedIn);
    ASSERT_EQ(Next(), RequestDeliveryFor("123", 1, 1));
  }
  int32_t Submit(std::string& MessageID, TDateTime& TimeStamp) {
    return Vane->SubmitMessage("123", "456", 1, 1, u"abc", et7BitText, "", {soRequestStatusReport}, MessageID,
                               TimeStamp);
  }
  // Behind a request-delivery round trip.
  void Settle() {
    // The request delivery's answer comes after anything the centre sent before it. Once that
    // answer has arrived, the test can check that an earlier delivery got no reply.
    SessionFixture::Settle([&] { return Vane->RequestDelivery(); }, kOpRequestDelivery);
  }
};

// ---------------------------------------------------------------------------
// Session start and states

TEST_F(SemaSession, StartsWithARequestDeliveryThenSubmits) {
  EXPECT_EQ(Vane->ProtocolName(), "sema");
  EXPECT_TRUE(Vane->LastMessageID().empty());
  EXPECT_EQ(Vane->LastTimeStamp(), 0.0);
  Connect();
  ASSERT_EQ(Vane->InitializeSession("123", 1, 1), 0);
  EXPECT_EQ(Vane->State(), rsLoggedIn);
  // The frame starts with reference 1 in little-endian order, as Le32 writes it.
  EXPECT_EQ(BinToHexStr(Next()), "01000000000B000008000539313132330100");

  std::string id;
  TDateTime stamp = 0;
  EXPECT_EQ(Submit(id, stamp), 0);
  EXPECT_EQ(id, "12345");
  EXPECT_DOUBLE_EQ(stamp, At(2004, 6, 22, 12, 30, 15));
  EXPECT_EQ(Vane->LastMessageID(), u"12345");
  EXPECT_DOUBLE_EQ(Vane->LastTimeStamp(), stamp);
  EXPECT_EQ(BinToHexStr(Next()),
            "02000000000000001C00033132330200000000010539313435360000"
            "3F00000303"
            "61F1180000");
}

TEST_F(SemaSession, InitializeSessionStoresTheAddressInEveryState) {
  // Before Connect the call is refused with rcNotAllowed, yet Address, AddressTON and AddressNPI
  // already hold the new values.
  EXPECT_EQ(Vane->InitializeSession("999", 2, 3), rcNotAllowed);
  EXPECT_EQ(Vane->Address(), "999");
  EXPECT_EQ(Vane->AddressTON(), 2);
  EXPECT_EQ(Vane->AddressNPI(), 3);
  EXPECT_EQ(Vane->State(), rsNotConnected);

  Answers.On(kOpRequestDelivery, Result(3));
  Connect();
  // A nonzero result from the centre is passed back as it is, and the session stays rsInitialized
  // rather than logged in.
  EXPECT_EQ(Vane->InitializeSession("123", 1, 1), 3);
  EXPECT_EQ(Vane->State(), rsInitialized);
  EXPECT_EQ(Next(), RequestDeliveryFor("123", 1, 1));

  Answers.On(kOpRequestDelivery, Result(0));
  // A second InitializeSession on the same connection is allowed while rsInitialized. It takes
  // reference 2, not a fresh 1.
  EXPECT_EQ(Vane->InitializeSession("124", 0, 9), 0) << "tried again on the running session";
  EXPECT_EQ(Vane->State(), rsLoggedIn);
  EXPECT_EQ(Next(), RequestDeliveryFor("124", 0, 9, 2));

  // Once logged in, InitializeSession is refused and sends nothing, but it still stores the
  // address. The next two request deliveries, references 3 and 4, carry that address.
  EXPECT_EQ(Vane->InitializeSession("555", 4, 5), rcNotAllowed);
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
  EXPECT_EQ(Vane->State(), rsLoggedIn);
  EXPECT_EQ(Vane->RequestDelivery(), 0);
  EXPECT_EQ(Next(), RequestDeliveryFor("555", 4, 5, 3)) << "later request deliveries use the new address";
  // Alive also writes a request delivery.
  EXPECT_EQ(Vane->Alive(), 0);
  EXPECT_EQ(Next(), RequestDeliveryFor("555", 4, 5, 4));
  EXPECT_EQ(Centre.ClientsAccepted(), 1u);
}

TEST_F(SemaSession, ParameterlessOperationsOfTheCore) {
  // Login and submission need their parameters; the bare session start
  // sends nothing and does not log in.
  EXPECT_THROW(Vane->Login(), EAbstractError);
  EXPECT_THROW(Vane->SubmitMessage(), EAbstractError);
  Connect();
  EXPECT_EQ(Vane->InitializeSession(), 0);
  EXPECT_EQ(Vane->State(), rsInitialized);
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
}

TEST_F(SemaSession, WithoutKeepAliveTheSessionStillStartsByRequestDelivery) {
  // Turning keep-alive off changes nothing in Start(): the same request delivery with reference 1
  // still logs the session in.
  Vane->SetKeepAlive(false);
  Start();
  std::string id;
  TDateTime stamp = 0;
  EXPECT_EQ(Submit(id, stamp), 0);
}

TEST_F(SemaSession, UnansweredRequestDeliveryLeavesTheSessionInitialized) {
  Answers.Silent(kOpRequestDelivery);
  Connect();
  // Without a session address the request delivery goes out with an empty address and TON and NPI
  // of 0, as the next line expects.
  EXPECT_EQ(Vane->RequestDelivery(), rcNoResponse) << "no receive thread reads an answer yet";
  EXPECT_EQ(Next(), RequestDeliveryFor("", 0, 0));
  EXPECT_EQ(Vane->InitializeSession("123", 1, 1), rcNoResponse);
  EXPECT_EQ(Vane->State(), rsInitialized);
}

// ---------------------------------------------------------------------------
// Submissions

TEST_F(SemaSession, SubmitHandsBackTheFieldsOfTheLastSubmitResponse) {
  std::string id = "x";
  TDateTime stamp = 9;
  // Even a refused submission overwrites the output fields. With no submit response seen yet, they
  // become an empty ID and a stamp of 0.
  EXPECT_EQ(Submit(id, stamp), rcNotAllowed) << "fresh component";
  EXPECT_EQ(id, "");
  EXPECT_EQ(stamp, 0.0);

  Start();
  EXPECT_EQ(Submit(id, stamp), 0);
  EXPECT_EQ(id, "12345");
  Next();
  Answers.On(kOpSubmit, Submitted(7));
  // An error result from the centre clears both fields, and LastMessageID with them.
  EXPECT_EQ(Submit(id, stamp), 7);
  EXPECT_EQ(id, "");
  EXPECT_EQ(stamp, 0.0);
  EXPECT_EQ(Vane->LastMessageID(), u"");
  Next();
  Answers.On(kOpSubmit, Submitted(0, 0xFFFFFFFF));
  // The message reference is printed as an unsigned decimal, so 0xFFFFFFFF comes back as
  // "4294967295".
  EXPECT_EQ(Submit(id, stamp), 0);
  EXPECT_EQ(id, "4294967295");
  Next();
  // Answers of other kinds in between change neither field: an unanswered
  // submission hands back those of the last submit response.
  EXPECT_EQ(Vane->RequestDelivery(), 0);
  Next();
  EXPECT_EQ(Vane->Login("user", "pw"), 0);
  Next();
  Answers.Silent(kOpSubmit);
  id = "x";
  EXPECT_EQ(Submit(id, stamp), rcNoResponse);
  EXPECT_EQ(id, "4294967295");
  EXPECT_DOUBLE_EQ(stamp, At(2004, 6, 22, 12, 30, 15));
  Next();
  // A refused submission hands back the same.
  EXPECT_EQ(Vane->SubmitMessage("1", "2", 8, 0, u"", et7BitText, "", {}, id, stamp), rcArgumentRefused);
  EXPECT_EQ(id, "4294967295");
}

TEST_F(SemaSession, SubmitOutsideTheLoggedInStateSendsNothing) {
  // A nonzero result keeps the session at rsInitialized, where SubmitMessage returns rcNotAllowed.
  Answers.On(kOpRequestDelivery, Result(3));
  Connect();
  EXPECT_EQ(Vane->InitializeSession("123", 1, 1), 3);
  Next();
  std::string id;
  TDateTime stamp = 0;
  EXPECT_EQ(Submit(id, stamp), rcNotAllowed);
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
}

TEST_F(SemaSession, AnswersOfAnotherReferenceOrOperationAreDropped) {
  // Frame with its reference replaced.
  auto withReference = [](uint32_t Reference, Bytes Frame) {
    // The reference takes the first four octets of a frame, little-endian, so overwriting them
    // changes only the reference.
    const Bytes reference = Le32(Reference);
    std::copy(reference.begin(), reference.end(), Frame.begin());
    return Frame;
  };
  struct Case {
    const char* Name;
    uint8_t Operation;
    std::function<Bytes(const Bytes& Request)> Answer;
  } cases[] = {
      {"request delivery answered with a foreign reference", kOpRequestDelivery,
       [&](const Bytes&) { return withReference(0xDEADBEEF, SemaResult(0, kOpRequestDelivery, 0)); }},
      {"submission answered with reference 0", kOpSubmit,
       [&](const Bytes&) { return SemaSubmitResponse(0, 0, 77, kTime); }},
      {"login answered with its reference in the other byte order", kOpLogin,
       [&](const Bytes& Request) {
         // Byte-swapping a small reference gives a different value, for example 6 becomes
         // 0x06000000. The answer then matches no waiting request.
         return withReference(__builtin_bswap32(SemaReference(Request)), SemaResult(0, kOpLogin, 0));
       }},
      {"submission answered as a login of its reference", kOpSubmit,
       [&](const Bytes& Request) { return SemaResult(SemaReference(Request), kOpLogin, 0); }},
  };
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The short timeout makes each mismatched answer end in rcNoResponse. The following round uses
    // a longer one so that the proper answer is awaited.
    Vane->SetResponseTimeOut(100);
    // The answer captures c by reference, which holds because cases outlives the loop.
    Answers.On(c.Operation, [&c](const Bytes& Request) { return std::vector<Bytes>{c.Answer(Request)}; });
    auto call = [&] {
      std::string id;
      TDateTime stamp = 0;
      switch (c.Operation) {
        case kOpSubmit:
          return Submit(id, stamp);
        case kOpLogin:
          return Vane->Login("user", "pw");
        default:
          return Vane->RequestDelivery();
      }
    };
    EXPECT_EQ(call(), rcNoResponse);
    Next();
    // The session goes on: its own answer releases the next request.
    Vane->SetResponseTimeOut(2000);
    // Submissions need a submit-response frame to be accepted, while the other operations take a
    // plain result octet.
    Answers.On(c.Operation, c.Operation == kOpSubmit ? Submitted(0) : Result(0));
    EXPECT_EQ(call(), 0);
    Next();
    EXPECT_EQ(Vane->State(), rsLoggedIn);
  }
}

// ---------------------------------------------------------------------------
// Login

TEST_F(SemaSession, LoginChangesNoStateAndEndsWithItsAnswer) {
  Connect();
  // The login checks no state; before the session no thread reads its answer.
  EXPECT_EQ(Vane->Login("user", "pw"), rcNoResponse);
  EXPECT_EQ(BinToHexStr(Next()), "01000000000D0000070004757365727077");
  EXPECT_EQ(Vane->State(), rsConnected);
  // An answered login does not log the session in: only the request
  // delivery does.
  Answers.On(kOpRequestDelivery, Result(3));
  ASSERT_EQ(Vane->InitializeSession("123", 1, 1), 3);
  Next();
  EXPECT_EQ(Vane->Login("user", "pw"), 0);
  Next();
  EXPECT_EQ(Vane->State(), rsInitialized);
  Answers.On(kOpRequestDelivery, Result(0));
  ASSERT_EQ(Vane->InitializeSession("123", 1, 1), 0);
  Next();
  EXPECT_EQ(Vane->Login("user", "pw"), 0);
  Next();
  Answers.On(kOpLogin, Result(9));
  EXPECT_EQ(Vane->Login("user", "pw"), 9) << "a refusal gives the centre's error code";
  Next();
  EXPECT_EQ(Vane->State(), rsLoggedIn) << "a refused login changes no state";
  Answers.On(kOpLogin, [](const Bytes& Request) {
    return std::vector<Bytes>{SemaFrame(SemaReference(Request), kClassResponse, kOpLogin, {})};
  });
  EXPECT_EQ(Vane->Login("user", "pw"), 0) << "an answer without a body accepts";
  Next();
  Answers.Silent(kOpLogin);
  EXPECT_EQ(Vane->Login("", ""), rcNoResponse);
  EXPECT_EQ(BinToHexStr(Next()), "07000000000D0000010000") << "the session's seventh request";
  EXPECT_EQ(Vane->State(), rsLoggedIn);
}

// ---------------------------------------------------------------------------
// Refused arguments

TEST_F(SemaSession, ArgumentsTheFrameCannotCarryAreRefused) {
  Start();
  // Each case exceeds one limit by exactly one. The accepted call below uses each limit itself:
  // 255 destination digits, 253 originator digits, TON 7, NPI 15 and 255 septets.
  struct SubmitCase {
    const char* Name;
    std::string Destination, Originator;
    uint8_t TON, NPI;
    std::u16string Text;
    TbcEncodingType Encoding;
    std::string Header;
  } refused[] = {
      {"destination of 256", std::string(256, '1'), "2", 1, 1, u"x", et7BitText, ""},
      {"originator of 254", "1", std::string(254, '2'), 1, 1, u"x", et7BitText, ""},
      {"TON 8", "1", "2", 8, 1, u"x", et7BitText, ""},
      {"NPI 16", "1", "2", 1, 16, u"x", et7BitText, ""},
      {"256 septets", "1", "2", 1, 1, std::u16string(256, u'a'), et7BitText, ""},
      {"256 octets of 8-bit data", "1", "2", 1, 1, std::u16string(512, u'0'), et8BitHexadecimal, ""},
      {"header and UCS2 over 255", "1", "2", 1, 1, std::u16string(126, u'a'), etUCS2Text, "0400000000"},
  };
  std::string id;
  TDateTime stamp = 0;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(
        Vane->SubmitMessage(c.Destination, c.Originator, c.TON, c.NPI, c.Text, c.Encoding, c.Header, {}, id, stamp),
        rcArgumentRefused);
  }
  // Each refused InitializeSession leaves the address from Start() in place.
  EXPECT_EQ(Vane->InitializeSession(std::string(254, '1'), 1, 1), rcArgumentRefused);
  EXPECT_EQ(Vane->InitializeSession("1", 8, 1), rcArgumentRefused);
  EXPECT_EQ(Vane->InitializeSession("1", 1, 16), rcArgumentRefused);
  EXPECT_EQ(Vane->Address(), "123") << "a refused address is not stored";
  EXPECT_EQ(Vane->Login(std::string(256, 'u'), ""), rcArgumentRefused);
  // A password of 65534 octets is refused, while 65533 with user "u" fills a frame body of 65535
  // octets, the most a header can announce.
  EXPECT_EQ(Vane->Login("u", std::string(65534, 'p')), rcArgumentRefused);
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));

  // The largest values still go.
  EXPECT_EQ(Vane->SubmitMessage(std::string(255, '1'), std::string(253, '2'), 7, 15, std::u16string(255, u'a'),
                                et7BitText, "", {}, id, stamp),
            0);
  const Bytes submit = Next();
  // The sum lists the 10 header octets and each field's octets in turn. The 224 octets hold 255
  // packed septets, since 255 × 7 = 1785 bits, which rounds up to 224 octets.
  EXPECT_EQ(submit.size(), 10u + 256 + 1 + 4 + 1 + 256 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 224 + 2);
  EXPECT_EQ(Vane->Login("u", std::string(65533, 'p')), 0);
  const Bytes login = Next();
  EXPECT_EQ(login.size(), 10u + 65535);
  EXPECT_EQ(SemaOperation(login), kOpLogin);
}

// The component composes the user data for its check and hands that value to
// the frame: at each limit it sends what the codec builds, one past it sends
// nothing and uses no reference.
TEST_F(SemaSession, UserDataAtAndPastEachLimit) {
  Start();
  struct Case {
    const char* Name;
    std::u16string Text;
    TbcEncodingType Encoding;
    std::string Header;
    bool Fits;
  } cases[] = {
      {"255 septets", std::u16string(255, u'a'), et7BitText, "", true},
      {"256 septets", std::u16string(256, u'a'), et7BitText, "", false},
      {"escapes to 255 septets", std::u16string(127, u'\u20AC') + u"a", et7BitText, "", true},
      {"escapes to 256 septets", std::u16string(128, u'\u20AC'), et7BitText, "", false},
      {"header and 248 septets", std::u16string(248, u'a'), et7BitText, "050003010201", true},
      {"header and 249 septets", std::u16string(249, u'a'), et7BitText, "050003010201", false},
      {"255 octets of 8-bit data", std::u16string(510, u'F'), et8BitHexadecimal, "", true},
      {"256 octets of 8-bit data", std::u16string(512, u'F'), et8BitHexadecimal, "", false},
      {"254 octets of UCS2", std::u16string(127, u'\u0416'), etUCS2Text, "", true},
      {"256 octets of UCS2", std::u16string(128, u'\u0416'), etUCS2Text, "", false},
      {"header and UCS2 to 255", std::u16string(125, u'a'), etUCS2Text, "0400000000", true},
      {"header and UCS2 to 257", std::u16string(126, u'a'), etUCS2Text, "0400000000", false},
  };
  std::string id;
  TDateTime stamp = 0;
  // Start() used reference 1. Fitting cases take 2, 3 and so on, and refused cases take none, so
  // expected.ReferenceCounter follows only the fitting ones.
  uint32_t reference = 2;  // after the request delivery
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t result = Vane->SubmitMessage("1", "2", 1, 1, c.Text, c.Encoding, c.Header, {}, id, stamp);
    if (!c.Fits) {
      EXPECT_EQ(result, rcArgumentRefused);
      continue;
    }
    EXPECT_EQ(result, 0);
    TbcSMSCMessageSEMA expected;
    expected.ReferenceCounter = reference++;
    // The message class builds the frame the component should send for the same arguments and
    // reference. The test compares the whole frame, octet for octet.
    expected.EncodeSubmitMsg("1", "2", 1, 1, c.Text, c.Encoding, c.Header, {});
    EXPECT_EQ(Next(), expected.Data) << "a refused submission sends nothing and takes no reference";
  }
}

// ---------------------------------------------------------------------------
// Deliveries and status reports

TEST_F(SemaSession, DeliveryIsAnsweredOnlyWhenAHandlerTookIt) {
  Start();
  // With no OnMessageReceived handler the delivery gets no answer. Settle() makes sure the receive
  // thread has read the frame before the test checks for silence.
  Centre.Send(DeliveryFrame(0x11111111, "unheard"));
  Settle();
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));

  std::vector<std::string> events;
  Vane->OnMessageReceived = [&](TObject* Sender, const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
                                const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                                const std::u16string& SMText, TbcEncodingType Encoding, const std::string& Header,
                                TDateTime TimeStamp) {
    EXPECT_EQ(Sender, Vane.get());
    EXPECT_EQ(TimeStamp, 0.0);
    events.push_back(Destination + "/" + std::to_string(DestTON) + std::to_string(DestNPI) + " " + Originator + "/" +
                     std::to_string(OrigTON) + std::to_string(OrigNPI) + " " + WideToAnsi(SMText) + " " +
                     std::to_string(Encoding) + " " + Header);
  };
  SemaDelivery ucs2;
  ucs2.DataCoding = 0x08;
  ucs2.Flags = 0x02;
  ucs2.UserDataLength = 10;
  // UserDataLength counts the 10 octets of this UCS2 user data. Its first six octets come back in
  // the event as the Header string, and the rest as the text.
  ucs2.UserData = HexStrToBin("0500030A0201004100E9");
  Centre.Send(SemaFrame(0x12345678, 2, kOpDelivery, ucs2.Body()));
  ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"7777/01 4912345/11 A\xE9 2 0500030A0201"});
  // The answer echoes the delivery's reference 0x12345678 in little-endian order.
  EXPECT_EQ(BinToHexStr(Next()),
            "78563412010900000100"
            "00");
  EXPECT_TRUE(Centre.NoFrameWithin(50ms)) << "exactly one response";

  // A status report goes to its own event, unanswered while that has none.
  Centre.Send(SemaFrame(5, 0, kOpStatusReport, SemaStatusReport{}.Body()));
  Settle();
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(SemaSession, StatusReportReachesItsEventAndIsAnswered) {
  Start();
  bool messageFired = false;
  Vane->OnMessageReceived = [&](auto&&...) { messageFired = true; };
  std::vector<std::string> reports;
  TDateTime first = 0, second = 0;
  Vane->OnStatusReportReceived = [&](TObject* Sender, const std::string& MessageID, TDateTime MessageTimeStamp,
                                     const std::string& Destination, const std::string& Originator, uint8_t OrigTON,
                                     uint8_t OrigNPI, uint8_t SMStatus, int32_t FailureReason, TDateTime TimeStamp) {
    EXPECT_EQ(Sender, Vane.get());
    first = MessageTimeStamp;
    second = TimeStamp;
    reports.push_back(MessageID + " " + Destination + " " + Originator + "/" + std::to_string(OrigTON) +
                      std::to_string(OrigNPI) + " " + std::to_string(SMStatus) + " " + std::to_string(FailureReason));
  };
  SemaStatusReport report;
  report.Status = 6;
  // The failure octet 0x22 reaches the event as FailureReason 34. The message ID and both times
  // come from the default SemaStatusReport fields.
  report.Failure = {0x22};
  Centre.Send(SemaFrame(0xFFFFFFFF, 0, kOpStatusReport, report.Body()));
  ASSERT_TRUE(PumpUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports, std::vector<std::string>{"12345 4912345 7777/01 6 34"});
  EXPECT_DOUBLE_EQ(first, At(2004, 6, 22, 12, 30, 15));
  EXPECT_DOUBLE_EQ(second, At(2004, 6, 22, 12, 31, 16));
  EXPECT_FALSE(messageFired);
  // The answer echoes reference 0xFFFFFFFF, the largest a frame can carry.
  EXPECT_EQ(BinToHexStr(Next()),
            "FFFFFFFF010400000100"
            "00");
}

TEST_F(SemaSession, FramesCutTrickledAndBackToBack) {
  Start();
  std::vector<std::string> texts;
  Vane->OnMessageReceived = [&](TObject*, const std::string&, uint8_t, uint8_t, const std::string&, uint8_t, uint8_t,
                                const std::u16string& SMText, TbcEncodingType, const std::string&,
                                TDateTime) { texts.push_back(WideToAnsi(SMText)); };
  int statusReports = 0;
  Vane->OnStatusReportReceived = [&](auto&&...) { ++statusReports; };

  // Back to back, with frames the driver drops between them.
  Bytes burst = DeliveryFrame(1, "one") + SemaFrame(9, kClassResponse, kOpDelivery, {0}) + DeliveryFrame(2, "two") +
                SemaFrame(9, kClassRequest, kOpRequestDelivery, Typed("1", 1, 1)) +
                SemaFrame(3, 0, kOpStatusReport, SemaStatusReport{}.Body()) + SemaFrame(9, kClassRequest, 77, {});
  Centre.Send(burst);
  ASSERT_TRUE(PumpUntil([&] { return texts.size() == 2 && statusReports == 1; }));
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
  for (uint32_t reference : {1u, 2u, 3u}) EXPECT_EQ(SemaReference(Next()), reference);

  // Cut inside the header, then inside the body.
  const Bytes three = DeliveryFrame(4, "three");
  // Seven octets leave the 10-octet header incomplete, and octet 20 falls inside the body. Neither
  // partial frame may produce an event or an answer until the rest arrives.
  Centre.Send(Bytes(three.begin(), three.begin() + 7));
  EXPECT_TRUE(Centre.NoFrameWithin(30ms));
  Centre.Send(Bytes(three.begin() + 7, three.begin() + 20));
  EXPECT_TRUE(Centre.NoFrameWithin(30ms));
  Centre.Send(Bytes(three.begin() + 20, three.end()));
  ASSERT_TRUE(PumpUntil([&] { return texts.size() == 3; }));
  EXPECT_EQ(SemaReference(Next()), 4u);

  Centre.Trickle(DeliveryFrame(5, "four"));
  ASSERT_TRUE(PumpUntil([&] { return texts.size() == 4; }));
  EXPECT_EQ(SemaReference(Next()), 5u);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "four"}));

  // The largest frame a header can announce.
  SemaDelivery big;
  big.UserDataLength = 3;
  big.UserData = HexStrToBin("E27C19");  // "bye"
  Bytes body = big.Body();
  // The body is padded to 65535 octets, the largest length a header can announce. The padding must
  // neither end the frame early nor reach the text.
  body.resize(65535, 0xEE);  // octets behind the user data are not read
  Centre.Send(SemaFrame(6, 0, kOpDelivery, body));
  ASSERT_TRUE(PumpUntil([&] { return texts.size() == 5; }));
  EXPECT_EQ(SemaReference(Next()), 6u);
  EXPECT_EQ(texts.back(), "bye");
  EXPECT_TRUE(Reasons.empty());
  std::string id;
  TDateTime stamp = 0;
  EXPECT_EQ(Submit(id, stamp), 0) << "the session goes on";
}

// ---------------------------------------------------------------------------
// Keep-alive

TEST_F(SemaSession, RequestDeliveryKeepsAnIdleLinkAlive) {
  // With a 50 interval, each request delivery after Start() comes from the keep-alive thread, with
  // references 2 to 5.
  Vane->SetKeepAliveInterval(50);
  Start();
  EXPECT_EQ(Next(), RequestDeliveryFor("123", 1, 1, 2));
  EXPECT_EQ(Next(), RequestDeliveryFor("123", 1, 1, 3)) << "answered, so the link stays up";
  Answers.On(kOpRequestDelivery, Result(4));
  EXPECT_EQ(Next(), RequestDeliveryFor("123", 1, 1, 4));
  EXPECT_EQ(Next(), RequestDeliveryFor("123", 1, 1, 5)) << "a refusal is an answer too";
  EXPECT_TRUE(Reasons.empty());
  Answers.Silent(kOpRequestDelivery);
  // After Answers.Silent, the next request delivery goes unanswered, and ExpectOneReport expects
  // exactly one drNoKeepAliveAnswer report.
  ExpectOneReport(drNoKeepAliveAnswer);
}

TEST_F(SemaSession, WaitingRequestDeliveriesTakeOnlyTheirOwnAnswers) {
  Vane->SetResponseTimeOut(3000);
  Vane->SetKeepAliveInterval(200);
  // The keep-alive's request delivery waits unanswered until the
  // application's arrives; the centre then answers the keep-alive's (0) and
  // the application's (5), in that order.
  std::atomic<uint32_t> keepAlive{0};
  // Reference 1 is the session start and is answered at once. The first later request is the
  // keep-alive's and is held. The next one, the application's, brings both answers, the held one
  // first.
  Answers.On(kOpRequestDelivery, [&keepAlive](const Bytes& Request) -> std::vector<Bytes> {
    const uint32_t reference = SemaReference(Request);
    if (reference == 1) return {SemaResult(reference, kOpRequestDelivery, 0)};  // the session's start
    if (keepAlive == 0) {
      keepAlive = reference;
      return {};
    }
    return {SemaResult(keepAlive, kOpRequestDelivery, 0), SemaResult(reference, kOpRequestDelivery, 5)};
  });
  Start();
  EXPECT_EQ(Next(), RequestDeliveryFor("123", 1, 1, 2));  // the keep-alive thread's
  // Both waits are open at once. The result 5 shows the driver handed each answer to the request
  // whose reference it carried.
  EXPECT_EQ(Vane->RequestDelivery(), 5) << "its own answer, not the keep-alive's before it";
  EXPECT_EQ(Next(), RequestDeliveryFor("123", 1, 1, 3));
  // Released by its own answer, the keep-alive thread sends its next
  // request after one interval, long before its wait would have timed out.
  auto next = Centre.NextFrame(1500ms);
  ASSERT_TRUE(next);
  EXPECT_EQ(SemaOperation(*next), kOpRequestDelivery);
  PumpFor(20ms);
  EXPECT_TRUE(Reasons.empty());
  EXPECT_EQ(Vane->State(), rsLoggedIn);
}

TEST_F(SemaSession, CentreClosingReportsClosed) {
  Start();
  // When the centre closes the connection, ExpectOneReport expects exactly one drClosed report.
  Centre.CloseClient();
  ExpectOneReport(drClosed);
}

}  // namespace
