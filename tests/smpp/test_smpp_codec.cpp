// The SMPP codec on its own: byte order, C-octet strings, optional
// parameters, numbering, framing and classification, the PDUs the driver
// writes (byte for byte), time texts, and the reading of deliver_sm.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "SmppPdu.h"
#include "TestValues.h"
#include "bcTellvaneSMPP.h"

using namespace smpptest;

namespace {

// Wraps the given octets in a message object, unchanged and with no header added, so that its
// reading methods can run on them. Most tests below decode through this.
TbcSMSCMessageSMPP Holding(const Bytes& Data) {
  TbcSMSCMessageSMPP msg;
  msg.Data = Data;
  return msg;
}

// ---------------------------------------------------------------------------
// PDU layer

TEST(SmppPduLayer, IntegersAreBigEndian) {
  TbcSMSCMessageSMPP msg;
  // AddLongWord and AddWord append the most significant octet first, so 0x01020304 is written as
  // 01 02 03 04 whatever the host byte order.
  msg.AddLongWord(0x01020304);
  msg.AddWord(0x0102);
  EXPECT_EQ(msg.Data, Hex("01020304 0102"));

  msg.Data = Hex("00000011 ABCD");
  // The reading methods take the position by reference and move it past what they read: four
  // octets for GetLongWord and two for GetWord.
  int pos = 0;
  EXPECT_EQ(msg.GetLongWord(pos), 17u);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(msg.GetWord(pos), 0xABCD);
  EXPECT_EQ(msg.GetWord(pos), 0) << "past the end reads as zero";
  // ChangeByteOrderLongWord reverses the four octets of its argument as a value and touches no
  // buffer.
  EXPECT_EQ(TbcSMSCMessageSMPP::ChangeByteOrderLongWord(0x11223344), 0x44332211u);
}

TEST(SmppPduLayer, CStrings) {
  TbcSMSCMessageSMPP msg;
  // Even the empty text is written with its terminating zero, so the PDU gains one octet.
  msg.AddCString("");
  EXPECT_EQ(msg.Data, Bytes{0});

  // Each row gives the octets, the 0-based start, the text expected and the position after the
  // read. The terminator is consumed, so "61 62 00 63" read from 0 gives "ab" and leaves the
  // position at 3, on the 63.
  struct Case {
    const char* Data;
    int Start;
    std::string Text;
    int End;
  } cases[] = {
      {"61 62 00 63", 0, "ab", 3}, {"00", 0, "", 1},
      {"61 62", 0, "ab", 2},                          // no terminating 0: the end of the PDU ends it
      {"61 62 00 63", 3, "c", 4},  {"61", 5, "", 5},  // outside the PDU
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data);
    auto in = Holding(Hex(c.Data));
    int pos = c.Start;
    EXPECT_EQ(in.GetCString(pos), c.Text);
    EXPECT_EQ(pos, c.End);
  }
}

TEST(SmppPduLayer, OptionalParameters) {
  // GetTLV reads a two-octet tag and a two-octet length, both big-endian, then that many value
  // octets. Pos is the position after the parameter, and Next says whether a second call from
  // there finds another one.
  struct Case {
    const char* Bytes;
    std::optional<int> Tag;  // none: no parameter
    const char* Value;
    int Pos;
    bool Next;
  } cases[] = {
      {"04 27 00 01 02", 0x0427, "02", 5, false},
      {"00 1E 00 05 41 42", 0x001E, "41 42", 9, false},  // cut value: position by the declared length
      {"00 1E 00 00 04 27 00 01 05", 0x001E, "", 4, true},
      {"04 27 00", std::nullopt, "", 0, false},
      {"", std::nullopt, "", 0, false},
  };
  // In "00 1E 00 05 41 42" the declared length 5 puts Pos at 4 + 5 = 9, though only two value
  // octets exist. In "00 1E 00 00 ..." a zero length gives an empty value at 4, and the next
  // parameter is still found. "04 27 00" is too short for a tag and a length, so the read fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bytes);
    const Bytes bytes = Hex(c.Bytes);
    int pos = 0, tag = -1;
    Bytes value;
    // This is an ASSERT because the checks after it only make sense when the result agrees.
    ASSERT_EQ(TbcSMSCMessageSMPP::GetTLV(bytes, pos, tag, value), c.Tag.has_value());
    // A failed read must leave the position where it was, so no further call is tried.
    if (!c.Tag) {
      EXPECT_EQ(pos, 0);
      continue;
    }
    EXPECT_EQ(tag, *c.Tag);
    EXPECT_EQ(value, Hex(c.Value));
    EXPECT_EQ(pos, c.Pos);
    // A read that starts at or past the end, as at 9 in the cut case, is expected to fail.
    EXPECT_EQ(TbcSMSCMessageSMPP::GetTLV(bytes, pos, tag, value), c.Next);
  }
}

TEST(SmppPduLayer, SequenceNumbers) {
  // GetSequenceNumber returns the counter's current value and then advances it. A fresh object
  // returns 0, and after Reset the next number is 1.
  TbcSMSCMessageSMPP msg;
  EXPECT_EQ(msg.GetSequenceNumber(), 0u) << "never reset";
  msg.Reset();
  EXPECT_EQ(msg.GetSequenceNumber(), 1u);
  EXPECT_EQ(msg.GetSequenceNumber(), 2u);
  EXPECT_EQ(msg.GetSequenceNumber(), 3u);
  // SequenceCounter is public, so the test sets it just below the limit to reach the wrap in two
  // calls. 0x7FFFFFFF is handed out, then numbering restarts at 1, not 0.
  msg.SequenceCounter = 0x7FFFFFFF;
  EXPECT_EQ(msg.GetSequenceNumber(), 0x7FFFFFFFu);
  EXPECT_EQ(msg.GetSequenceNumber(), 1u) << "numbers stay below 0x80000000";
  msg.Reset();
  // EncodeAliveMsg draws its sequence number from the same counter and writes it in the fourth
  // header word, at offset 12. It wraps the same way.
  msg.EncodeAliveMsg();
  EXPECT_EQ(Get32(msg.Data, 12), 1u);
  msg.SequenceCounter = 0x7FFFFFFF;
  msg.EncodeAliveMsg();
  EXPECT_EQ(Get32(msg.Data, 12), 0x7FFFFFFFu);
  msg.EncodeAliveMsg();
  EXPECT_EQ(Get32(msg.Data, 12), 1u);
}

