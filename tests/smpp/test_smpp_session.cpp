// The SMPP component against a scripted centre on loopback: binding and the
// session states, submissions and their numbering, late and foreign
// responses, refused arguments, deliver_sm hand-over and its answer,
// keep-alive, and PDUs that end the session.
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "SmppPdu.h"
#include "TestValues.h"
#include "bcCodePage.h"
#include "bcTellvaneSMPP.h"

using namespace smpptest;
using namespace std::chrono_literals;

namespace {

// The command_id values of the requests the default script answers.
constexpr uint32_t kBindTransceiver = 0x00000009;
constexpr uint32_t kSubmitSm = 0x00000004;
constexpr uint32_t kEnquireLink = 0x00000015;

// The 16-octet SMPP header holds, in order, command_length, command_id, command_status and
// sequence_number, each a 32-bit big-endian field at octets 0, 4, 8 and 12.
uint32_t CommandOf(const Bytes& Pdu) { return Get32(Pdu, 4); }
uint32_t SequenceOf(const Bytes& Pdu) { return Get32(Pdu, 12); }

// What the centre answers, by the command_id of the client's PDU.
using Script = AnswerScript<uint32_t>;
// Every client PDU is accepted and keyed by its command_id for the answer script.
std::optional<std::pair<uint32_t, Bytes>> ReadCommand(const Bytes& Pdu) { return std::pair{CommandOf(Pdu), Pdu}; }

// The response to a request: its command_id with bit 31, its number.
Script::Answer Respond(uint32_t Status = 0, Bytes Body = CBody("")) {
  // For example, bind_transceiver 0x00000009 with number 1 is answered with 0x80000009 and number
  // 1, plus the given status and body.
  return [=](const Bytes& Request) {
    return std::vector<Bytes>{Pdu(CommandOf(Request) | 0x80000000, Status, SequenceOf(Request), Body)};
  };
}

class SmppSession : public SessionFixture<TbcTellvaneSMPP, uint32_t> {
 protected:
  // SmppFrameLength tells the fixture where each PDU ends in the client's byte stream.
  SmppSession() : SessionFixture(SmppFrameLength, ReadCommand) {}

  void SetUp() override {
    SessionFixture::SetUp();
    // Defaults: the bind is answered with system_id "SMSC", each submit_sm with message ID "abc",
    // and enquire_link with an empty body. Tests override single commands, and nullptr leaves a
    // command unanswered.
    Answers.On(kBindTransceiver, Respond(0, CBody("SMSC")));
    Answers.On(kSubmitSm, Respond(0, CBody("abc")));
    Answers.On(kEnquireLink, Respond());
    // Keeps each unanswered request's wait short in the rcNoResponse cases.
    Vane->SetResponseTimeOut(300);
  }

