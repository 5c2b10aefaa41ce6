// The UCP/EMI message class: frame layout, length and checksum, framing and
// classification of received frames, the operations the driver builds and
// the decoders of what the centre sends.
#include <gtest/gtest.h>

#include "TestValues.h"
#include "UcpCentre.h"
#include "bcCodePage.h"
#include "bcTellvaneUCP.h"
#include "buSMSCEncGSM.h"

using bcTellvaneUCP::EncodeAlphaNumericOriginator;
using bcTellvaneUCP::TimeStrToDateTime;

namespace {

// Wraps a frame as a received message, so the decoding and classifying methods read it from Data.
TbcSMSCMessageUCP Received(const Bytes& Frame) {
  TbcSMSCMessageUCP msg;
  msg.Data = Frame;
  return msg;
}

// Reports a failed parse as a test failure and still returns a default UcpParsed (TRN, LEN and OT
// all -1), so the caller's checks fail instead of crashing.
UcpParsed Parsed(const Bytes& Frame) {
  auto parsed = ParseUcpFrame(Frame);
  EXPECT_TRUE(parsed.has_value()) << ToText(Frame);
  return parsed.value_or(UcpParsed{});
}

// "Hi" appears as the 7-bit message "4869" and, in UCS2, as "00480069" throughout the cases below.
const std::u16string kHi = u"Hi";

// ---------------------------------------------------------------------------
// Frames written out in full: length and checksum are checked here and
// nowhere else.

struct ExactFrame {
  // Printed with a failing case so that the case can be identified.
  const char* Name;
  // Writes one operation or result into the message it is given.
  std::function<void(TbcSMSCMessageUCP&)> Encode;
  // The whole frame text without STX and ETX; UcpRaw adds them without computing anything.
  std::string Text;  // between STX and ETX
};

TEST(UcpFrames, AreByteExact) {
  // A parsed operation is needed because a result copies its TRN and OT from the operation it
  // answers.
  TbcSMSCMessageUCP operation05;  // an operation 01 from the centre with TRN 05
  operation05.Data = UcpFrame(5, 'O', 1, {"", "", "", "3", "4869"});
  // Results to 52 and 53 are expected to carry the extra empty field of the 5x results: "A///".
  TbcSMSCMessageUCP delivery05 = Received(UcpDeliver({.TRN = 5, .AdC = "1", .OAdC = "2", .Msg = "41"}));
  TbcSMSCMessageUCP notification17 = Received(UcpNotify({.TRN = 17, .AdC = "1", .OAdC = "2"}));
  const std::vector<ExactFrame> cases = {
      {"alert keep-alive", [](auto& m) { m.EncodeAliveMsg("12345", uoSMTAlert); }, "01/00027/O/31/12345/0100/E7"},
      {"call-input keep-alive", [](auto& m) { m.EncodeAliveMsg("12345", uoFantomCallInput); },
       "01/00047/O/01//12345//3/4B6565702D416C697665/33"},
      {"7-bit submission", [](auto& m) { m.EncodeSubmitMsg("0612345678", "1234", kHi, et7BitText, "", {}); },
       "01/00069/O/51/0612345678/1234////7/////////////3//4869/////////////F9"},
      {"result to 01", [&](auto& m) { m.EncodeResponseMsg(operation05); }, "05/00019/R/01/A//6D"},
      {"result to 52", [&](auto& m) { m.EncodeResponseMsg(delivery05); }, "05/00020/R/52/A///9A"},
      {"result to 53", [&](auto& m) { m.EncodeResponseMsg(notification17); }, "17/00020/R/53/A///9E"},
  };
  for (const auto& c : cases) {
    TbcSMSCMessageUCP msg;
    // The buffer starts with stale bytes, so an encoder that appended instead of replacing would
    // show up as a mismatch.
    msg.Data = ToBytes("left over from an earlier frame");
    c.Encode(msg);
    // Comparing as text makes a failure print both frames readably.
    EXPECT_EQ(ToText(msg.Data), ToText(UcpRaw(c.Text))) << c.Name;
  }
}

TEST(UcpFrames, EveryEncoderAgreesWithAnIndependentLengthAndChecksum) {
  // The cases cover non-ASCII passwords and text, a user data header, each encoding, several
  // options and an empty keep-alive address, so LEN and the checksum are checked over varied field
  // contents.
  const std::vector<std::function<void(TbcSMSCMessageUCP&)>> encoders = {
      [](auto& m) { m.EncodeLoginMsg("4912345", 1, 6, "sésame"); },
      [](auto& m) {
        m.EncodeSubmitMsg("+4912345", "ALPHA", u"€uro", et7BitText, "050003010201", {soRequestStatusReport});
      },
      [](auto& m) { m.EncodeSubmitMsg("1", "2", u"0102AB", et8BitHexadecimal, "", {soMessageClass1}); },
      [](auto& m) { m.EncodeSubmitMsg("1", "2", u"Ωmega", etUCS2Text, "", {soDirectDisplay}); },
      [](auto& m) { m.EncodeAliveMsg("", uoSMTAlert); },
  };
  for (size_t i = 0; i < encoders.size(); ++i) {
    TbcSMSCMessageUCP msg;
    encoders[i](msg);
    EXPECT_TRUE(UcpFrameConsistent(msg.Data)) << i << ": " << ToText(msg.Data);
    // The framer reads LEN from the frame; its size matching the whole buffer shows that LEN
    // counts the bytes between STX and ETX.
    EXPECT_EQ(UcpFrameLength(msg.Data), msg.Data.size()) << i;
  }
}

TEST(UcpFrames, HeaderWritesTwoDigitsAndALengthPlaceholder) {
  TbcSMSCMessageUCP msg;
  msg.AddHeader(1, 'O', 1);
  msg.AddHeader(12, 'R', 60);
  // Each header is appended with LEN as "00000", to be filled in once the frame is complete.
  EXPECT_EQ(ToText(msg.Data), "01/00000/O/01/12/00000/R/60/");
  // UpdateLength is called only after an STX has been put in front, so the LEN digits are expected
  // one byte into Data, at substr(1, 9).
  msg.Data.insert(msg.Data.begin(), 0x02);
  msg.UpdateLength(27);
  EXPECT_EQ(ToText(msg.Data).substr(1, 9), "01/00027/");
}

TEST(UcpFrames, FieldWriters) {
  TbcSMSCMessageUCP msg;
  msg.AddIntegerParam(7);
  msg.AddParam("");
  msg.AddStringParam("");
  msg.AddParam("");
  msg.AddIntegerParam(0);
  // Every writer ends its field with a slash: 7, three empty fields, then 0.
  EXPECT_EQ(ToText(msg.Data), "7////0/");
}

// ---------------------------------------------------------------------------
// Reading frames

TEST(UcpFrames, GetParamWalksFieldsAndStepsPastTheEnd) {
  TbcSMSCMessageUCP msg;
  msg.Data = ToBytes("7////x");
  int pos = 0;
  std::vector<std::string> fields;
  std::string value;
  for (int i = 0; i < 6; ++i) {
    msg.GetParam(pos, value);
    fields.push_back(value);
  }
  // After "x" the last call finds nothing and returns an empty field rather than failing.
  EXPECT_EQ(fields, (std::vector<std::string>{"7", "", "", "", "x", ""}));
  EXPECT_EQ(pos, 8);  // past "x" at the end, then one more step
}

// A buffer that never held a byte may have no storage at all; every
// decoder walks it as fields that are empty (caught under UBSan).
TEST(UcpFrames, AnEmptyBufferDecodesAsEmptyFields) {
  TbcSMSCMessageUCP msg;
  int pos = 0;
  std::string value = "x";
  // A default-constructed message has an empty Data, and GetParam still moves pos by one.
  msg.GetParam(pos, value);
  EXPECT_EQ(value, "");
  EXPECT_EQ(pos, 1);
  // These decoders only have to run without fault on the empty buffer; their results are not
  // checked.
  msg.DecodeLoginRspMsg();
  msg.DecodeSubmitRspMsg();
  msg.DecodeAliveRspMsg();
}

TEST(UcpFrames, GetHeaderReadsNumbersOrMinusOne) {
  struct Case {
    const char* Text;
    int TRN, LEN;
    char OR;
    int OT;
  };
  // The cases are a well-formed header, fields that are no numbers, a header cut after OR, one cut
  // inside LEN, and an empty buffer.
  const Case cases[] = {
      {"\x02"
       "05/00020/R/52/",
       5, 20, 'R', 52},
      {"\x02"
       "x5/0002X/O/5?/",
       -1, -1, 'O', -1},
      {"\x02"
       "01/00027/O",
       1, 27, 'O', -1},  // OT lies past the end
      {"\x02"
       "01/000",
       1, -1, '\0', -1},
      {"", -1, -1, '\0', -1},
  };
  for (const auto& c : cases) {
    TbcSMSCMessageUCP msg;
    msg.Data = ToBytes(c.Text);
    // pos starts at -3 to show that GetHeader sets it to 15 rather than advancing it, whatever the
    // input.
    int pos = -3, trn = 0, len = 0, ot = 0;
    char kind = 'x';
    msg.GetHeader(pos, trn, len, kind, ot);
    EXPECT_EQ(pos, 15) << c.Text;
    EXPECT_EQ(trn, c.TRN) << c.Text;
    EXPECT_EQ(len, c.LEN) << c.Text;
    EXPECT_EQ(kind, c.OR) << c.Text;
    EXPECT_EQ(ot, c.OT) << c.Text;
  }
}

TEST(UcpFraming, FrameSizeComesFromLenOrIsOneByte) {
  struct Case {
    const char* Peeked;  // the 10 bytes the receive side looks at
    int Size;
  };
  // The expected size is LEN + 2 for STX and ETX: 27 gives 29, 0 gives 2 and 99999 gives 100001. A
  // LEN that is not five digits, or a buffer without a header, gives 1.
  const Case cases[] = {
      {"\x02"
       "01/00027/",
       29},
      {"\x02"
       "01/00000/",
       2},
      {"\x02"
       "01/0002X/",
       1},
      {"\x02"
       "01/-0001/",
       1},
      {"\x02"
       "01/99999/",
       100001},
      {"GARBAGE!!!", 1},
  };
  for (const auto& c : cases) {
    TbcSMSCMessageUCP msg;
    msg.Data = ToBytes(c.Peeked);
    EXPECT_EQ(msg.GetHeaderSize(), 10);
    EXPECT_EQ(msg.GetMessageSize(), c.Size) << c.Peeked;
    // Even the largest LEN, 99999, must stay within the maximum the receive side allows.
    EXPECT_LE(msg.GetMessageSize(), msg.GetMaxMessageSize());
  }
}

TEST(UcpFraming, ScanDropsAByteOfACorruptHeader) {
  const Bytes alive = ToBytes(
      "\x02"
      "01/00019/R/31/A//6E\x03");
  // Each case gives what the scan should report: nothing yet, a frame length, or a number of bytes
  // to drop.
  ExpectScans(TbcSMSCMessageUCP(), {
                                       {"part of a header",
                                        ToBytes("\x02"
                                                "01/000"),
                                        {}},
                                       {"a whole frame", alive, {.Length = 21}},
                                       {"a header only",
                                        ToBytes("\x02"
                                                "01/00019/"),
                                        {.Length = 21}},
                                       {"a corrupt header",
                                        ToBytes("\x02"
                                                "01/0x019/R/31/A//6E\x03"),
                                        {.Skip = 1}},
                                       {"junk before a frame",
                                        ToBytes("junk\x02"
                                                "01/00019/"),
                                        {.Skip = 1}},
                                       {"the longest length",
                                        ToBytes("\x02"
                                                "01/99999/"),
                                        {.Length = 100001}},
                                   });
}

TEST(UcpFraming, ClassifiesByResultFlagAndOperation) {
  struct Case {
    char OR;
    const char* OT;
    TReceiveMessageType Type;
    TReceiveMessageClass Class;
  };
  // Results are sorted by OT: 01 and 31 are keep-alives, 51 a submission and 60 a login. Any
  // non-'R' flag, 'X' included, makes an operation, where 01 and 52 are deliveries and 53 a status
  // report. All other combinations are mtUnknown.
  const Case cases[] = {
      {'R', "01", mtAliveRsp, mtResponse},    {'R', "31", mtAliveRsp, mtResponse},
      {'R', "51", mtSubmitRsp, mtResponse},   {'R', "60", mtLoginRsp, mtResponse},
      {'O', "01", mtDeliver, mtMessage},      {'O', "52", mtDeliver, mtMessage},
      {'O', "53", mtStatusReport, mtMessage}, {'R', "52", mtUnknown, mtResponse},
      {'R', "53", mtUnknown, mtResponse},     {'O', "51", mtUnknown, mtMessage},
      {'O', "31", mtUnknown, mtMessage},      {'O', "60", mtUnknown, mtMessage},
      {'X', "52", mtDeliver, mtMessage},      {'X', "53", mtStatusReport, mtMessage},
      {'O', "5x", mtUnknown, mtMessage},
  };
  for (const auto& c : cases) {
    // LEN 20 matches the text, but the checksum is "00"; classification reads only the header, so
    // the checksum does not matter here.
    const std::string text = std::string("01/00020/") + c.OR + "/" + c.OT + "/A///00";
    TbcSMSCMessageUCP msg = Received(UcpRaw(text));
    EXPECT_EQ(msg.GetMessageType(), c.Type) << text;
    EXPECT_EQ(msg.GetMessageClass(), c.Class) << text;
  }
  // A frame shorter than a header classifies as mtUnknown.
  EXPECT_EQ(Received(UcpRaw("01/00")).GetMessageType(), mtUnknown);  // shorter than a header
}

TEST(UcpFrames, ResultRepeatsTheOperationsTrnEvenWhenItIsNoNumber) {
  TbcSMSCMessageUCP msg;
  // The operation's own fields and checksum are not checked, only its TRN and OT.
  msg.EncodeResponseMsg(Received(UcpRaw("99/00020/O/52/x/00")));
  EXPECT_EQ(ToText(msg.Data).substr(1, 18), "99/00020/R/52/A///");
  msg.EncodeResponseMsg(Received(UcpRaw("x9/00020/O/53/x/00")));
  // A TRN that is not a number is written back as "00".
  EXPECT_EQ(ToText(msg.Data).substr(1, 18), "00/00020/R/53/A///");
  EXPECT_TRUE(UcpFrameConsistent(msg.Data));
}

// An operation is answered only by the result that carries its TRN and OT.
TEST(UcpMatching, ResultsAnswerTheOperationOfTheirTRNAndOT) {
  TbcSMSCMessageUCP submission;
  // Setting TRNCounter fixes the TRN that the next operation takes, here 42.
  submission.TRNCounter = 42;
  submission.EncodeSubmitMsg("0612", "4967890", kHi, et7BitText, "", {});
  EXPECT_EQ(Parsed(submission.Data).TRN, 42);
  const uint32_t id = submission.RequestId();
  ASSERT_NE(id, 0u);
  struct Case {
    Bytes Frame;
    bool Answers;
  };
  // Only a result ('R') with TRN 42 and OT 51 answers, whether positive or negative. Neighbouring
  // TRNs, other OTs, an operation with the same TRN and OT, and a TRN that is not a number do not.
  const Case cases[] = {
      {UcpAck(42, 51), true},
      {UcpNack(42, 51, "02"), true},
      {UcpAck(41, 51), false},
      {UcpAck(43, 51), false},
      {UcpAck(42, 31), false},
      {UcpAck(42, 60), false},
      {UcpFrame(42, 'O', 51, {}), false},
      {UcpRaw("4x/00015/R/51/A//00"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Received(c.Frame).Answers(id), c.Answers) << ToText(c.Frame);
    // Id 0 stands for no waiting operation, so it matches no frame at all.
    EXPECT_FALSE(Received(c.Frame).Answers(0)) << ToText(c.Frame) << ": no operation waits";
  }
  EXPECT_EQ(Received(UcpAck(42, 51)).RequestId(), 0u) << "a result is no operation";
}

TEST(UcpMatching, TRNsCountFromOneRoundThroughZero) {
  TbcSMSCMessageUCP msg;
  std::vector<int> trns;
  // 101 keep-alives of both kinds use TRNs 1..99, then 0, then 1 again.
  for (int i = 0; i < 101; ++i) {
    msg.EncodeAliveMsg("1", i % 2 == 0 ? uoSMTAlert : uoFantomCallInput);
    trns.push_back(Parsed(msg.Data).TRN);
  }
  EXPECT_EQ(trns.front(), 1);
  EXPECT_EQ(trns[98], 99);
  EXPECT_EQ(trns[99], 0);
  EXPECT_EQ(trns[100], 1);
  // A result echoes the operation's TRN and takes none.
  msg.EncodeResponseMsg(Received(UcpDeliver({.TRN = 77})));
  EXPECT_EQ(Parsed(msg.Data).TRN, 77);
  msg.EncodeLoginMsg("1", 1, 1, "pw");
  EXPECT_EQ(Parsed(msg.Data).TRN, 2);
  // Reset starts the counter over at 1.
  msg.Reset();
  msg.EncodeLoginMsg("1", 1, 1, "pw");
  EXPECT_EQ(Parsed(msg.Data).TRN, 1);
}

// ---------------------------------------------------------------------------
// Operations the driver builds

TEST(UcpLogin, HoldsTheSessionFieldsAndTheHexPassword) {
  TbcSMSCMessageUCP msg;
  msg.EncodeLoginMsg("4912345", 1, 6, "pw/1");
  // Twelve fields: the address, the two session numbers, a fixed "1", the password in hex, a fixed
  // "0100" in field 7 and empty fields for the rest.
  EXPECT_EQ(ToText(msg.Data),
            ToText(UcpFrame(1, 'O', 60, {"4912345", "1", "6", "1", "70772F31", "", "0100", "", "", "", "", ""})));
}

struct SubmitCase {
  const char* Name;
  std::string Originator;
  std::u16string Text;
  TbcEncodingType Encoding;
  std::string UserDataHeader;
  TbcSubmitOptionSet Options;
  // Expected fields.
  std::string OAdC, NRq, MT, NB, Msg, OTOA, XSer;
};

TEST(UcpSubmit, FieldsFollowEncodingOriginatorHeaderAndOptions) {
  // 7-bit text goes out as hex octets with MT 3, and both 8-bit and UCS2 as MT 4 with NB as a bit
  // count: "0102AB" is 24 and "00480069" 32. XSer is where the user data header and any data
  // coding entry go.
  const SubmitCase cases[] = {
      {"7-bit numeric", "+4412", kHi, et7BitText, "", {}, "+4412", "", "3", "", "4869", "", ""},
      {"empty originator counts as numeric", "", kHi, et7BitText, "", {}, "", "", "3", "", "4869", "", ""},
      {"alphanumeric originator", "ALPHA", kHi, et7BitText, "", {}, "0A4126141904", "", "3", "", "4869", "5039", ""},
      {"status report", "1", kHi, et7BitText, "", {soRequestStatusReport}, "1", "1", "3", "", "4869", "", ""},
      {"extension character", "1", u"€[", et7BitText, "", {}, "1", "", "3", "", "1B651B3C", "", ""},
      {"no GSM code becomes a space", "1", u"a`", et7BitText, "", {}, "1", "", "3", "", "6120", "", ""},
      {"no code page character becomes ?", "1", u"a\u0416", et7BitText, "", {}, "1", "", "3", "", "613F", "", ""},
      {"8-bit", "1", u"0102AB", et8BitHexadecimal, "", {}, "1", "", "4", "24", "0102AB", "", "020104"},
      {"8-bit odd length", "1", u"ABC", et8BitHexadecimal, "", {}, "1", "", "4", "8", "ABC", "", "020104"},
      {"8-bit kept as written", "1", u"0a0b", et8BitHexadecimal, "", {}, "1", "", "4", "16", "0a0b", "", "020104"},
      {"UCS2", "1", kHi, etUCS2Text, "", {}, "1", "", "4", "32", "00480069", "", "020108"},
      {"header ahead of data coding",
       "1",
       kHi,
       etUCS2Text,
       "0B0504",
       {},
       "1",
       "",
       "4",
       "32",
       "00480069",
       "",
       "010B0504020108"},
      {"header, 7-bit, no data coding",
       "1",
       kHi,
       et7BitText,
       "050003010201",
       {},
       "1",
       "",
       "3",
       "",
       "4869",
       "",
       "01050003010201"},
      {"direct display", "1", kHi, et7BitText, "", {soDirectDisplay}, "1", "", "3", "", "4869", "", "020110"},
      {"message class 2 with 8-bit",
       "1",
       u"FF",
       et8BitHexadecimal,
       "",
       {soMessageClass2},
       "1",
       "",
       "4",
       "8",
       "FF",
       "",
       "020116"},
      {"time options have no effect",
       "1",
       kHi,
       et7BitText,
       "",
       {soDeliveryTimeRelative, soDeliveryTimeAbsolute, soValidityPeriodRelative, soValidityPeriodAbsolute},
       "1",
       "",
       "3",
       "",
       "4869",
       "",
       ""},
  };
  for (const auto& c : cases) {
    TbcSMSCMessageUCP msg;
    msg.EncodeSubmitMsg("0612345678", c.Originator, c.Text, c.Encoding, c.UserDataHeader, c.Options);
    const UcpParsed f = Parsed(msg.Data);
    EXPECT_EQ(f.TRN, 1) << c.Name;
    EXPECT_EQ(f.OR, 'O') << c.Name;
    EXPECT_EQ(f.OT, 51) << c.Name;
    // An operation 51 always carries all 33 fields, whatever the options.
    ASSERT_EQ(f.Fields.size(), 33u) << c.Name;
    EXPECT_EQ(f.Field(1), "0612345678") << c.Name;
    EXPECT_EQ(f.Field(2), c.OAdC) << c.Name;
    EXPECT_EQ(f.Field(4), c.NRq) << c.Name;
    EXPECT_EQ(f.Field(6), "7") << c.Name;
    EXPECT_EQ(f.Field(19), c.MT) << c.Name;
    EXPECT_EQ(f.Field(20), c.NB) << c.Name;
    EXPECT_EQ(f.Field(21), c.Msg) << c.Name;
    EXPECT_EQ(f.Field(29), c.OTOA) << c.Name;
    EXPECT_EQ(f.Field(31), c.XSer) << c.Name;
    // Every field not checked above must stay empty in every case.
    for (size_t n : {3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 22, 23, 24, 25, 26, 27, 28, 30, 32, 33})
      EXPECT_EQ(f.Field(n), "") << c.Name << " field " << n;
  }
}

// A long text is converted a slice at a time: the slices must join up as if
// it were converted at once, escapes and surrogate pairs included.
TEST(UcpSubmit, LongTextsConvertAsAWhole) {
  const std::u16string pair = u"\U0001F600";  // one "?" for the pair
  std::vector<std::u16string> texts;
  // The surrogate pair, a braced letter and the euro sign are placed at several offsets, including
  // either side of 64 and 128, so that they cross slice boundaries.
  for (size_t at : {0, 62, 63, 64, 65, 127, 128}) texts.push_back(std::u16string(at, u'a') + pair + u"{b}\u20AC");
  texts.push_back(std::u16string(200, u'['));
  // A high surrogate with no low half, first at the very end and then followed by a letter.
  texts.push_back(std::u16string(63, u'a') + u"\xD800");  // a lone high surrogate at the end of a slice
  texts.push_back(std::u16string(63, u'a') +
                  u"\xD800"
                  u"b");
  for (const auto& text : texts) {
    TbcSMSCMessageUCP msg;
    msg.EncodeSubmitMsg("1", "2", text, et7BitText, "", {});
    // The expected text comes from converting the whole string in one go through the library's own
    // conversions.
    EXPECT_EQ(Parsed(msg.Data).Field(21), StrToHexStr(ASCIIToGSMAlphabet(WideToAnsi(text), gsmaExtended)))
        << text.size();
  }
}

TEST(UcpSubmit, AlphanumericOriginatorPacksGsmSeptets) {
  EXPECT_EQ(EncodeAlphaNumericOriginator("ALPHA"), "0A4126141904");
  EXPECT_EQ(EncodeAlphaNumericOriginator("A"), "0241");
  // An empty originator still yields a length prefix.
  EXPECT_EQ(EncodeAlphaNumericOriginator(""), "00");
}

// ---------------------------------------------------------------------------
// Time stamps

TEST(UcpTimeStamps, ReadDayMonthYearAndTimeOrZero) {
  struct Case {
    const char* Text;
    TDateTime Expected;
  };
  // Two-digit years read as 20YY, so "04" is 2004 and "99" 2099. Missing or non-numeric seconds
  // read as 0, and anything after twelve digits is ignored. An impossible date or time gives 0.
  const Case cases[] = {
      {"010104120000", At(2004, 1, 1, 12, 0, 0)},
      {"311299235959", At(2099, 12, 31, 23, 59, 59)},
      {"2902081530", At(2008, 2, 29, 15, 30, 0)},    // seconds missing: 0
      {"2902081530xx", At(2008, 2, 29, 15, 30, 0)},  // not a number: 0
      {"29020815305", At(2008, 2, 29, 15, 30, 0)},   // a pair cut short: 0
      {"01010412000099", At(2004, 1, 1, 12, 0, 0)},  // longer: the rest is not read
      {"290203120000", 0},                           // no 29 February 2003
      {"011304120000", 0},                           // month 13
      {"000104120000", 0},                           // day 0
      {"010104250000", 0},                           // hour 25
      {"", 0},
      {"garbage", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeStrToDateTime(c.Text), c.Expected) << c.Text;
}

// ---------------------------------------------------------------------------
// Results from the centre

struct ResultCase {
  const char* Name;
  std::vector<std::string> Fields;
  int32_t Result;
};

TEST(UcpResults, LoginAndKeepAliveResults) {
  // A code is taken only after "N": a number becomes the result, while a missing, non-numeric or
  // absent code gives rcNegativeAck. Any flag other than "N" counts as success.
  const ResultCase cases[] = {
      {"positive", {"A", ""}, 0},
      {"negative", {"N", "04", ""}, 4},
      {"negative, code 1", {"N", "01", ""}, 1},
      {"negative without a code", {"N", "", ""}, rcNegativeAck},
      {"negative with a code that is no number", {"N", "x1", ""}, rcNegativeAck},
      {"negative cut short", {"N"}, rcNegativeAck},
      {"anything but N is positive", {"Q", "07"}, 0},
  };
  // Login results are read by DecodeLoginRspMsg and keep-alive results (31 and 01) by
  // DecodeAliveRspMsg. Both follow the same rules.
  for (int ot : {60, 31, 1}) {
    for (const auto& c : cases) {
      TbcSMSCMessageUCP msg = Received(UcpFrame(1, 'R', ot, c.Fields));
      // The preset 99 shows that every case writes ResultCode.
      msg.ResultCode = 99;
      if (ot == 60)
        msg.DecodeLoginRspMsg();
      else
        msg.DecodeAliveRspMsg();
      EXPECT_EQ(msg.ResultCode, c.Result) << ot << " " << c.Name;
    }
  }
}

TEST(UcpResults, SubmitResultSetsTheTimeStampOnlyWhenPositiveWithOne) {
  const TDateTime earlier = At(2001, 2, 3, 4, 5, 6);
  struct Case {
    const char* Name;
    std::vector<std::string> Fields;
    int32_t Result;
    TDateTime TimeStamp;
  };
  // Only "A" is positive, and only then is the time after the first colon in field 3 read. An "A"
  // with no colon, or nothing after it, keeps the earlier stamp, while an invalid date sets it to
  // 0. For a flag other than "A" the code decides the result, or rcNegativeAck without one.
  const Case cases[] = {
      {"positive with time stamp", {"A", "", "0612345678:010104120000"}, 0, At(2004, 1, 1, 12, 0, 0)},
      {"first colon splits", {"A", "", "06:010104120000:99"}, 0, At(2004, 1, 1, 12, 0, 0)},
      {"no colon", {"A", "", "0612345678"}, 0, earlier},
      {"nothing after the colon", {"A", "", "0612345678:"}, 0, earlier},
      {"no valid date", {"A", "", "0612345678:321304120000"}, 0, 0},
      {"negative", {"N", "02", ""}, 2, earlier},
      {"negative without a code", {"N", "", ""}, rcNegativeAck, earlier},
      {"only A is positive", {"X", "05", "06:010104120000"}, 5, earlier},
      {"unknown result without a code", {"X"}, rcNegativeAck, earlier},
  };
  for (const auto& c : cases) {
    TbcSMSCMessageUCP msg = Received(UcpFrame(1, 'R', 51, c.Fields));
    msg.TimeStamp = earlier;
    msg.DecodeSubmitRspMsg();
    EXPECT_EQ(msg.ResultCode, c.Result) << c.Name;
    EXPECT_EQ(msg.TimeStamp, c.TimeStamp) << c.Name;
  }
}

// ---------------------------------------------------------------------------
// Operations from the centre

struct DeliveryCase {
  const char* Name;
  Bytes Frame;
  std::u16string Text;
  TbcEncodingType Encoding;
  std::string UserDataHeader;
};

TEST(UcpDelivery, TextEncodingAndHeaderOfOperation52) {
  const std::string scts = "150604123015";
  // Builds an operation 52 with fixed addresses and SCTS, varying only MT, message and XSer.
  auto deliver = [&](std::string MT, std::string Msg, std::string XSer) {
    return UcpDeliver(
        {.TRN = 3, .AdC = "4912345", .OAdC = "4967890", .SCTS = scts, .MT = MT, .Msg = Msg, .XSer = XSer});
  };
  // XSer is read as hex entries of type, length and value: type 01 is the user data header and
  // type 02 the data coding, which overrides MT except where the value is reserved or MT is 2. A
  // cut entry gives the octets it has, and a non-hex pair reads as 0.
  const DeliveryCase cases[] = {
      {"7-bit text as octets", deliver("3", "48C3A9", ""), u"H\u00C3\u00A9", et7BitText, ""},
      {"8-bit by MT 4", deliver("4", "0102", ""), u"0102", et8BitHexadecimal, ""},
      {"8-bit by data coding", deliver("3", "4869", "020104"), u"4869", et8BitHexadecimal, ""},
      {"UCS2 by data coding", deliver("3", "00480069", "020108"), kHi, etUCS2Text, ""},
      {"7-bit by data coding over MT 4", deliver("4", "4869", "020100"), kHi, et7BitText, ""},
      {"reserved alphabet keeps MT 4", deliver("4", "0102", "02010C"), u"0102", et8BitHexadecimal, ""},
      {"numeric message", deliver("2", "12345", ""), u"12345", et7BitText, ""},
      {"numeric message stays numeric", deliver("2", "12345", "020108"), u"12345", et7BitText, ""},
      {"header octets as characters", deliver("3", "4869", "0103AABBCC"), kHi, et7BitText, "\xAA\xBB\xCC"},
      {"empty data coding entry ignored", deliver("3", "4869", "0200"), kHi, et7BitText, ""},
      {"header and data coding", deliver("4", "00480069", "0103AABBCC020108"), kHi, etUCS2Text, "\xAA\xBB\xCC"},
      {"later header wins, other types skipped", deliver("3", "4869", "010101030201020101AA"), kHi, et7BitText, "\xAA"},
      {"cut entry gives what is there", deliver("3", "4869", "0105AABB"), kHi, et7BitText, "\xAA\xBB"},
      {"entry with a lone digit", deliver("3", "4869", "0101AA0"), kHi, et7BitText, "\xAA"},
      {"non-hex pair reads as 0", deliver("3", "4869", "0102ZZ01"), kHi, et7BitText, std::string("\0\x01", 2)},
      {"unknown MT gives no text", deliver("5", "4869", "0101AA"), u"", et7BitText, "\xAA"},
      {"no fields at all", UcpRaw("03/00014/O/52/"), u"", et7BitText, ""},
  };
  for (const auto& c : cases) {
    // Every output starts out with a value of its own, so each one must be written.
    std::string destination = "x", originator = "x", header = "x";
    std::u16string text = u"x";
    TbcEncodingType encoding = etUCS2Text;
    TDateTime stamp = -1;
    Received(c.Frame).DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
    EXPECT_EQ(text, c.Text) << c.Name;
    EXPECT_EQ(encoding, c.Encoding) << c.Name;
    EXPECT_EQ(header, c.UserDataHeader) << c.Name;
    // The bare header frame is 16 bytes, so it alone takes the else branch; with no SCTS, the
    // stamp becomes 0.
    if (c.Frame.size() > 20) {
      EXPECT_EQ(destination, "4912345") << c.Name;
      EXPECT_EQ(originator, "4967890") << c.Name;
      EXPECT_EQ(stamp, At(2004, 6, 15, 12, 30, 15)) << c.Name;
    } else {
      EXPECT_EQ(stamp, 0) << c.Name;
    }
  }
}

TEST(UcpDelivery, MessageDigitsThatDoNotPairUp) {
  auto deliver = [](std::string MT, std::string Msg, std::string XSer) {
    return UcpDeliver({.TRN = 3, .AdC = "1", .OAdC = "2", .MT = MT, .Msg = Msg, .XSer = XSer});
  };
  const DeliveryCase cases[] = {
      {"7-bit: a lone last digit is dropped", deliver("3", "486", ""), u"H", et7BitText, ""},
      {"7-bit: a non-hex pair reads as 0", deliver("3", "48ZZ69", ""), std::u16string(u"H\0i", 3), et7BitText, ""},
      {"7-bit: empty", deliver("3", "", ""), u"", et7BitText, ""},
      {"UCS2: a partial code unit is dropped", deliver("3", "0048006", "020108"), u"H", etUCS2Text, ""},
      {"UCS2: a non-hex pair reads as 0", deliver("3", "ZZ480069", "020108"), u"\u0048i", etUCS2Text, ""},
      {"UCS2: empty", deliver("3", "", "020108"), u"", etUCS2Text, ""},
      {"8-bit: odd length kept", deliver("4", "ABC", ""), u"ABC", et8BitHexadecimal, ""},
      {"header at the end of the frame", UcpRaw("03/00050/O/52/1/2/////////////////3//4869//////////0101AA"), kHi,
       et7BitText, "\xAA"},
  };
  for (const auto& c : cases) {
    std::string destination, originator, header;
    std::u16string text;
    TbcEncodingType encoding = et7BitText;
    TDateTime stamp = 0;
    Received(c.Frame).DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
    EXPECT_EQ(text, c.Text) << c.Name;
    EXPECT_EQ(encoding, c.Encoding) << c.Name;
    EXPECT_EQ(header, c.UserDataHeader) << c.Name;
  }
}

// The decoders write into the caller's strings in place: nothing of a longer
// earlier delivery may survive into a shorter one.
TEST(UcpDelivery, OutputsKeepNothingOfAnEarlierDelivery) {
  // The longer delivery fills every output, including 62 UCS2 octets of text and a five-octet
  // header.
  const Bytes longer = UcpDeliver({.TRN = 1,
                                   .AdC = "4912345678",
                                   .OAdC = "4998765432",
                                   .MT = "3",
                                   .Msg = UcpHex(std::string(60, '\0')) + "0041",
                                   .XSer = "0105AABBCCDDEE020108"});
  const Bytes shorter[] = {
      UcpDeliver({.TRN = 2, .AdC = "1", .OAdC = "2", .MT = "3", .Msg = "4869", .XSer = "0101AA"}),
      UcpDeliver({.TRN = 2, .AdC = "1", .OAdC = "", .MT = "3", .Msg = "00480069", .XSer = "020108"}),
      UcpDeliver({.TRN = 2, .AdC = "", .OAdC = "2", .MT = "4", .Msg = "01", .XSer = ""}),
      UcpDeliver({.TRN = 2, .AdC = "1", .OAdC = "2", .MT = "2", .Msg = "12", .XSer = "0101AA"}),
      UcpFrame(2, 'O', 1, {"1", "2", "", "3", "4869"}),
  };
  for (const Bytes& frame : shorter) {
    std::string destination, originator, header, freshDestination, freshOriginator, freshHeader;
    std::u16string text, freshText;
    TbcEncodingType encoding, freshEncoding;
    TDateTime stamp, freshStamp;
    Received(longer).DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
    // The same output variables are reused after the longer delivery and compared with fresh ones.
    Received(frame).DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
    Received(frame).DecodeReceiveMsg(freshDestination, freshOriginator, freshText, freshEncoding, freshHeader,
                                     freshStamp);
    EXPECT_EQ(destination, freshDestination) << ToText(frame);
    EXPECT_EQ(originator, freshOriginator) << ToText(frame);
    EXPECT_EQ(text, freshText) << ToText(frame);
    EXPECT_EQ(encoding, freshEncoding) << ToText(frame);
    EXPECT_EQ(header, freshHeader) << ToText(frame);
  }
}

TEST(UcpDelivery, SctsThatIsNoDateReadsAsZero) {
  std::string destination, originator, header;
  std::u16string text;
  TbcEncodingType encoding;
  TDateTime stamp = -1;
  // MT keeps its default "3", so "41" decodes as 7-bit.
  Received(UcpDeliver({.AdC = "1", .OAdC = "2", .SCTS = "", .Msg = "41"}))
      .DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
  EXPECT_EQ(stamp, 0);
  EXPECT_EQ(text, u"A");
}

TEST(UcpDelivery, CallInputCarriesTheTimeOfDecoding) {
  struct Case {
    std::string MT, Msg;
    std::u16string Text;
  };
  // MT 3 gives text from hex and MT 2 keeps the digits as they are; an empty or unknown MT gives
  // no text.
  const Case cases[] = {{"3", "4869", kHi}, {"2", "0815", u"0815"}, {"", "4869", u""}, {"5", "4869", u""}};
  for (const auto& c : cases) {
    std::string destination, originator, header = "x";
    std::u16string text = u"x";
    TbcEncodingType encoding = etUCS2Text;
    TDateTime stamp = 0;
    // An operation 01 has no SCTS, so the stamp must fall between the two readings of Now around
    // the call.
    const TDateTime before = Now();
    Received(UcpFrame(9, 'O', 1, {"4912345", "4967890", "", c.MT, c.Msg}))
        .DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
    const TDateTime after = Now();
    EXPECT_EQ(destination, "4912345");
    EXPECT_EQ(originator, "4967890");
    EXPECT_EQ(text, c.Text) << c.MT;
    EXPECT_EQ(encoding, et7BitText);
    EXPECT_EQ(header, "");
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
  }
}

TEST(UcpNotification, ReportsTheNotifiedMessagesRolesStatusAndTimes) {
  struct Case {
    const char* Name;
    std::string Dst, Rsn, DSCTS;
    uint8_t Status;
    int32_t Reason;
    TDateTime TimeStamp;
  };
  // Status and reason are read as numbers. An absent or non-numeric status gives 255 and such a
  // reason -1. A status of 300 keeps only its low byte, 300 − 256 = 44. An empty DSCTS gives 0.
  const Case cases[] = {
      {"delivered", "0", "000", "020104120101", 0, 0, At(2004, 1, 2, 12, 1, 1)},
      {"failed", "2", "108", "020104120101", 2, 108, At(2004, 1, 2, 12, 1, 1)},
      {"absent status and reason", "", "", "", 255, -1, 0},
      {"not numbers", "x", "?", "xx", 255, -1, 0},
      {"status beyond a byte", "300", "7", "", 44, 7, 0},
  };
  for (const auto& c : cases) {
    // A message sent from A to B is notified to A, from B.
    TbcSMSCMessageUCP msg = Received(
        UcpNotify({.AdC = "A", .OAdC = "B", .SCTS = "010104120000", .Dst = c.Dst, .Rsn = c.Rsn, .DSCTS = c.DSCTS}));
    // Every output is preset so that each case shows it being written.
    TDateTime messageStamp = -1, stamp = -1;
    std::string destination, originator;
    uint8_t status = 1;
    int32_t reason = 1;
    msg.DecodeStatusReportMsg(messageStamp, destination, originator, status, reason, stamp);
    EXPECT_EQ(destination, "B") << c.Name;
    EXPECT_EQ(originator, "A") << c.Name;
    EXPECT_EQ(messageStamp, At(2004, 1, 1, 12, 0, 0)) << c.Name;
    EXPECT_EQ(status, c.Status) << c.Name;
    EXPECT_EQ(reason, c.Reason) << c.Name;
    EXPECT_EQ(stamp, c.TimeStamp) << c.Name;
  }
}

TEST(UcpArguments, AddressesAndHexTexts) {
  using bcTellvaneUCP::IsValidAddress;
  using bcTellvaneUCP::IsValidHexText;
  // Addresses may be empty and may hold spaces, '+' or '~'. A slash, STX, ETX, tab, DEL or any
  // byte above 127 is refused.
  for (const char* ok : {"", "0612345678", "+49 123", "ALPHA~"}) EXPECT_TRUE(IsValidAddress(ok)) << ok;
  for (const char* bad : {"06/12", "06\x03", "\x02", "a\tb", "\x7F", "caf\xE9"})
    EXPECT_FALSE(IsValidAddress(bad)) << bad;
  // Hex text needs an even number of hex digits in either case, and empty text passes. An odd
  // length, a non-hex character, a slash, a space or "0x" fails.
  for (const char* ok : {"", "00", "0aFf", "050003010201"}) EXPECT_TRUE(IsValidHexText(ok)) << ok;
  for (const char* bad : {"0", "ABC", "0G", "01/2", "01 2", "0x"}) EXPECT_FALSE(IsValidHexText(bad)) << bad;
}

}  // namespace
