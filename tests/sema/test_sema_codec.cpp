// The SEMA codec on its own: framing and classification, the frames the
// driver writes (byte for byte, expected frames written out by hand), time
// stamps, the reading of deliveries, status reports and responses, and every
// cut of a received frame read without passing its end.
#include <gtest/gtest.h>

#include "SemaCentre.h"
#include "TestValues.h"
#include "bcCodePage.h"
#include "bcTellvaneSEMA.h"
#include "buSMSCEncGSM.h"

using namespace sematest;

namespace {

// Wraps raw bytes in a message as if received, so classifiers and decoders can run on any byte
// string, whole or cut.
TbcSMSCMessageSEMA Holding(const Bytes& Data) {
  TbcSMSCMessageSEMA msg;
  msg.Data = Data;
  return msg;
}

// ---------------------------------------------------------------------------
// Framing and classification

TEST(SemaFraming, SizeComesFromTheLittleEndianBodyLength) {
  // The header is 10 octets and its last two hold the body length low octet first, so 0100 adds 1
  // (size 11) and 3412 adds 0x1234.
  struct Case {
    const char* Header;
    int Size;
  } cases[] = {
      {"01000000 00 09 0000 0000", 10},
      {"01000000 00 09 0000 0100", 11},
      {"01000000 00 09 0000 3412", 10 + 0x1234},
      {"01000000 00 09 FFFF FFFF", 10 + 0xFFFF},  // octets 6-7 are not read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Header);
    EXPECT_EQ(Holding(Hex(c.Header)).GetMessageSize(), c.Size);
  }
  TbcSMSCMessageSEMA msg;
  // The header size is fixed, and the largest frame is the header plus the largest 16-bit body
  // length.
  EXPECT_EQ(msg.GetHeaderSize(), 10);
  EXPECT_EQ(msg.GetMaxMessageSize(), 10 + 0xFFFF) << "every length the header can give is a frame";
}

TEST(SemaFraming, ScanWaitsForTheHeaderThenGivesTheLength) {
  // Eight octets are not yet a header, so the scan gives no length; with all ten it gives header
  // plus body length.
  ExpectScans(TbcSMSCMessageSEMA(), {
                                        {"part of a header", Hex("01000000 00 09 0000"), {}},
                                        {"an empty body", Hex("01000000 00 09 0000 0000"), {.Length = 10}},
                                        {"the longest body", Hex("01000000 00 09 0000 FFFF"), {.Length = 10 + 0xFFFF}},
                                    });
}

TEST(SemaFraming, ClassAndOperationGiveTheKind) {
  // Class 1 marks a response and any other class a message; the operation then picks the kind, and
  // an operation that does not belong to the class reads as unknown: 9 is a delivery, but class 1
  // with 9 is no known response.
  struct Case {
    uint8_t Class, Operation;
    TReceiveMessageClass MessageClass;
    TReceiveMessageType Type;
  } cases[] = {
      {1, 0, mtResponse, mtSubmitRsp},   {1, 11, mtResponse, mtRequestDeliveryRsp},
      {1, 13, mtResponse, mtLoginRsp},   {1, 9, mtResponse, mtUnknown},
      {1, 4, mtResponse, mtUnknown},     {0, 9, mtMessage, mtDeliver},
      {2, 9, mtMessage, mtDeliver},      {0xFF, 4, mtMessage, mtStatusReport},
      {0, 4, mtMessage, mtStatusReport}, {0, 11, mtMessage, mtUnknown},
      {0, 0, mtMessage, mtUnknown},      {0, 13, mtMessage, mtUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Class) << "/" << int(c.Operation));
    // Each frame has reference 7 and a one-octet body, enough for the classifier.
    const auto msg = Holding(SemaFrame(7, c.Class, c.Operation, {0}));
    EXPECT_EQ(msg.GetMessageClass(), c.MessageClass);
    EXPECT_EQ(msg.GetMessageType(), c.Type);
  }
  // An empty buffer classifies as unknown rather than being read past its end.
  EXPECT_EQ(Holding({}).GetMessageType(), mtUnknown);
}

// ---------------------------------------------------------------------------
// Frames written

struct SubmitCase {
  const char* Name;
  std::string Destination, Originator;
  uint8_t TON, NPI;
  std::u16string Text;
  TbcEncodingType Encoding;
  std::string Header;
  TbcSubmitOptionSet Options;
  const char* Frame;
};