TEST(SmppPduLayer, FramingLength) {
  // GetMessageSize reads command_length from the first header word. 17 and 16 are kept, 16 being a
  // header with no body, and 65536 is exactly GetMaxMessageSize. The length 0xFFFFFFFF is expected
  // as INT_MAX, not a negative int, so it still compares above the maximum.
  struct Case {
    const char* Header;
    int Size;
  } cases[] = {
      {"00000011 00000005 00000000 00000001", 17},
      {"00000010 00000015 00000000 00000001", 16},
      {"00010000 00000005 00000000 00000001", 65536},
      // No PDU: the framing refuses a size below 1 or above the maximum.
      {"0000000F 00000005 00000000 00000001", 0},
      {"00000000 00000005 00000000 00000001", 0},
      {"FFFFFFFF 00000005 00000000 00000001", INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Header);
    EXPECT_EQ(Holding(Hex(c.Header)).GetMessageSize(), c.Size);
  }
  TbcSMSCMessageSMPP msg;
  // The header is four 32-bit words: command_length, command_id, command_status and
  // sequence_number.
  EXPECT_EQ(msg.GetHeaderSize(), 16);
  EXPECT_EQ(msg.GetMaxMessageSize(), 64 * 1024);
}

TEST(SmppPduLayer, ScanRefusesLengthsOutsideAPdu) {
  // Each row names an input, gives the octets received so far and the scan result expected. The
  // result is empty while fewer than 16 octets are there. It is the PDU length once the header is
  // in and that length lies from 16 to 65536, and Invalid otherwise.
  ExpectScans(TbcSMSCMessageSMPP(),
              {
                  {"part of a header", Hex("00000011 00000005"), {}},
                  {"a header", Hex("00000011 00000005 00000000 00000001"), {.Length = 17}},
                  {"a bare header", Hex("00000010 00000015 00000000 00000001"), {.Length = 16}},
                  {"the largest", Hex("00010000 00000005 00000000 00000001"), {.Length = 65536}},
                  {"one beyond", Hex("00010001 00000005 00000000 00000001"), {.Invalid = true}},
                  {"below a header", Hex("0000000F 00000005 00000000 00000001"), {.Invalid = true}},
                  {"zero", Hex("00000000 00000005 00000000 00000001"), {.Invalid = true}},
                  {"huge", Hex("FFFFFFFF 00000005 00000000 00000001"), {.Invalid = true}},
              });
}

TEST(SmppPduLayer, Classification) {
  // Only command_id decides the type here, since every PDU carries status 0, sequence 1 and no
  // body. The three ids 0x80000001, 0x80000002 and 0x80000009 all count as a bind response.
  // Requests such as 0x00000015 and 0x00000009 classify as mtUnknown.
  struct Case {
    uint32_t CommandId;
    TReceiveMessageType Type;
  } cases[] = {
      {0x00000005, mtDeliver},  {0x80000000, mtNack},      {0x80000001, mtLoginRsp}, {0x80000002, mtLoginRsp},
      {0x80000009, mtLoginRsp}, {0x80000004, mtSubmitRsp}, {0x80000015, mtAliveRsp}, {0x80000003, mtUnknown},
      {0x80000005, mtUnknown},  {0x80000006, mtUnknown},   {0x00000006, mtUnknown},  {0x00000015, mtUnknown},
      {0x00000009, mtUnknown},  {0x00000104, mtUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CommandId);
    // Pdu takes command_id, command_status and sequence_number in that order, as the response
    // decoder rows below bear out.
    EXPECT_EQ(Holding(Pdu(c.CommandId, 0, 1)).GetMessageType(), c.Type);
  }
}

TEST(SmppPduLayer, ResponsesAnswerOnlyTheRequestOfTheirNumber) {
  // RequestId gives the sequence number of the request the object last encoded. It is 0 when the
  // object holds nothing or holds a response.
  TbcSMSCMessageSMPP out;
  EXPECT_EQ(out.RequestId(), 0u) << "nothing built";
  out.Reset();
  out.SequenceCounter = 41;
  out.EncodeAliveMsg();
  EXPECT_EQ(out.RequestId(), 41u);
  // DeliverSm{}.Build(9) gives a deliver_sm numbered 9. The response copies that number rather
  // than drawing a new one.
  out.EncodeResponseMsg(Holding(DeliverSm{}.Build(9)));
  EXPECT_EQ(out.RequestId(), 0u) << "a response is no request";

  const auto response = Holding(Pdu(0x80000015, 0, 41));
  // Answers compares its argument with the held PDU's sequence_number. An argument of 0 never
  // matches.
  EXPECT_TRUE(response.Answers(41));
  EXPECT_FALSE(response.Answers(40));
  EXPECT_FALSE(response.Answers(0)) << "no request waits";
  // The cut header lacks the sequence word at offset 12, so it matches no number, not even the
  // value its command_id word holds.
  EXPECT_FALSE(Holding(Hex("00000010 80000015 0000")).Answers(0x80000015)) << "a cut header answers nothing";
}

// ---------------------------------------------------------------------------
// PDUs written