  // The bind must be the first PDU of the connection and carry number 1.
  void Bind() {
    Connect();
    ASSERT_EQ(Vane->InitializeSession("abc", "", 1, 1, ""), 0);
    ASSERT_EQ(Vane->State(), rsLoggedIn);
    auto bind = Centre.NextFrame();
    ASSERT_TRUE(bind);
    ASSERT_EQ(SequenceOf(*bind), 1u);
  }
  int32_t Submit(std::string& MessageID, const std::string& Destination = "123") {
    return Vane->SubmitMessage(Destination, 1, 1, "456", 1, 1, u"Hi", et7BitText, "", {}, MessageID);
  }
  // Behind an enquire_link round trip.
  void Settle() {
    // Runs an enquire_link round trip, so the checks after it see the effect of what the centre
    // sent before it.
    SessionFixture::Settle([&] { return Vane->Alive(); }, kEnquireLink);
  }
};

// ---------------------------------------------------------------------------
// Binding and states

TEST_F(SmppSession, BindsWithTheFirstNumberAndCountsOn) {
  EXPECT_EQ(Vane->ProtocolName(), "smpp");
  EXPECT_TRUE(Vane->LastMessageID().empty());
  Connect();
  ASSERT_EQ(Vane->InitializeSession("abc", "", 1, 1, ""), 0);
  EXPECT_EQ(Vane->State(), rsLoggedIn);
  // 0x1A = 26 octets: the 16-octet header, "abc" plus NUL (4), an empty password and an empty
  // system_type (1 each), interface version 0x34, TON and NPI 1 and 1, and an empty address_range
  // (1).
  EXPECT_EQ(Next(), HexStrToBin("0000001A000000090000000000000001616263000000340101"
                                "00"));
  std::string id;
  EXPECT_EQ(Submit(id), 0);
  EXPECT_EQ(id, "abc");
  EXPECT_EQ(Vane->LastMessageID(), u"abc");
  // The submission takes number 2, and Alive's enquire_link takes 3.
  EXPECT_EQ(SequenceOf(Next()), 2u);
  EXPECT_EQ(Vane->Alive(), 0);
  EXPECT_EQ(SequenceOf(Next()), 3u);
}

TEST_F(SmppSession, InitializeSessionOutsideConnectedOrInitializedSendsNothing) {
  // Refused before Connect, and again once logged in; neither call sends a bind.
  EXPECT_EQ(Vane->InitializeSession("abc", "", 1, 1, ""), rcNotAllowed);
  Bind();
  EXPECT_EQ(Vane->InitializeSession("abc", "", 1, 1, ""), rcNotAllowed);
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
  EXPECT_EQ(Vane->State(), rsLoggedIn);
}

TEST_F(SmppSession, EachBindModeAndARefusedBindAgain) {
  uint32_t seen = 0;
  // The receiver bind (0x00000001) and the transmitter bind (0x00000002) are refused with status
  // 0x0D, which the calls return as 13.
  for (uint32_t command : {0x00000001u, 0x00000002u}) Answers.On(command, Respond(0x0D));
  Connect();
  EXPECT_EQ(Vane->InitializeSessionEx("abc", "", 1, 1, "", bmReceiver, 0x34), 13);
  // A refused bind leaves the session connected and initialised, ready to bind again.
  EXPECT_EQ(Vane->State(), rsInitialized);
  Bytes bind = Next();
  EXPECT_EQ(CommandOf(bind), 0x00000001u);
  EXPECT_EQ(SequenceOf(bind), 1u);
  EXPECT_EQ(Vane->InitializeSessionEx("abc", "", 1, 1, "", bmTransmitter, 0x34), 13);
  bind = Next();
  EXPECT_EQ(CommandOf(bind), 0x00000002u);
  EXPECT_EQ(SequenceOf(bind), 2u) << "the running session numbers on";
  // Login alone changes no state.
  EXPECT_EQ(Vane->Login("abc", "", 1, 1, "", bmTransceiver, 0x34), 0);
  EXPECT_EQ(Vane->State(), rsInitialized);
  std::string id;
  // Refused locally without a submit_sm going out, yet number 4 is still used up, as the bind that
  // follows shows.
  EXPECT_EQ(Submit(id), rcNotAllowed);
  // This frame is the bind that Login sent.
  seen = SequenceOf(Next());
  EXPECT_EQ(seen, 3u);
  EXPECT_TRUE(Centre.NoFrameWithin(50ms)) << "no submit_sm outside rsLoggedIn";
  EXPECT_EQ(Vane->InitializeSession("abc", "", 1, 1, ""), 0);
  EXPECT_EQ(Vane->State(), rsLoggedIn);
  EXPECT_EQ(SequenceOf(Next()), 5u) << "the refused submission used number 4";
  // All the binds above went over the one connection.
  EXPECT_EQ(Centre.ClientsAccepted(), 1u);
}

TEST_F(SmppSession, NumberingStartsAgainWithEverySession) {
  Bind();
  std::string id;
  EXPECT_EQ(Submit(id), 0);
  EXPECT_EQ(SequenceOf(Next()), 2u);
  // The centre drops the connection; the next Connect and Bind must start again from number 1.
  Centre.CloseClient();
  ExpectOneReport(drClosed);
  Reasons.clear();
  Bind();  // asserts number 1 again
}

// ---------------------------------------------------------------------------
// Submissions

TEST_F(SmppSession, MessageIdOfTheLastResponseDecodedOnEveryPath) {
  Bind();
  std::string id = "x";
  EXPECT_EQ(Submit(id), 0);
  EXPECT_EQ(id, "abc");
  // With no answer, the submission times out.
  Answers.On(kSubmitSm, nullptr);
  id = "x";
  EXPECT_EQ(Submit(id), rcNoResponse);
  // On a timeout the ID keeps the value decoded from the last response, "abc".
  EXPECT_EQ(id, "abc");
  Answers.On(kSubmitSm, Respond(0x45));
  // Status 0x45 is returned as 69. The response has no body, so both the ID and LastMessageID
  // become empty.
  EXPECT_EQ(Submit(id), 69);
  EXPECT_EQ(id, "") << "a refusal without body";
  EXPECT_EQ(Vane->LastMessageID(), u"");
}

TEST_F(SmppSession, ALateResponseDoesNotCompleteTheNextSubmission) {
  Bind();
  Answers.On(kSubmitSm, nullptr);
  std::string id;
  EXPECT_EQ(Submit(id), rcNoResponse);
  // The frame is the submission that timed out; its number is the one the stale response will
  // carry.
  const uint32_t late = SequenceOf(Next());
  // The centre answers the earlier submission first, then the one waiting.
  Answers.On(kSubmitSm, [late](const Bytes& Request) {
    // The stale response, with its own status 0x45 and ID "old", must be skipped; only the
    // response carrying the waiting submission's number completes it.
    return std::vector<Bytes>{Pdu(0x80000004, 0x45, late, CBody("old")),
                              Pdu(0x80000004, 0, SequenceOf(Request), CBody("new"))};
  });
  EXPECT_EQ(Submit(id), 0);
  EXPECT_EQ(id, "new");
}

TEST_F(SmppSession, ResponsesWithAForeignNumberAreDropped) {
  Answers.On(kBindTransceiver, [](const Bytes& Request) {
    // A response numbered one past the request is not matched, so the bind waits until it times
    // out.
    return std::vector<Bytes>{Pdu(0x80000009, 0, SequenceOf(Request) + 1, CBody("x"))};
  });
  Connect();
  EXPECT_EQ(Vane->InitializeSession("abc", "", 1, 1, ""), rcNoResponse);
  // Likewise an enquire_link_resp numbered seven past the request leaves Alive without an answer.
  Answers.On(kEnquireLink,
             [](const Bytes& Request) { return std::vector<Bytes>{Pdu(0x80000015, 0, SequenceOf(Request) + 7)}; });
  EXPECT_EQ(Vane->Alive(), rcNoResponse);
}

TEST_F(SmppSession, GenericNackEndsTheWaitingSubmission) {
  Bind();
  // The generic_nack carries number 0, not the request's number, and still ends the wait with
  // rcNegativeAck.
  Answers.On(kSubmitSm, [](const Bytes&) { return std::vector<Bytes>{Pdu(0x80000000, 0x03, 0)}; });
  std::string id;
  EXPECT_EQ(Submit(id), rcNegativeAck);
  EXPECT_EQ(id, "") << "no submit_sm_resp decoded yet";
}

TEST_F(SmppSession, ArgumentsThatWouldCorruptThePduAreRefused) {
  Bind();
  // Four characters "12", NUL, "3". The literal is split so that "\0" followed by "3" is not read
  // as the octal escape "\03".
  const std::string nul(
      "12\0"
      "3",
      4);
  struct Case {
    const char* Name;
    std::string Destination, Originator;
    std::u16string Text;
    TbcEncodingType Encoding;
    std::string Header;
  } refused[] = {
      {"NUL in destination", nul, "1", u"x", et7BitText, ""},
      {"NUL in originator", "1", nul, u"x", et7BitText, ""},
      {"destination of 21", std::string(21, '1'), "1", u"x", et7BitText, ""},
      {"originator of 21", "1", std::string(21, '1'), u"x", et7BitText, ""},
      {"255 octets of 7-bit text", "1", "1", std::u16string(255, u'a'), et7BitText, ""},
      {"header and UCS2 over 254", "1", "1", std::u16string(124, u'a'), etUCS2Text, "0700000000000000"},
      {"255 octets of 8-bit data", "1", "1", std::u16string(510, u'F'), et8BitHexadecimal, ""},
  };
  std::string id;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Name);
    id = "x";
    EXPECT_EQ(Vane->SubmitMessage(c.Destination, 1, 1, c.Originator, 1, 1, c.Text, c.Encoding, c.Header, {}, id),
              rcArgumentRefused);
    EXPECT_EQ(id, "");
  }
  struct BindCase {
    // The limits exercised are system_id 15, password 8 and system_type 12 characters, each with
    // one over the limit and one with a NUL inside.
    std::string SystemID, Password, SystemType;
  } refusedBinds[] = {
      {nul, "", ""},
      {"", nul, ""},
      {"", "", nul},
      {std::string(16, 's'), "", ""},
      {"", std::string(9, 'p'), ""},
      {"", "", std::string(13, 't')},
  };
  for (const auto& c : refusedBinds) {
    EXPECT_EQ(Vane->Login(c.SystemID, c.Password, 1, 1, c.SystemType, bmTransceiver, 0x34), rcArgumentRefused);
    EXPECT_EQ(Vane->InitializeSession(c.SystemID, c.Password, 1, 1, c.SystemType), rcArgumentRefused);
  }
  // None of the refusals put anything on the wire.
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
  // The largest values still go, and the refusals used no number.
  EXPECT_EQ(Vane->SubmitMessage(std::string(20, '1'), 1, 1, std::string(20, '2'), 1, 1, std::u16string(254, u'a'),
                                et7BitText, "", {}, id),
            0);
  const Bytes submit = Next();
  EXPECT_EQ(SequenceOf(submit), 2u);
  // The submit_sm fields in order: header 16, service_type 1, source TON/NPI 2, source address 21,
  // destination TON/NPI 2, destination address 21, esm_class/protocol_id/priority 3, empty
  // schedule and validity 1 each, four one-octet fields, sm_length 1, and 254 octets of text: 327
  // octets in all.
  EXPECT_EQ(submit.size(), 16u + 1 + 2 + 21 + 2 + 21 + 3 + 1 + 1 + 4 + 1 + 254);
  // Binding values at their limits still go out; the bind takes number 3.
  EXPECT_EQ(Vane->Login(std::string(15, 's'), std::string(8, 'p'), 1, 1, std::string(12, 't'), bmTransceiver, 0x34), 0);
  EXPECT_EQ(SequenceOf(Next()), 3u);
}