TEST(SemaEncoding, Submit) {
  // Each header's body length must match the octets after it, 0x1C or 28 in the first frame.
  // Behind a 6-octet header, 7-bit text starts after one fill bit: 48 + 1 bits make 7 septets, so
  // with 3 of text the length field reads 0x0A while 9 octets follow. A header text of half an
  // octet sets the flag but adds no octets.
  const SubmitCase cases[] = {
      {"7-bit text, status report requested",
       "123",
       "456",
       1,
       1,
       u"abc",
       et7BitText,
       "",
       {soRequestStatusReport},
       "01000000 00 00 0000 1C00"
       "03 313233  02  00000000  01  05 39 31 343536  00"
       "00 3F 00 00  03 03 61F118  0000"},
      {"7-bit text behind a header: one fill bit",
       "123",
       "456",
       1,
       1,
       u"abc",
       et7BitText,
       "050003010201",
       {},
       "01000000 00 00 0000 2200"
       "03 313233  02  00000000  01  05 39 31 343536  00"
       "00 00 00 02  0A 09 050003010201 C2E231  0000"},
      {"a header text without a whole octet still sets the flag",
       "123",
       "456",
       1,
       1,
       u"abc",
       et7BitText,
       "F",
       {},
       "01000000 00 00 0000 1C00"
       "03 313233  02  00000000  01  05 39 31 343536  00"
       "00 00 00 02  03 03 61F118  0000"},
      {"7-bit text with an escaped character",
       "123",
       "456",
       1,
       1,
       u"\u20AC",
       et7BitText,
       "",
       {soDirectDisplay},
       "01000000 00 00 0000 1B00"
       "03 313233  02  00000000  01  05 39 31 343536  00"
       "10 00 00 00  02 02 9B32  0000"},
      {"8-bit data to an empty destination",
       "",
       "456",
       1,
       1,
       u"0A0b",
       et8BitHexadecimal,
       "",
       {soDirectDisplay},
       "01000000 00 00 0000 1800"
       "00  02  00000000  01  05 39 31 343536  00"
       "14 00 00 00  02 02 0A0B  0000"},
      {"8-bit data behind a header of six octets",
       "123",
       "456",
       1,
       1,
       u"0A0B",
       et8BitHexadecimal,
       "050003010201",
       {soMessageClass1, soDeliveryTimeAbsolute, soValidityPeriodRelative},
       "01000000 00 00 0000 2100"
       "03 313233  02  00000000  01  05 39 31 343536  00"
       "15 00 00 02  08 08 050003010201 0A0B  0000"},
      {"UCS2 behind a header from an alphanumeric sender",
       "123",
       "Shop",
       5,
       0,
       u"A\u00E9",
       etUCS2Text,
       "0500030a0201",
       {soRequestStatusReport, soMessageClass2},
       "01000000 00 00 0000 2400"
       "03 313233  02  00000000  01  06 44 30 53686F70  00"
       "1A 3F 00 02  0A 0A 0500030A0201 004100E9  0000"},
      {"the highest TON and NPI",
       "1",
       "2",
       7,
       15,
       u"",
       et7BitText,
       "",
       {},
       "01000000 00 00 0000 1500"
       "01 31  02  00000000  01  03 46 46 32  00"
       "00 00 00 00  00 00  0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TbcSMSCMessageSEMA msg;
    msg.Data = Hex("DEADBEEF");  // every encoder starts from an empty buffer
    msg.EncodeSubmitMsg(c.Destination, c.Originator, c.TON, c.NPI, c.Text, c.Encoding, c.Header, c.Options);
    // Compared as hexadecimal text so a failing case prints both frames readably.
    EXPECT_EQ(BinToHexStr(msg.Data), BinToHexStr(Hex(c.Frame)));
    // The header's own length must agree with the bytes written, so the frame can be read back by
    // its length.
    EXPECT_EQ(SemaFrameLength(msg.Data), msg.Data.size());
  }
}

TEST(SemaEncoding, LoginRequestDeliveryAndResponses) {
  TbcSMSCMessageSEMA msg;
  // Every case encodes into the same message. A response copies the request's reference and
  // operation, sets class 1 whatever class the request had, and carries a one-octet body of result
  // 0. The login body is a length octet, the name and then the password: 1 + 4 + 2 = 7.
  struct Case {
    const char* Name;
    std::function<void()> Encode;
    const char* Frame;
  } cases[] = {
      {"login", [&] { msg.EncodeLoginMsg("user", "pw"); }, "01000000 00 0D 0000 0700  04 75736572 7077"},
      {"login without name or password", [&] { msg.EncodeLoginMsg("", ""); }, "01000000 00 0D 0000 0100  00"},
      {"request delivery", [&] { msg.EncodeRequestDeliveryMsg("123", 1, 1); },
       "01000000 00 0B 0000 0800  05 39 31 313233  01 00"},
      {"request delivery for no address", [&] { msg.EncodeRequestDeliveryMsg("", 0, 0); },
       "01000000 00 0B 0000 0500  02 38 30  01 00"},
      {"request delivery, TON 6 NPI 10", [&] { msg.EncodeRequestDeliveryMsg("7", 6, 10); },
       "01000000 00 0B 0000 0600  03 45 41 37  01 00"},
      {"response to a delivery", [&] { msg.EncodeResponseMsg(Holding(Hex("78563412 00 09 0000 0100 00"))); },
       "78563412 01 09 0000 0100  00"},
      {"response to a status report of another class",
       [&] { msg.EncodeResponseMsg(Holding(Hex("FFFFFFFF 02 04 0000 0000"))); }, "FFFFFFFF 01 04 0000 0100  00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    msg.Data = Hex("DEADBEEF");
    msg.Reset();  // each request the first of a session, reference 1
    // Encodes through the shared message, so the buffer and the Reset just before apply to this
    // case.
    c.Encode();
    EXPECT_EQ(BinToHexStr(msg.Data), BinToHexStr(Hex(c.Frame)));
  }
}

TEST(SemaEncoding, ReferencesCountFromOneAndWrapWithinThirtyTwoBits) {
  TbcSMSCMessageSEMA msg;
  std::vector<uint32_t> references;
  // Records the reference of each request, read back from the written frame.
  auto next = [&] {
    msg.EncodeRequestDeliveryMsg("1", 1, 1);
    references.push_back(SemaReference(msg.Data));
  };
  next();
  next();
  // The counter holds the next reference to use: set to 0xFFFFFFFF, the next frame carries
  // 0xFFFFFFFF and the one after wraps past 0 to 1.
  msg.ReferenceCounter = 0xFFFFFFFF;
  next();
  next();
  // Reset starts the count again at 1.
  msg.Reset();
  next();
  EXPECT_EQ(references, (std::vector<uint32_t>{1, 2, 0xFFFFFFFF, 1, 1})) << "0 stands for no request";
}

TEST(SemaEncoding, UserDataLengthsAndTheirChecks) {
  using namespace bcTellvaneSEMA;
  // Octets is the size of the user data written, Length the value for its length field (septets
  // for 7-bit text, octets otherwise), and Fits whether a whole submit can carry it.
  struct Case {
    const char* Name;
    std::u16string Text;
    TbcEncodingType Encoding;
    std::string Header;
    size_t Octets;
    int32_t Length;
    bool Fits;
  } cases[] = {
      {"255 septets", std::u16string(255, u'a'), et7BitText, "", 224, 255, true},
      {"256 septets: the length octet would wrap", std::u16string(256, u'a'), et7BitText, "", 224, 256, false},
      {"escapes count twice", std::u16string(128, u'\u20AC'), et7BitText, "", 224, 256, false},
      {"header septets count", std::u16string(248, u'a'), et7BitText, "050003010201", 6 + 218, 255, true},
      {"255 octets of 8-bit data", std::u16string(510, u'F'), et8BitHexadecimal, "", 255, 255, true},
      {"256 octets of 8-bit data", std::u16string(512, u'F'), et8BitHexadecimal, "", 256, 256, false},
      {"UCS2 and header together", std::u16string(125, u'a'), etUCS2Text, "0400000000", 255, 255, true},
      {"UCS2 and header over 255", std::u16string(126, u'a'), etUCS2Text, "0400000000", 257, 257, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int32_t length = -1;
    // 255 septets pack into ceil(255 x 7 / 8) = 224 octets; 256 also fill 224 but no longer fit a
    // length octet. Behind a 6-octet header, 48 bits plus a fill bit make 7 septets, so 248 more
    // give 255, packed into 6 + 218 octets. UCS2 takes 2 octets a character: 125 x 2 + 5 = 255.
    EXPECT_EQ(SubmitUserData(c.Text, c.Encoding, c.Header, length).size(), c.Octets);
    EXPECT_EQ(length, c.Length);
    EXPECT_EQ(SubmitFits("1", "2", 0, 0, c.Text, c.Encoding, c.Header), c.Fits);
  }
  // The typed originator carries two characters for TON and NPI ahead of its digits, so 253 digits
  // make a 255-octet field, while the destination alone may reach 255.
  EXPECT_TRUE(SubmitFits(std::string(255, '1'), std::string(253, '2'), 7, 15, u"", et7BitText, ""));
  EXPECT_FALSE(SubmitFits(std::string(256, '1'), "2", 0, 0, u"", et7BitText, ""));
  EXPECT_FALSE(SubmitFits("1", std::string(254, '2'), 0, 0, u"", et7BitText, ""));
  EXPECT_FALSE(SubmitFits("1", "2", 8, 0, u"", et7BitText, "")) << "TON + 8 is no longer one digit";
  EXPECT_FALSE(SubmitFits("1", "2", 0, 16, u"", et7BitText, ""));
  // A login body is a length octet, the name and the password: 1 + 255 + 65279 = 65535 fits, and
  // one octet more would wrap the 16-bit length.
  EXPECT_TRUE(LoginFits(std::string(255, 'u'), std::string(65535 - 256, 'p')));
  EXPECT_FALSE(LoginFits(std::string(255, 'u'), std::string(65535 - 255, 'p'))) << "body length would wrap";
  EXPECT_FALSE(LoginFits(std::string(256, 'u'), ""));
  // Two characters for TON and NPI plus 253 digits reach 255, the most a length octet holds.
  EXPECT_TRUE(TypedAddressFits(std::string(253, '1'), 7, 15));
  EXPECT_FALSE(TypedAddressFits(std::string(254, '1'), 0, 0));
}

// ---------------------------------------------------------------------------
// Time stamps

TEST(SemaTimeStamp, PairsOfDigitsInLocalTime) {
  // The text is pairs of digits for year, month, day, hour, minute and second, the year read as
  // 20YY; anything after the twelfth digit is ignored.
  struct Case {
    const char* Text;
    TDateTime Value;
  } cases[] = {
      {"040622123015+0", At(2004, 6, 22, 12, 30, 15)},
      {"040622123015", At(2004, 6, 22, 12, 30, 15)},
      {"991231235959ZZ", At(2099, 12, 31, 23, 59, 59)},
      {"000101000000", At(2000, 1, 1, 0, 0, 0)},
      {"0406221230", At(2004, 6, 22, 12, 30, 0)},  // missing seconds read as 0
      {"04062212301x", At(2004, 6, 22, 12, 30, 0)},
      {"x40622123015", At(2000, 6, 22, 12, 30, 15)},
      {"041322123015", 0},  // month 13
      {"040231000000", 0},  // 31 February
      {"040622243015", 0},  // hour 24
      {"04a622123015", 0},
      {"", 0},
  };
  // A pair that is not two digits reads as 0: a bad seconds or year pair still gives a time (year
  // 2000), a missing seconds pair gives 0 seconds, but a bad month reads as month 0 and, like
  // month 13, 31 February or hour 24, gives 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_DOUBLE_EQ(bcTellvaneSEMA::TimeStrToDateTime(c.Text), c.Value);
  }
}

// ---------------------------------------------------------------------------
// Responses

TEST(SemaResponses, SubmitResponse) {
  // A positive result octet 0 is followed by a four-octet identifier, low octet first, and the
  // time stamp text: 39300000 is 0x3039, written out as 12345 in decimal.
  struct Case {
    const char* Name;
    Bytes Body;
    int32_t Result;
    std::string MessageID;
    TDateTime TimeStamp;
  } cases[] = {
      {"positive", Hex("00 39300000") + Chars("040622123015+0"), 0, "12345", At(2004, 6, 22, 12, 30, 15)},
      {"the largest identifier", Hex("00 FFFFFFFF") + Chars("991231235959+0"), 0, "4294967295",
       At(2099, 12, 31, 23, 59, 59)},
      {"identifier 0", Hex("00 00000000") + Chars("040622123015+0"), 0, "0", At(2004, 6, 22, 12, 30, 15)},
      {"negative", Hex("05"), 5, "", 0},
      {"negative with fields, which are not read", Hex("07 39300000") + Chars("040622123015+0"), 7, "", 0},
      {"result 255", Hex("FF"), 255, "", 0},
      {"positive, no valid date", Hex("00 39300000") + Chars("041322123015+0"), 0, "12345", 0},
      {"positive, time stamp cut", Hex("00 39300000") + Chars("040622123015+"), 0, "12345", 0},
      {"positive, identifier cut", Hex("00 3930"), 0, "", 0},
      {"no body: no result, so no success", {}, rcNegativeAck, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto msg = Holding(SemaFrame(1, kClassResponse, kOpSubmit, c.Body));
    // Preset values show that the decoder overwrites all three fields, clearing identifier and
    // time stamp whenever they are not read.
    msg.MessageID = "earlier";
    msg.TimeStamp = 1.5;
    msg.ResultCode = -9;
    msg.DecodeSubmitRspMsg();
    EXPECT_EQ(msg.ResultCode, c.Result);
    EXPECT_EQ(msg.MessageID, c.MessageID);
    EXPECT_DOUBLE_EQ(msg.TimeStamp, c.TimeStamp);
  }
}

TEST(SemaResponses, RequestDeliveryAndLoginResponsesCarryTheirResult) {
  // Only the first body octet is the result; with no body the request-delivery answer reads as
  // rcNegativeAck, while the login reads as accepted, 0.
  struct Case {
    Bytes Body;
    int32_t Result, LoginResult;
  } cases[] = {{{0x00}, 0, 0}, {{0x03}, 3, 3}, {{0xFF, 0x01}, 255, 255}, {{0x00, 0x07}, 0, 0}, {{}, rcNegativeAck, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(BinToHexStr(c.Body));
    auto delivery = Holding(SemaFrame(1, kClassResponse, kOpRequestDelivery, c.Body));
    delivery.ResultCode = -9;
    delivery.MessageID = "kept";
    delivery.DecodeRequestDeliveryRspMsg();
    EXPECT_EQ(delivery.ResultCode, c.Result);
    EXPECT_EQ(delivery.MessageID, "kept") << "only a submit response sets the submission's fields";
    // A login refusal gives its error code; an answer without a body still
    // accepts the login.
    auto login = Holding(SemaFrame(1, kClassResponse, kOpLogin, c.Body));
    login.ResultCode = -9;
    login.DecodeLoginRspMsg();
    EXPECT_EQ(login.ResultCode, c.LoginResult);
  }
}

// ---------------------------------------------------------------------------
// Deliveries

struct Delivered {
  // Outputs of one DecodeReceiveMsg call; TimeStamp starts at -1 so a delivery that writes 0 can
  // be told from one that writes nothing.
  std::string Destination;
  uint8_t DestTON = 0, DestNPI = 0;
  std::string Originator;
  uint8_t OrigTON = 0, OrigNPI = 0;
  std::u16string Text;
  TbcEncodingType Encoding = et7BitText;
  std::string Header;
  TDateTime TimeStamp = -1;
};

// Runs the decoder on a held frame and collects every output.
Delivered DecodeDelivery(const TbcSMSCMessageSEMA& Msg) {
  Delivered d;
  Msg.DecodeReceiveMsg(d.Destination, d.DestTON, d.DestNPI, d.Originator, d.OrigTON, d.OrigNPI, d.Text, d.Encoding,
                       d.Header, d.TimeStamp);
  return d;
}

// Builds a delivery whose other fields keep SemaDelivery's defaults.
SemaDelivery WithUserData(uint8_t DataCoding, uint8_t Flags, uint8_t Length, const Bytes& UserData) {
  SemaDelivery d;
  d.DataCoding = DataCoding;
  d.Flags = Flags;
  d.UserDataLength = Length;
  d.UserData = UserData;
  return d;
}

TEST(SemaDelivery, UserDataByDataCodingAndFlag) {
  // The data coding picks the alphabet: here 0x00, 0x0C and 0xF0 read as 7-bit, 0x04 and 0xF6 as
  // 8-bit, 0x08 and 0x18 as UCS2; flag bit 0x02 alone says the user data starts with a header.
  // 8-bit data comes back as hexadecimal text.
  struct Case {
    const char* Name;
    SemaDelivery Frame;
    TbcEncodingType Encoding;
    std::u16string Text;
    std::string Header;
  } cases[] = {
      {"7-bit text", WithUserData(0x00, 0x00, 3, Hex("61F118")), et7BitText, u"abc", ""},
      {"7-bit text behind a header, alphabet bits 3", WithUserData(0x0C, 0x02, 10, Hex("050003010201 C2E231")),
       et7BitText, u"abc", "050003010201"},
      {"an escaped character", WithUserData(0xF0, 0x00, 2, Hex("9B32")), et7BitText, u"\u20AC", ""},
      {"the length counts septets", WithUserData(0x00, 0x00, 2, Hex("61F118")), et7BitText, u"ab", ""},
      {"flag bit 1 clear: no header", WithUserData(0x00, 0x01, 3, Hex("61F118")), et7BitText, u"abc", ""},
      {"8-bit data, other bits ignored", WithUserData(0xF6, 0x00, 2, Hex("0A0B")), et8BitHexadecimal, u"0A0B", ""},
      {"8-bit data behind a header, flag 0x03", WithUserData(0x04, 0x03, 6, Hex("0401020304 FF")), et8BitHexadecimal,
       u"FF", "0401020304"},
      {"UCS2 behind a header, flag 0xFF", WithUserData(0x18, 0xFF, 10, Hex("0500030A0201 004100E9")), etUCS2Text,
       u"A\u00E9", "0500030A0201"},
      {"UCS2 without user data", WithUserData(0x08, 0x00, 0, {}), etUCS2Text, u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Delivered d = DecodeDelivery(Holding(SemaFrame(0x12345678, 0, kOpDelivery, c.Frame.Body())));
    EXPECT_EQ(d.Encoding, c.Encoding);
    EXPECT_EQ(d.Text, c.Text);
    EXPECT_EQ(d.Header, c.Header);
    // A delivery yields time stamp 0 here, and the addresses are those SemaDelivery's defaults
    // hold, read back from their typed fields.
    EXPECT_EQ(d.TimeStamp, 0.0);
    EXPECT_EQ(d.Destination, "7777");
    EXPECT_EQ(d.DestTON, 0);
    EXPECT_EQ(d.DestNPI, 1);
    EXPECT_EQ(d.Originator, "4912345");
    EXPECT_EQ(d.OrigTON, 1);
    EXPECT_EQ(d.OrigNPI, 1);
  }
}

TEST(SemaDelivery, UserDataCutOrPaddedReadsAsBinSplitSplitsIt) {
  int32_t septets = 0;
  const Bytes padded = StrToGSM("abc\r", septets, 0, gsmaExtended);  // a carriage return pads the last octet
  // A header whose length octet claims more than the user data holds keeps only the octets there
  // are, and a length beyond the septets present stops at them.
  struct Case {
    const char* Name;
    SemaDelivery Frame;
    std::u16string Text;
    std::string Header;
  } cases[] = {
      {"a final carriage return is padding", WithUserData(0x00, 0x00, 7, padded), u"abc", ""},
      {"7-bit header longer than the user data", WithUserData(0x00, 0x02, 10, Hex("0901 02")), u"", "090102"},
      {"8-bit header longer than the user data", WithUserData(0x04, 0x02, 3, Hex("0901 02")), u"", "090102"},
      {"length beyond the septets there are", WithUserData(0x00, 0x00, 200, Hex("61F118")), u"abc", ""},
      {"header flag without user data", WithUserData(0x00, 0x02, 0, {}), u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Delivered d = DecodeDelivery(Holding(SemaFrame(1, 0, kOpDelivery, c.Frame.Body())));
    EXPECT_EQ(d.Text, c.Text);
    EXPECT_EQ(d.Header, c.Header);
  }
}

// The decoders write into the caller's strings in place: nothing of a longer
// earlier frame may survive into a shorter one.
TEST(SemaDelivery, OutputsKeepNothingOfAnEarlierFrame) {
  // A long UCS2 delivery with header and long addresses, decoded first so the output strings hold
  // more than any shorter frame writes.
  SemaDelivery longer = WithUserData(0x08, 0x02, 40, Hex("0500030A0201") + Bytes(30, 0x41));
  longer.Destination = Typed("491234567890", 1, 1);
  longer.Originator = Typed("499876543210", 1, 1);
  const SemaDelivery shorter[] = {
      WithUserData(0x00, 0x00, 3, Hex("61F118")),
      WithUserData(0x04, 0x02, 3, Hex("0201 FF")),
      WithUserData(0x08, 0x00, 2, Hex("0041")),
  };
  for (const auto& frame : shorter) {
    TbcSMSCMessageSEMA first = Holding(SemaFrame(1, 0, kOpDelivery, longer.Body()));
    const TbcSMSCMessageSEMA second = Holding(SemaFrame(2, 0, kOpDelivery, frame.Body()));
    Delivered reused = DecodeDelivery(first);
    // Decodes the second frame into the strings the first one filled; each must equal a decode
    // into fresh ones.
    second.DecodeReceiveMsg(reused.Destination, reused.DestTON, reused.DestNPI, reused.Originator, reused.OrigTON,
                            reused.OrigNPI, reused.Text, reused.Encoding, reused.Header, reused.TimeStamp);
    const Delivered fresh = DecodeDelivery(second);
    EXPECT_EQ(reused.Destination, fresh.Destination);
    EXPECT_EQ(reused.Originator, fresh.Originator);
    EXPECT_EQ(reused.Text, fresh.Text);
    EXPECT_EQ(reused.Header, fresh.Header);
  }
}

TEST(SemaDelivery, TypedAddresses) {
  // A typed field is a length octet, a character for TON, one for NPI, then the digits. TON is
  // written as the hexadecimal digit of TON + 8, so ASCII '9' is TON 1, lower-case 'c' gives 12 -
  // 8 = 4, '7' gives 7 - 8, which wraps to 255 in a uint8, and a non-hex character reads as 0,
  // giving 248. A length under 2 yields an empty address and zeros.
  struct Case {
    const char* Name;
    Bytes Field;
    std::string Address;
    uint8_t TON, NPI;
  } cases[] = {
      {"TON 1 NPI 1", Typed("123", 1, 1), "123", 1, 1},
      {"TON 7 NPI 15", Typed("1", 7, 15), "1", 7, 15},
      {"lower-case digits", Hex("03 63 66 31"), "1", 4, 15},
      {"TON character 7", Hex("03 37 31 31"), "1", 255, 1},
      {"no hexadecimal digits", Hex("03 78 79 31"), "1", 248, 0},
      {"no characters beyond TON and NPI", Hex("02 39 31"), "", 1, 1},
      {"length below 2", Hex("01 39"), "", 0, 0},
      {"length 0", Hex("00"), "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A plain 7-bit delivery whose destination field is replaced by the case's bytes.
    SemaDelivery frame = WithUserData(0x00, 0x00, 3, Hex("61F118"));
    frame.Destination = c.Field;
    const Delivered d = DecodeDelivery(Holding(SemaFrame(1, 0, kOpDelivery, frame.Body())));
    EXPECT_EQ(d.Destination, c.Address);
    EXPECT_EQ(d.DestTON, c.TON);
    EXPECT_EQ(d.DestNPI, c.NPI);
    // The fields behind it are read where its length octet says.
    EXPECT_EQ(d.Originator, "4912345");
    EXPECT_EQ(d.Text, u"abc");
  }
}

// ---------------------------------------------------------------------------
// Status reports

struct Reported {
  // TimeStamps start at -1 and FailureReason at -9, values no case expects, so a field left
  // unwritten shows.
  std::string MessageID, Destination, Originator;
  TDateTime MessageTimeStamp = -1, TimeStamp = -1;
  uint8_t OrigTON = 0, OrigNPI = 0, Status = 0;
  int32_t FailureReason = -9;
};

Reported DecodeReport(const TbcSMSCMessageSEMA& Msg) {
  Reported r;
  Msg.DecodeStatusReportMsg(r.MessageID, r.MessageTimeStamp, r.Destination, r.Originator, r.OrigTON, r.OrigNPI,
                            r.Status, r.FailureReason, r.TimeStamp);
  return r;
}

// Builds a status report keeping SemaStatusReport's other defaults; the reference comes back as
// the message identifier in decimal.
SemaStatusReport Report(uint8_t Status, const Bytes& Failure, uint32_t Reference = 12345) {
  SemaStatusReport r;
  r.Status = Status;
  r.Failure = Failure;
  r.MessageReference = Reference;
  return r;
}

TEST(SemaStatusReport, FailureOctetOnlyForStatusOneAndSix) {
  struct Case {
    const char* Name;
    SemaStatusReport Frame;
    std::string MessageID;
    int32_t FailureReason;
  } cases[] = {
      {"status 0", Report(0, {}), "12345", -1},     {"status 2", Report(2, {}), "12345", -1},
      {"status 1", Report(1, {0x22}), "12345", 34}, {"status 6", Report(6, {0xFF}, 0xFFFFFFFF), "4294967295", 255},
      {"status 255", Report(255, {}, 0), "0", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Reported r = DecodeReport(Holding(SemaFrame(1, 0, kOpStatusReport, c.Frame.Body())));
    EXPECT_EQ(r.Destination, "4912345");
    EXPECT_EQ(r.MessageID, c.MessageID);
    EXPECT_DOUBLE_EQ(r.MessageTimeStamp, At(2004, 6, 22, 12, 30, 15));
    EXPECT_EQ(r.Status, c.Frame.Status);
    EXPECT_DOUBLE_EQ(r.TimeStamp, At(2004, 6, 22, 12, 31, 16));
    EXPECT_EQ(r.FailureReason, c.FailureReason);
    EXPECT_EQ(r.Originator, "7777");
    EXPECT_EQ(r.OrigTON, 0);
    EXPECT_EQ(r.OrigNPI, 1);
  }
  // Unreadable time stamps give 0 and do not stop the originator behind them from being read.
  SemaStatusReport invalid = Report(0, {});
  invalid.MessageTime = "049999999999+0";
  invalid.Time = "xxxxxxxxxxxxxx";
  const Reported r = DecodeReport(Holding(SemaFrame(1, 0, kOpStatusReport, invalid.Body())));
  EXPECT_EQ(r.MessageTimeStamp, 0.0);
  EXPECT_EQ(r.TimeStamp, 0.0);
  EXPECT_EQ(r.Originator, "7777");
}

TEST(SemaStatusReport, OutputsKeepNothingOfAnEarlierReport) {
  Reported report = DecodeReport(Holding(SemaFrame(1, 0, kOpStatusReport, Report(0, {}, 4000000000u).Body())));
  const Bytes cut = SemaFrame(1, 0, kOpStatusReport, Hex("01 31"));  // ends before the message identifier
  // Decodes a cut frame into strings filled by a full one: fields the cut frame lacks become empty
  // rather than keeping old text.
  Holding(cut).DecodeStatusReportMsg(report.MessageID, report.MessageTimeStamp, report.Destination, report.Originator,
                                     report.OrigTON, report.OrigNPI, report.Status, report.FailureReason,
                                     report.TimeStamp);
  EXPECT_EQ(report.MessageID, "");
  // A status report's destination has no TON or NPI characters, so a length of 1 and one digit
  // read as "1".
  EXPECT_EQ(report.Destination, "1");
  EXPECT_EQ(report.Originator, "");
}

// ---------------------------------------------------------------------------
// Frames cut short: every prefix is read inside its bytes (AddressSanitizer
// watches), and what is missing reads as empty or default values.

TEST(SemaCutFrames, EveryPrefixReadsWithinTheFrame) {
  // Two deliveries with headers, a status report with a failure octet and a submit response, each
  // then cut to every length from 0 up to whole.
  const Bytes delivery7 = SemaFrame(1, 0, kOpDelivery, WithUserData(0x00, 0x02, 10, Hex("050003010201 C2E231")).Body());
  const Bytes deliveryUcs2 =
      SemaFrame(1, 0, kOpDelivery, WithUserData(0x08, 0x02, 10, Hex("0500030A0201 004100E9")).Body());
  const Bytes report = SemaFrame(1, 0, kOpStatusReport, Report(1, {0x22}).Body());
  const Bytes submitResponse = SemaSubmitResponse(1, 0, 12345, "040622123015+0");
  for (const Bytes* frame : {&delivery7, &deliveryUcs2, &report, &submitResponse}) {
    for (size_t size = 0; size <= frame->size(); ++size) {
      SCOPED_TRACE(testing::Message() << BinToHexStr(*frame) << " cut to " << size);
      TbcSMSCMessageSEMA msg;
      msg.Data = Bytes(frame->begin(), frame->begin() + static_cast<std::ptrdiff_t>(size));  // exact capacity
      const bool whole = size == frame->size();
      // Every decoder runs on every cut, whatever the frame's kind; only the values checked below
      // must match, the rest must merely stay within the bytes.
      const Delivered d = DecodeDelivery(msg);
      if (whole && frame == &delivery7) {
        EXPECT_EQ(d.Text, u"abc");
      }
      if (whole && frame == &deliveryUcs2) {
        EXPECT_EQ(d.Text, u"A\u00E9");
      }
      const Reported r = DecodeReport(msg);
      if (frame == &report) {
        // Each field is either absent or whole; a cut never yields a partial identifier, failure
        // reason or time stamp.
        EXPECT_TRUE(r.MessageID.empty() || r.MessageID == "12345");
        EXPECT_TRUE(r.FailureReason == -1 || r.FailureReason == 34);
        EXPECT_TRUE(r.MessageTimeStamp == 0 || r.MessageTimeStamp == At(2004, 6, 22, 12, 30, 15));
        EXPECT_TRUE(r.TimeStamp == 0 || r.TimeStamp == At(2004, 6, 22, 12, 31, 16));
        // The originator is the last field: what remains of it, or nothing.
        EXPECT_EQ(r.Originator, whole ? "7777" : std::string("7777").substr(0, r.Originator.size()));
      }
      msg.DecodeSubmitRspMsg();
      if (frame == &submitResponse) {
        // The identifier needs the 10-octet header, the result octet and four identifier octets,
        // 15 in all.
        EXPECT_EQ(msg.MessageID, size >= 15 ? "12345" : "");
        EXPECT_EQ(msg.TimeStamp, whole ? At(2004, 6, 22, 12, 30, 15) : 0.0) << "a cut time stamp is none";
      }
      msg.DecodeRequestDeliveryRspMsg();
      msg.DecodeLoginRspMsg();
      (void)msg.GetMessageType();
      // GetMessageSize reads the header's length octets, so it is only called once a whole
      // 10-octet header is there.
      if (size >= 10) {
        (void)msg.GetMessageSize();
      }
    }
  }
}

}  // namespace