TEST(SmppOperations, BindPdus) {
  // EncodeLoginMsg takes system_id, password, addr_ton, addr_npi, system_type, bind mode and
  // interface_version. address_range is written empty in every PDU here. Mode 7 is none of the
  // known modes and is expected to bind with id 9.
  struct Case {
    TbcBindModeSMPP Mode;
    const char* CommandId;
  } cases[] = {
      {bmTransceiver, "00000009"},
      {bmTransmitter, "00000002"},
      {bmReceiver, "00000001"},
      {static_cast<TbcBindModeSMPP>(7), "00000009"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    TbcSMSCMessageSMPP msg;
    msg.Reset();
    msg.EncodeLoginMsg("abc", "", 1, 1, "", c.Mode, 0x34);
    // The length 0x1A = 26 is made up of 16 header octets, "abc" with its zero (4), the empty
    // password and system_type (1 each), then version 0x34, TON 1, NPI 1 and the empty
    // address_range (1 each).
    EXPECT_EQ(msg.Data, Hex(std::string("0000001A") + c.CommandId + "00000000 00000001 61626300 00 00 34 01 01 00"));
  }
  TbcSMSCMessageSMPP msg;
  msg.Reset();
  msg.EncodeLoginMsg("id", "pw", 2, 9, "VMA", bmTransmitter, 0x33);
  // 0x1E = 30, that is 16 + 3 + 3 + 4 + four single octets. The version octet comes before TON and
  // NPI.
  EXPECT_EQ(msg.Data, Hex("0000001E 00000002 00000000 00000001 696400 707700 564D4100 33 02 09 00"));
}

TEST(SmppOperations, SubmitSmSecondPduOfASession) {
  // The first address triple passed is written second, as the destination, and the second triple
  // first, as the source. That is why "456" precedes "123" in the octets.
  TbcSMSCMessageSMPP msg;
  msg.Reset();
  // Reset makes the next number 1, so drawing one here leaves 2 for the submit_sm.
  msg.GetSequenceNumber();  // the bind's
  msg.EncodeSubmitMsg("123", 1, 1, "456", 1, 1, u"Hi", et7BitText, "", {}, 0, 0);
  // 0x29 = 41 is made up of 16 header octets and 13 of service_type and addresses. Then come nine
  // zero octets: esm_class, protocol_id, priority_flag, the empty schedule and validity texts,
  // registered_delivery, replace_if_present_flag, data_coding and sm_default_msg_id. Last come
  // sm_length 2 and "Hi".
  EXPECT_EQ(msg.Data, Hex("00000029 00000004 00000000 00000002 00 01 01 34353600 01 01 31323300"
                          "00 00 00 00 00 00 00 00 00 02 4869"));
}

// The fields from esm_class on, as the driver writes them.
struct SubmitTail {
  uint8_t EsmClass;
  // Schedule and Validity are the texts without their zero octets. ShortMessage is exactly
  // sm_length octets.
  std::string Schedule, Validity;
  uint8_t RegisteredDelivery, DataCoding;
  Bytes ShortMessage;
};

// Walks a submit_sm from the end of the header past service_type and both addresses. On the way it
// checks that the fixed fields are zero, that sm_length reaches exactly to the end and that
// command_length equals the PDU size.
SubmitTail ReadTail(const Bytes& Pdu) {
  auto msg = Holding(Pdu);
  int pos = 16;
  msg.GetCString(pos);  // service_type
  // Skips source_addr_ton and source_addr_npi; the C-string after them is source_addr.
  pos += 2;
  msg.GetCString(pos);
  // Skips dest_addr_ton and dest_addr_npi before destination_addr.
  pos += 2;
  msg.GetCString(pos);
  SubmitTail tail;
  tail.EsmClass = msg.GetByte(pos);
  // Skips protocol_id and priority_flag.
  pos += 2;
  tail.Schedule = msg.GetCString(pos);
  tail.Validity = msg.GetCString(pos);
  tail.RegisteredDelivery = msg.GetByte(pos);
  EXPECT_EQ(msg.GetByte(pos), 0) << "replace_if_present_flag";
  tail.DataCoding = msg.GetByte(pos);
  EXPECT_EQ(msg.GetByte(pos), 0) << "sm_default_msg_id";
  const int length = msg.GetByte(pos);
  tail.ShortMessage = msg.GetByteDynArray(pos, length);
  EXPECT_EQ(static_cast<size_t>(pos), Pdu.size()) << "nothing follows short_message";
  EXPECT_EQ(Get32(Pdu, 0), Pdu.size());
  return tail;
}

TEST(SmppOperations, SubmitSmFields) {
  const TDateTime when = At(2031, 2, 3, 4, 5, 6, 789);
  // The expected schedule comes from the same converter under the current zone, so this row does
  // not depend on the zone the tests run in.
  const std::string absolute = bcTellvaneSMPP::DateTimeToAbsoluteTimeStr(when);
  struct Case {
    const char* Name;
    std::u16string Text;
    TbcEncodingType Encoding;
    std::string Header;
    TbcSubmitOptionSet Options;
    SubmitTail Expected;
  } cases[] = {
      {"UCS2 with a header",
       u"\u00C4b",
       etUCS2Text,
       "050003010201",
       {},
       {0x40, "", "", 0x00, 0x08, Hex("050003010201 00C4 0062")}},
      {"8-bit from hexadecimal",
       u"00fF7a",
       et8BitHexadecimal,
       "",
       {soRequestStatusReport},
       {0x00, "", "", 0x11, 0x04, Hex("00FF7A")}},
      {"7-bit as ANSI octets",
       u"\u20ACa@",
       et7BitText,
       "",
       {soDirectDisplay},
       {0x00, "", "", 0x00, 0x10, Hex("80 61 40")}},
      {"message class", u"x", et7BitText, "", {soMessageClass2}, {0x00, "", "", 0x00, 0x12, Hex("78")}},
      {"absolute wins",
       u"",
       et7BitText,
       "",
       {soDeliveryTimeAbsolute, soDeliveryTimeRelative},
       {0x00, absolute, "", 0x00, 0x00, {}}},
      {"relative validity",
       u"",
       et7BitText,
       "",
       {soValidityPeriodRelative},
       {0x00, "", "000031040506000R", 0x00, 0x00, {}}},
      {"header text sets esm_class", u"x", et7BitText, "zz", {}, {0x40, "", "", 0x00, 0x00, Hex("00 78")}},
  };
  // UCS2 with a header sets esm_class 0x40 and data_coding 0x08, and the header octets precede
  // big-endian code units (00C4 for the first letter). "00fF7a" reads in either letter case as 00
  // FF 7A under coding 0x04. soRequestStatusReport gives registered_delivery 0x11, and the euro
  // sign is written as the octet 0x80. A header text that is not hexadecimal still sets 0x40 and
  // adds the single octet 00.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TbcSMSCMessageSMPP msg;
    msg.Reset();
    // Both time arguments are the same date-time, and the options decide which fields carry a
    // text. Under soValidityPeriodRelative the date-time is turned into a relative text, so its
    // days are capped at 31 and its time of day gives 04, 05 and 06.
    msg.EncodeSubmitMsg("1", 0, 0, "2", 0, 0, c.Text, c.Encoding, c.Header, c.Options, when, when);
    const SubmitTail tail = ReadTail(msg.Data);
    EXPECT_EQ(tail.EsmClass, c.Expected.EsmClass);
    EXPECT_EQ(tail.Schedule, c.Expected.Schedule);
    EXPECT_EQ(tail.Validity, c.Expected.Validity);
    EXPECT_EQ(tail.RegisteredDelivery, c.Expected.RegisteredDelivery);
    EXPECT_EQ(tail.DataCoding, c.Expected.DataCoding);
    EXPECT_EQ(tail.ShortMessage, c.Expected.ShortMessage);
  }
}