// ---------------------------------------------------------------------------
// Delivered messages and receipts

TEST_F(SmppSession, DeliverSmIsAnsweredOnlyWhenAHandlerTookIt) {
  Bind();
  // With no OnMessageReceived handler, the deliver_sm gets no deliver_sm_resp.
  Centre.Send(DeliverSm{}.Text("unheard").Build(6));
  Settle();
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));

  std::vector<std::string> events;
  Vane->OnMessageReceived = [&](TObject* Sender, const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
                                const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                                const std::u16string& SMText, TbcEncodingType Encoding, const std::string& Header) {
    // Each event passes the component itself as the sender.
    EXPECT_EQ(Sender, Vane.get());
    events.push_back(Destination + "/" + std::to_string(DestTON) + std::to_string(DestNPI) + " " + Originator + "/" +
                     std::to_string(OrigTON) + std::to_string(OrigNPI) + " " + WideToAnsi(SMText) + " " +
                     std::to_string(Encoding) + " " + Header);
  };
  Centre.Send(DeliverSm{}.Text("hello").Build(7));
  ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"7777/01 4912345/11 hello 0 "});
  // The deliver_sm_resp: length 0x11 = 17 (header plus an empty message_id's NUL), command
  // 0x80000005, status 0, and the delivery's number 7.
  EXPECT_EQ(Next(), HexStrToBin("000000118000000500000000000000070"
                                "0"));

  // A receipt goes to its own event, unanswered while that has no handler.
  DeliverSm receipt;
  // esm_class 0x04 marks the deliver_sm as a delivery receipt.
  receipt.EsmClass = 0x04;
  Centre.Send(receipt.Text("id:9 stat:DELIVRD err:0").Build(8));
  Settle();
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(SmppSession, ReceiptReachesTheStatusReportEvent) {
  Bind();
  bool messageFired = false;
  Vane->OnMessageReceived = [&](auto&&...) { messageFired = true; };
  std::vector<std::string> reports;
  Vane->OnStatusReportReceived = [&](TObject*, const std::string& MessageID, const std::string& Destination,
                                     uint8_t DestTON, uint8_t, const std::string& Originator, uint8_t OrigTON, uint8_t,
                                     uint8_t SMStatus, int32_t FailureReason) {
    reports.push_back(MessageID + " " + Destination + "/" + std::to_string(DestTON) + " " + Originator + "/" +
                      std::to_string(OrigTON) + " " + std::to_string(SMStatus) + " " + std::to_string(FailureReason));
  };
  DeliverSm receipt;
  // The receipted_message_id (0x001E) and message_state (0x0427) options. The reported status 5
  // comes from the option, not from the text's stat:DELIVRD.
  receipt.Options = Tlv(0x001E, CBody("ab12")) + Tlv(0x0427, {5});
  // 0x7FFFFFFF, the largest sequence number, is echoed unchanged in the answer.
  Centre.Send(receipt.Text("id:ab12 sub:001 dlvrd:000 stat:DELIVRD err:000").Build(0x7FFFFFFF));
  ASSERT_TRUE(PumpUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports, std::vector<std::string>{"ab12 4912345/1 7777/0 5 0"});
  // The receipt reaches only the status-report event.
  EXPECT_FALSE(messageFired);
  EXPECT_EQ(Next(), HexStrToBin("0000001180000005000000007FFFFFFF00"));
}

// ---------------------------------------------------------------------------
// Keep-alive and the centre's own requests

TEST_F(SmppSession, TheCentresRequestsAreAnsweredAtOnceWithoutAnEvent) {
  Bind();
  int events = 0;
  Vane->OnMessageReceived = [&](auto&&...) { ++events; };
  Vane->OnStatusReportReceived = [&](auto&&...) { ++events; };
  // An empty service_type, TON/NPI 1 and 1, and address "4912345": enough for each request below
  // to parse.
  const Bytes body = CBody("") + Bytes{1, 1} + CBody("4912345");
  struct Case {
    const char* Name;
    Bytes Request;
    const char* Answer;
  } answered[] = {
      {"enquire_link", Pdu(kEnquireLink, 0, 44), "00000010 80000015 00000000 0000002C"},
      {"data_sm", Pdu(0x00000103, 0, 45, body), "00000010 80000000 00000003 0000002D"},
      {"query_sm", Pdu(0x00000003, 0, 46, CBody("m1") + body), "00000010 80000000 00000003 0000002E"},
      {"replace_sm", Pdu(0x00000007, 0, 47, body), "00000010 80000000 00000003 0000002F"},
      {"cancel_sm", Pdu(0x00000008, 0, 48, body), "00000010 80000000 00000003 00000030"},
      {"submit_multi", Pdu(0x00000021, 0, 49, body), "00000010 80000000 00000003 00000031"},
      {"outbind", Pdu(0x0000000B, 0, 50, CBody("SMSC") + CBody("")), "00000010 80000000 00000003 00000032"},
      {"a bind sent to the client", Pdu(kBindTransceiver, 0, 51, CBody("x")), "00000010 80000000 00000003 00000033"},
      {"an unknown command", Pdu(0x00001234, 0, 0x7FFFFFFF), "00000010 80000000 00000003 7FFFFFFF"},
      {"enquire_link with a status", Pdu(kEnquireLink, 8, 1), "00000010 80000015 00000000 00000001"},
  };
  for (const auto& c : answered) {
    SCOPED_TRACE(c.Name);
    Centre.Send(c.Request);
    EXPECT_EQ(Next(), Hex(c.Answer));
  }
  // alert_notification has no response; nor has a response no request waits for.
  Centre.Send(Pdu(0x00000102, 0, 60, body + Bytes{1, 1} + CBody("7777")));
  // These are unbind_resp, data_sm_resp, deliver_sm_resp and enquire_link_resp, none awaited. They
  // are dropped without an answer and without ending the session.
  for (uint32_t response : {0x80000006u, 0x80000103u, 0x80000005u, 0x80000015u}) Centre.Send(Pdu(response, 0, 61));
  Settle();
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(Reasons.empty());

  // The centre probes while a submission waits: the probe is answered and
  // the submission still gets its own response.
  Answers.On(kSubmitSm, [](const Bytes& Request) {
    // The centre's enquire_link, number 70 = 0x46, arrives before the submission's own response.
    return std::vector<Bytes>{Pdu(kEnquireLink, 0, 70), Pdu(0x80000004, 0, SequenceOf(Request), CBody("def"))};
  });
  std::string id;
  EXPECT_EQ(Submit(id), 0);
  EXPECT_EQ(id, "def");
  // The centre sees the submit_sm first and the enquire_link_resp after it.
  EXPECT_EQ(CommandOf(Next()), kSubmitSm);
  EXPECT_EQ(Next(), Hex("00000010 80000015 00000000 00000046"));
}