TEST(SmppOperations, EnquireLinkAndDeliverSmResp) {
  TbcSMSCMessageSMPP msg;
  // With the counter set to 5 and no Reset, the enquire_link is numbered 5. It has no body, so
  // command_length is 16.
  msg.SequenceCounter = 5;
  msg.EncodeAliveMsg();
  EXPECT_EQ(msg.Data, Hex("00000010 00000015 00000000 00000005"));

  // The deliver_sm_resp copies sequence 7 from the deliver_sm. Its body is only an empty
  // message_id, one zero octet, which makes 17 octets.
  msg.EncodeResponseMsg(Holding(DeliverSm{}.Text("hello").Build(7)));
  EXPECT_EQ(msg.Data, Hex("00000011 80000005 00000000 00000007 00"));
  EXPECT_EQ(msg.SequenceCounter, 6u) << "a response takes no number";
}

TEST(SmppOperations, ResponseDecoders) {
  // Each row gives the response, the decoder to run, the ResultCode expected from command_status
  // (0x45 gives 69, 0x0D gives 13) and the MessageID expected.
  struct Case {
    const char* Name;
    Bytes Pdu;
    bool Submit;
    int32_t Result;
    std::string MessageID;
  } cases[] = {
      {"refused submit without body", Pdu(0x80000004, 0x45, 2), true, 69, ""},
      {"accepted submit", Pdu(0x80000004, 0, 2, CBody("abc")), true, 0, "abc"},
      {"message id cut by the end", Pdu(0x80000004, 0, 2, ToBytes("ab")), true, 0, "ab"},
      {"refused bind", Pdu(0x80000009, 0x0D, 1, CBody("SMSC")), false, 13, "kept"},
      {"accepted bind", Pdu(0x80000002, 0, 1, CBody("SMSC")), false, 0, "kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto msg = Holding(c.Pdu);
    // Both fields are seeded with values no decoder writes, to show which ones each decoder
    // overwrites. The bind decoder leaves MessageID alone.
    msg.MessageID = "kept";
    msg.ResultCode = -9;
    // A submit_sm_resp message_id without its zero octet is read to the end of the PDU. With no
    // body at all it comes out empty.
    c.Submit ? msg.DecodeSubmitRspMsg() : msg.DecodeLoginRspMsg();
    EXPECT_EQ(msg.ResultCode, c.Result);
    EXPECT_EQ(msg.MessageID, c.MessageID);
  }
  // The enquire_link_resp decoder sets ResultCode to 0 even though this PDU's command_status is
  // 0x08.
  auto alive = Holding(Pdu(0x80000015, 0x08, 3));
  alive.ResultCode = -9;
  alive.DecodeAliveRspMsg();
  EXPECT_EQ(alive.ResultCode, 0);
}

// ---------------------------------------------------------------------------
// Time texts

TEST(SmppTimeTexts, AbsoluteWithAGivenOffset) {
  // The text is YYMMDDhhmmss, then the tenth of a second, the offset in quarter hours and its
  // sign. 250 ms gives 2, 120 minutes gives 8 quarters, "08+", and -300 gives "20-". A zero offset
  // is written with a minus, and -7 minutes truncates to "00-".
  const TDateTime summer = At(2004, 6, 22, 14, 30, 15, 250);
  struct Case {
    int32_t OffsetMinutes;
    const char* Zone;
  } cases[] = {
      {120, "08+"},  // one hour east, daylight time in force
      {0, "00-"},   {-300, "20-"}, {60, "04+"}, {330, "22+"}, {-210, "14-"}, {345, "23+"}, {-7, "00-"}, {840, "56+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.OffsetMinutes);
    EXPECT_EQ(bcTellvaneSMPP::AbsoluteTimeStr(summer, c.OffsetMinutes), std::string("0406221430152") + c.Zone);
  }
  // 999 ms gives the tenth 9: the tenth is cut off, not rounded up into the next second.
  EXPECT_EQ(bcTellvaneSMPP::AbsoluteTimeStr(At(2099, 12, 31, 23, 59, 59, 999), 0), "991231235959900-");
  // Only two year digits are written, so date-time 0 comes out with year 99.
  EXPECT_EQ(bcTellvaneSMPP::AbsoluteTimeStr(0, 0), "991230000000000-") << "date-time 0";
}

TEST(SmppTimeTexts, Relative) {
  // A span in days is written as years and months 00, then days, hours, minutes and seconds, then
  // 000R. 1.5 gives day 01 and hour 12. Days above 31 are capped at 31 while the hours still come
  // from the fraction, so 45.25 gives 31 and 06. Every row expects tenths of 0, and a negative
  // span gives all zeros.
  struct Case {
    TDateTime Span;
    const char* Text;
  } cases[] = {
      {1.5, "000001120000000R"},
      {45.25, "000031060000000R"},
      {0, "000000000000000R"},
      {31 + (23 * 3600 + 59 * 60 + 59.999) / 86400.0, "000031235959000R"},
      {(3600 + 2 * 60 + 3.7) / 86400.0, "000000010203000R"},
      {-2.5, "000000000000000R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Span);
    EXPECT_EQ(bcTellvaneSMPP::DateTimeToRelativeTimeStr(c.Span), c.Text);
  }
}

// Sets TZ for the life of the object and restores it afterwards.
class TimeZone {
 public:
  // TZ is remembered only when it was set, so the destructor can tell an unset variable from one
  // set to an empty text.
  explicit TimeZone(const std::string& Zone) {
    if (const char* old = std::getenv("TZ")) FOld = old;
    setenv("TZ", Zone.c_str(), 1);
    // tzset makes the C library's local-time conversions use the new rule at once. The destructor
    // calls it again for the restored value.
    tzset();
  }
  ~TimeZone() {
    if (FOld)
      setenv("TZ", FOld->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // This stays empty when TZ was unset at construction, and then the destructor removes TZ.
  std::optional<std::string> FOld;
};

// The offset written is the one in force at the date-time given, not at the
// moment of encoding. The zones are POSIX rules, which need no zone database;
// the 2024 changes fall on 31 March and 27 October (Berlin), 10 March and 3
// November (New York), 7 April and 6 October (Sydney).
TEST(SmppTimeTexts, AbsoluteTakesTheOffsetInForceAtTheGivenTime) {
  // In a POSIX rule the standard offset is written west-positive, so "CET-1" is one hour east. The
  // expected offsets are 04+ and 08+ for Berlin, 20- and 16- for New York, and 40+ and 44+ for
  // Sydney. "IST-5:30" gives 330 / 15 = 22 quarters.
  const std::string berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
  const std::string newYork = "EST5EDT,M3.2.0,M11.1.0";
  const std::string sydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
  struct Case {
    std::string Zone;
    TDateTime When;
    const char* Text;
  } cases[] = {
      {berlin, At(2004, 6, 22, 14, 30, 15, 250), "040622143015208+"},
      {berlin, At(2004, 12, 22, 14, 30, 15, 250), "041222143015204+"},
      {berlin, At(2024, 3, 31, 1, 59, 59), "240331015959004+"},
      {berlin, At(2024, 3, 31, 2, 30, 0), "240331023000004+"},  // skipped: the offset before the change
      {berlin, At(2024, 3, 31, 3, 0, 0), "240331030000008+"},
      {berlin, At(2024, 10, 27, 1, 59, 59), "241027015959008+"},
      {berlin, At(2024, 10, 27, 2, 0, 0), "241027020000008+"},  // repeated: the summer offset
      {berlin, At(2024, 10, 27, 2, 59, 59), "241027025959008+"},
      {berlin, At(2024, 10, 27, 3, 0, 0), "241027030000004+"},
      {newYork, At(2024, 3, 10, 1, 59, 59), "240310015959020-"},
      {newYork, At(2024, 3, 10, 3, 0, 0), "240310030000016-"},
      {newYork, At(2024, 11, 3, 1, 30, 0), "241103013000016-"},  // repeated: the summer offset
      {newYork, At(2024, 11, 3, 2, 0, 0), "241103020000020-"},
      {sydney, At(2024, 4, 7, 2, 30, 0), "240407023000044+"},  // repeated: the summer offset
      {sydney, At(2024, 4, 7, 3, 0, 0), "240407030000040+"},
      {sydney, At(2024, 10, 6, 1, 59, 59), "241006015959040+"},
      {sydney, At(2024, 10, 6, 3, 0, 0), "241006030000044+"},
      {"UTC0", At(2024, 10, 27, 2, 30, 0), "241027023000000-"},
      {"IST-5:30", At(2024, 7, 1, 12, 0, 0), "240701120000022+"},
  };
  // Both fields of a submit_sm, then the text alone in the reverse order:
  // the answer for a time may not depend on the time asked before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Zone + " " + c.Text);
    // The zone object lives for one row only, so each row runs under its own rule and the earlier
    // TZ returns after it.
    TimeZone zone(c.Zone);
    TbcSMSCMessageSMPP msg;
    msg.Reset();
    // Both absolute options are set, so schedule and validity texts come from the same date-time
    // and must both show the offset of that moment.
    msg.EncodeSubmitMsg("1", 0, 0, "2", 0, 0, u"", et7BitText, "", {soDeliveryTimeAbsolute, soValidityPeriodAbsolute},
                        c.When, c.When);
    const SubmitTail tail = ReadTail(msg.Data);
    EXPECT_EQ(tail.Schedule, c.Text);
    EXPECT_EQ(tail.Validity, c.Text);
  }
  for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) {
    SCOPED_TRACE(c->Zone + " " + c->Text);
    TimeZone zone(c->Zone);
    EXPECT_EQ(bcTellvaneSMPP::DateTimeToAbsoluteTimeStr(c->When), c->Text);
  }
}

// ---------------------------------------------------------------------------
// Reading deliver_sm

struct Delivered {
  // Every field starts from a sentinel value (0xEE, -99 or etUCS2Text), so a field the decoder
  // leaves untouched shows up as that value.
  TReceiveMessageType Type = mtUnknown;
  std::string MessageID, Destination, Originator, UserDataHeader;
  uint8_t DestTON = 0xEE, DestNPI = 0xEE, OrigTON = 0xEE, OrigNPI = 0xEE, SMStatus = 0xEE;
  std::u16string SMText;
  TbcEncodingType Encoding = etUCS2Text;
  int32_t FailureReason = -99;
};

// DecodeReceiveMsg returns everything through reference arguments: type, message id, destination
// with TON and NPI, originator with TON and NPI, text, encoding, user data header, status and
// failure reason.
Delivered Read(const Bytes& Pdu) {
  Delivered d;
  Holding(Pdu).DecodeReceiveMsg(d.Type, d.MessageID, d.Destination, d.DestTON, d.DestNPI, d.Originator, d.OrigTON,
                                d.OrigNPI, d.SMText, d.Encoding, d.UserDataHeader, d.SMStatus, d.FailureReason);
  return d;
}

// A delivery receipt text is a series of name:value tokens separated by blanks.
const std::string kReceiptText = "id:77 sub:001 dlvrd:001 submit date:x done date:y stat:DELIVRD err:000 text:Hi";

TEST(SmppDeliverSm, ReceiptsByTextAndByEsmClass) {
  // esm_class 0x04 or 0x20 marks a receipt whatever the text; otherwise the text decides. stat
  // maps DELIVRD to 2, EXPIRED 3, DELETED 4, UNDELIV 5, ACCEPTD 6 and REJECTD 8, and any other
  // value to 7. err is read as a signed number, or -1 when it is missing or not a number.
  struct Case {
    const char* Name;
    uint8_t EsmClass;
    std::string Text;
    TReceiveMessageType Type;
    std::string MessageID;
    uint8_t SMStatus;
    int32_t FailureReason;
  } cases[] = {
      {"receipt by its text", 0x00, kReceiptText, mtStatusReport, "77", 2, 0},
      {"esm_class 0x04 whatever the text", 0x04, "hello", mtStatusReport, "", 0, -1},
      {"esm_class 0x20", 0x20, "hello", mtStatusReport, "", 0, -1},
      {"a token without colon after err counts err twice", 0x00, "id:77 sub:001 stat:DELIVRD err:000 extra text:Hi",
       mtDeliver, "77", 2, 0},
      {"two blanks count id twice", 0x00, "id:77  sub:001 stat:DELIVRD err:000", mtDeliver, "77", 2, 0},
      {"stat outside the table", 0x00, "id:1 stat:ENROUTE err:5", mtStatusReport, "1", 7, 5},
      {"err no number", 0x00, "id:1 stat:UNDELIV err:abc", mtStatusReport, "1", 5, -1},
      {"without err", 0x00, "id:1 stat:EXPIRED", mtDeliver, "1", 3, -1},
      {"names are case-sensitive", 0x00, "ID:1 Stat:DELIVRD ERR:0", mtDeliver, "", 0, -1},
      {"value trimmed", 0x00, "id:\t9  stat:REJECTD err:-3", mtDeliver, "9", 8, -3},
      {"every state", 0x00, "id:a stat:ACCEPTD err:+12", mtStatusReport, "a", 6, 12},
      {"last one-character token is never read", 0x00, "stat:DELETED err:1 id:x x", mtStatusReport, "x", 4, 1},
      {"plain text", 0x00, "Hello there: how are you", mtDeliver, "", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DeliverSm pdu;
    pdu.EsmClass = c.EsmClass;
    const Delivered d = Read(pdu.Text(c.Text).Build());
    // The tokens fill MessageID, SMStatus and FailureReason even in rows whose type stays
    // mtDeliver, such as "without err".
    EXPECT_EQ(d.Type, c.Type);
    EXPECT_EQ(d.MessageID, c.MessageID);
    EXPECT_EQ(d.SMStatus, c.SMStatus);
    EXPECT_EQ(d.FailureReason, c.FailureReason);
  }
}

TEST(SmppDeliverSm, OptionalParametersOverrideTheText) {
  // The text alone gives MessageID 77, SMStatus 5 (UNDELIV) and FailureReason 0.
  struct Case {
    // Each parameter replaces what the text gave. 0x0427 puts its one octet into SMStatus. 0x0423
    // puts its three octets, big-endian, into FailureReason: 03 00 2A gives 0x03002A. 0x001E gives
    // MessageID up to its zero octet or the end. A value too short is ignored, and a parameter cut
    // by the end still gives the octets present, so 06 becomes the state.
    const char* Name;
    Bytes Options;
    std::string MessageID;
    uint8_t SMStatus;
    int32_t FailureReason;
  } cases[] = {
      {"none", {}, "77", 5, 0},
      {"message_state", Tlv(0x0427, {0x02}), "77", 2, 0},
      {"network_error_code", Tlv(0x0423, {0x03, 0x00, 0x2A}), "77", 5, 0x03002A},
      {"receipted_message_id", Tlv(0x001E, {0x37, 0x38, 0x00}), "78", 5, 0},
      {"receipted_message_id without its NUL", Tlv(0x001E, ToBytes("778")), "778", 5, 0},
      {"receipted_message_id of a NUL alone", Tlv(0x001E, {0x00}), "", 5, 0},
      {"empty receipted_message_id", Tlv(0x001E, {}), "", 5, 0},
      {"short network_error_code is ignored", Tlv(0x0423, {0x03, 0x00}), "77", 5, 0},
      {"empty message_state is ignored", Tlv(0x0427, {}), "77", 5, 0},
      {"unknown tags are skipped", Tlv(0x1403, {1, 2, 3}), "77", 5, 0},
      {"all three", Tlv(0x0423, {0, 0, 1}) + Tlv(0x001E, ToBytes("abc")) + Tlv(0x0427, {8}), "abc", 8, 1},
      {"a parameter cut by the end", Bytes{0x04, 0x27, 0x00, 0x05, 0x06}, "77", 6, 0},
      {"three octets of rubbish", Bytes{0x04, 0x27, 0x00}, "77", 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DeliverSm pdu;
    pdu.Text("id:77 stat:UNDELIV err:000");
    pdu.Options = c.Options;
    const Delivered d = Read(pdu.Build());
    EXPECT_EQ(d.Type, mtStatusReport);
    EXPECT_EQ(d.MessageID, c.MessageID);
    EXPECT_EQ(d.SMStatus, c.SMStatus);
    EXPECT_EQ(d.FailureReason, c.FailureReason);
  }
  // Read for a short message too.
  DeliverSm plain;
  // message_state is applied to a plain deliver_sm too, while the type stays mtDeliver.
  plain.Text("hello").Options = Tlv(0x0427, {0x03});
  const Delivered d = Read(plain.Build());
  EXPECT_EQ(d.Type, mtDeliver);
  EXPECT_EQ(d.SMStatus, 3);
}

TEST(SmppDeliverSm, AReceiptCarriesTheAddressesOfTheReportedMessage) {
  // In a receipt the PDU's source becomes Destination and its destination becomes Originator, each
  // with its TON and NPI.
  DeliverSm pdu;
  pdu.Source = "A";
  pdu.SourceTON = 1;
  pdu.SourceNPI = 1;
  pdu.Destination = "B";
  pdu.DestTON = 5;
  pdu.DestNPI = 0;
  for (uint8_t esm : {uint8_t{0x04}, uint8_t{0x00}}) {
    pdu.EsmClass = esm;
    // With esm_class 0x04 an empty text is enough to make a receipt; with 0, the receipt text is
    // needed.
    const Delivered receipt = Read(pdu.Text(esm ? "" : kReceiptText).Build());
    ASSERT_EQ(receipt.Type, mtStatusReport);
    EXPECT_EQ(receipt.Destination, "A");
    EXPECT_EQ(receipt.DestTON, 1);
    EXPECT_EQ(receipt.DestNPI, 1);
    EXPECT_EQ(receipt.Originator, "B");
    EXPECT_EQ(receipt.OrigTON, 5);
    EXPECT_EQ(receipt.OrigNPI, 0);
  }
  // esm_class is still 0 from the last loop pass, so "hi" reads as a message and keeps the
  // addresses as sent.
  const Delivered message = Read(pdu.Text("hi").Build());
  ASSERT_EQ(message.Type, mtDeliver);
  EXPECT_EQ(message.Destination, "B");
  EXPECT_EQ(message.DestTON, 5);
  EXPECT_EQ(message.Originator, "A");
  EXPECT_EQ(message.OrigTON, 1);
}

TEST(SmppDeliverSm, TextByDataCoding) {
  // data_coding 0x00, 0x03, 0x18 and 0xF4 read the octets one by one as text, with 0x80 and 0xE4
  // giving the euro sign and ä. 0x02 and 0x04 give uppercase hexadecimal, and 0x08 gives
  // big-endian UTF-16. With esm_class 0x40 the first octet is the header length, and the header is
  // written as hexadecimal including that octet. A length past the data keeps what there is and
  // leaves no text.
  struct Case {
    uint8_t DataCoding, EsmClass;
    Bytes ShortMessage;
    TbcEncodingType Encoding;
    std::u16string Text;
    std::string Header;
  } cases[] = {
      {0x00, 0x00, ToBytes("Hi"), et7BitText, u"Hi", ""},
      {0x00, 0x00, Bytes{0x80, 0xE4}, et7BitText, u"\u20AC\u00E4", ""},  // ANSI octets
      {0x18, 0x00, ToBytes("x"), et7BitText, u"x", ""},
      {0xF4, 0x00, ToBytes("x"), et7BitText, u"x", ""},
      {0x03, 0x00, ToBytes("x"), et7BitText, u"x", ""},
      {0x02, 0x00, Bytes{0x00, 0xAB}, et8BitHexadecimal, u"00AB", ""},
      {0x04, 0x40, Bytes{0x03, 0x01, 0x02, 0x03, 0xFF}, et8BitHexadecimal, u"FF", "03010203"},
      {0x08, 0x40, Bytes{0x05, 0x00, 0x03, 0x07, 0x02, 0x01, 0x04, 0x1F, 0x00, 0x21}, etUCS2Text, u"\u041F!",
       "050003070201"},
      {0x08, 0x00, Bytes{0x00, 0x41, 0x00}, etUCS2Text, u"A", ""},  // odd last octet dropped
      {0x00, 0x40, Bytes{0x09, 0x01}, et7BitText, u"", "0901"},     // header longer than the data
  };
  for (const auto& c : cases) {
    // data_coding is streamed as an int because a uint8_t would print as a character.
    SCOPED_TRACE(testing::Message() << int(c.DataCoding) << " " << c.Header);
    DeliverSm pdu;
    pdu.DataCoding = c.DataCoding;
    pdu.EsmClass = c.EsmClass;
    pdu.ShortMessage = c.ShortMessage;
    const Delivered d = Read(pdu.Build());
    EXPECT_EQ(d.Type, mtDeliver);
    EXPECT_EQ(d.Encoding, c.Encoding);
    EXPECT_EQ(d.SMText, c.Text);
    EXPECT_EQ(d.UserDataHeader, c.Header);
  }
  // 8-bit data is delivered as hexadecimal, so its text never makes a receipt.
  DeliverSm binary;
  binary.DataCoding = 0x04;
  EXPECT_EQ(Read(binary.Text(kReceiptText).Build()).Type, mtDeliver);
}

TEST(SmppDeliverSm, MessagePayloadCarriesTheBodyWhenShortMessageIsEmpty) {
  // 300 octets is more than the one-octet sm_length can count, so only message_payload can carry
  // this text.
  const std::string longText(300, 'x');
  const std::u16string receiptText(kReceiptText.begin(), kReceiptText.end());
  struct Case {
    // When short_message is empty, the 0x0424 value is read as the body under the same data_coding
    // and header rules. It is found behind other parameters, its text can make a receipt, and a
    // cut value gives the octets present. A non-empty short_message takes precedence over it.
    const char* Name;
    uint8_t DataCoding, EsmClass;
    Bytes ShortMessage, Options;
    TReceiveMessageType Type;
    std::u16string Text;
    std::string Header, MessageID;
  } cases[] = {
      {"longer than short_message may be",
       0x00,
       0x00,
       {},
       Tlv(0x0424, ToBytes(longText)),
       mtDeliver,
       std::u16string(300, u'x'),
       "",
       ""},
      {"UCS2 with a header",
       0x08,
       0x40,
       {},
       Tlv(0x0424, Hex("050003070201 041F 0021")),
       mtDeliver,
       u"\u041F!",
       "050003070201",
       ""},
      {"8-bit", 0x04, 0x00, {}, Tlv(0x0424, Hex("00AB")), mtDeliver, u"00AB", "", ""},
      {"a receipt text", 0x00, 0x00, {}, Tlv(0x0424, ToBytes(kReceiptText)), mtStatusReport, receiptText, "", "77"},
      {"behind other parameters",
       0x00,
       0x00,
       {},
       Tlv(0x0427, {2}) + Tlv(0x0424, ToBytes("Hi")),
       mtDeliver,
       u"Hi",
       "",
       ""},
      {"short_message wins when not empty", 0x00, 0x00, ToBytes("short"), Tlv(0x0424, ToBytes("long")), mtDeliver,
       u"short", "", ""},
      {"empty", 0x00, 0x00, {}, Tlv(0x0424, {}), mtDeliver, u"", "", ""},
      {"cut by the end of the PDU", 0x00, 0x00, {}, Bytes{0x04, 0x24, 0x00, 0x09, 'H', 'i'}, mtDeliver, u"Hi", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DeliverSm pdu;
    pdu.DataCoding = c.DataCoding;
    pdu.EsmClass = c.EsmClass;
    pdu.ShortMessage = c.ShortMessage;
    pdu.Options = c.Options;
    const Delivered d = Read(pdu.Build());
    EXPECT_EQ(d.Type, c.Type);
    EXPECT_EQ(d.SMText, c.Text);
    EXPECT_EQ(d.UserDataHeader, c.Header);
    EXPECT_EQ(d.MessageID, c.MessageID);
  }
}

TEST(SmppDeliverSm, EveryCutOfAPduReadsWithinItsOctets) {
  // esm_class 0x44 combines the header indicator 0x40 with the receipt bit 0x04. short_message
  // holds the length octet 02, the header 70 00, and then the receipt text.
  DeliverSm pdu;
  pdu.EsmClass = 0x44;
  pdu.ShortMessage = Bytes{0x02, 0x70, 0x00};
  const Bytes text = ToBytes(kReceiptText);
  pdu.ShortMessage.insert(pdu.ShortMessage.end(), text.begin(), text.end());
  pdu.Options = Tlv(0x001E, ToBytes("X1")) + Tlv(0x0427, {2}) + Tlv(0x0423, {1, 2, 3});
  const Bytes whole = pdu.Build();
  // This is the same body moved into message_payload ahead of the other parameters, with
  // short_message left empty.
  DeliverSm payload = pdu;
  payload.ShortMessage.clear();
  payload.Options = Tlv(0x0424, pdu.ShortMessage) + pdu.Options;
  for (const Bytes& full : {whole, payload.Build()}) {
    // Every prefix, from empty to whole, is decoded. Whatever the cut, the type must be one of the
    // two, and FailureReason must be -1, the err value 0, or the full PDU's network_error_code.
    for (size_t size = 0; size <= full.size(); ++size) {
      // An exact-size heap copy, so that a read past the end shows under the
      // address sanitizer.
      const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
      const Delivered d = Read(cut);
      EXPECT_TRUE(d.Type == mtDeliver || d.Type == mtStatusReport);
      EXPECT_TRUE(d.FailureReason == -1 || d.FailureReason == 0 || d.FailureReason == 0x010203);
    }
  }
  EXPECT_EQ(Read(payload.Build()).UserDataHeader, "027000") << "the same body from message_payload";
  const Delivered d = Read(whole);
  EXPECT_EQ(d.MessageID, "X1");
  EXPECT_EQ(d.UserDataHeader, "027000");
  EXPECT_EQ(d.FailureReason, 0x010203);
  // With only the header there is no body to read, so text and addresses are empty, status is 0
  // and FailureReason is -1.
  const Delivered header = Read(Bytes(whole.begin(), whole.begin() + 16));
  EXPECT_EQ(header.Type, mtDeliver);
  EXPECT_EQ(header.Destination, "");
  EXPECT_EQ(header.SMText, u"");
  EXPECT_EQ(header.SMStatus, 0);
  EXPECT_EQ(header.FailureReason, -1);
}

TEST(SmppDeliverSm, ReceiptTokens) {
  // GetFieldValue takes a 1-based position. From 1 in "id:77 sub:1" it reads id and 77 and stops
  // at 7, the s of sub. The name ends at the first colon, so "a:b:c d" gives a and b:c. A token
  // without a colon returns true, moves past it to 6 and leaves name and value alone. An empty or
  // one-character text returns false and changes nothing.
  struct Case {
    std::string Text;
    int Start;
    bool Result;
    std::string Name, Value;
    int Next;
  } cases[] = {
      {"id:77 sub:1", 1, true, "id", "77", 7},
      {"id:77 sub:1", 7, true, "sub", "1", 11},
      {"id:77 sub:1", 11, false, "keep", "kept", 11},
      {"a:b:c d", 1, true, "a", "b:c", 7},
      {"word next", 1, true, "keep", "kept", 6},
      {"x", 1, false, "keep", "kept", 1},
      {"", 1, false, "keep", "kept", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text + " @" + std::to_string(c.Start));
    int position = c.Start;
    std::string name = "keep", value = "kept";
    EXPECT_EQ(TbcSMSCMessageSMPP::GetFieldValue(c.Text, position, name, value), c.Result);
    EXPECT_EQ(name, c.Name);
    EXPECT_EQ(value, c.Value);
    EXPECT_EQ(position, c.Next);
  }
}

}  // namespace