TEST_F(SmppSession, UnbindIsAnsweredAndEndsTheSessionOnce) {
  Bind();
  Centre.Send(Pdu(0x00000006, 0, 46));
  // The unbind_resp carries the unbind's number, 46 = 0x2E.
  EXPECT_EQ(Next(), Hex("00000010 80000006 00000000 0000002E"));
  ExpectOneReport(drClosed);
  // After answering, the client closes the connection and sends nothing more.
  EXPECT_TRUE(Centre.WaitForClientClosed());
  EXPECT_TRUE(Centre.NoFrameWithin(50ms));
}

TEST_F(SmppSession, EnquireLinkOnAnIdleLink) {
  Vane->SetKeepAliveInterval(150);  // well above a scheduling stall before the bind
  Bind();
  // With no other traffic after the bind, the next PDU is an enquire_link numbered 2.
  const Bytes first = Next();
  EXPECT_EQ(CommandOf(first), kEnquireLink);
  EXPECT_EQ(SequenceOf(first), 2u);
  EXPECT_EQ(SequenceOf(Next()), 3u) << "answered, so the link stays up";
  // Leaving enquire_link unanswered must end the session with drNoKeepAliveAnswer.
  Answers.On(kEnquireLink, nullptr);
  ExpectOneReport(drNoKeepAliveAnswer);
}

// ---------------------------------------------------------------------------
// The end of a session

TEST_F(SmppSession, CentreClosingReportsClosed) {
  Bind();
  Centre.CloseClient();
  ExpectOneReport(drClosed);
}

TEST_F(SmppSession, ALengthThatIsNoPduEndsTheSession) {
  // 0, 1 and 15 are shorter than the 16-octet header; 64 KiB + 1 and 0xFFFFFFFF are over the size
  // read in APduOfTheLargestSizeIsRead. Each round binds anew after the previous session ended.
  for (uint32_t length : {0u, 1u, 15u, 64u * 1024 + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    Reasons.clear();
    Bind();
    // A submit_sm_resp header whose command_length is overwritten big-endian with the length under
    // test.
    Bytes header = Pdu(0x80000004, 0, 2);
    header[0] = static_cast<uint8_t>(length >> 24);
    header[1] = static_cast<uint8_t>(length >> 16);
    header[2] = static_cast<uint8_t>(length >> 8);
    header[3] = static_cast<uint8_t>(length);
    Centre.Send(header);
    ExpectOneReport(drInvalidFrame);
    ASSERT_TRUE(Centre.WaitForClientClosed());
  }
}

TEST_F(SmppSession, APduOfTheLargestSizeIsRead) {
  Bind();
  std::vector<std::string> texts;
  Vane->OnMessageReceived = [&](TObject*, const std::string&, uint8_t, uint8_t, const std::string&, uint8_t, uint8_t,
                                const std::u16string& SMText, TbcEncodingType,
                                const std::string&) { texts.push_back(WideToAnsi(SMText)); };
  DeliverSm big;
  big.Text("big");
  // The size of the PDU without options, used to pad the total to exactly 64 KiB.
  const size_t withoutOptions = big.Build().size();
  // A TLV has a 4-octet tag and length before its value, so the value fills the rest up to 64 *
  // 1024.
  big.Options = Tlv(0x1500, Bytes(64 * 1024 - withoutOptions - 4, 0));
  const Bytes pdu = big.Build(3);
  ASSERT_EQ(pdu.size(), 64u * 1024);
  Centre.Send(pdu);
  ASSERT_TRUE(PumpUntil([&] { return !texts.empty(); }));
  EXPECT_EQ(texts, std::vector<std::string>{"big"});
  // The largest PDU must not end the session.
  EXPECT_TRUE(Reasons.empty());
}

}  // namespace
