// The CIMD2 message class: frame layout and checksum, packet numbering,
// header and parameter readers, framing of the byte stream, classification,
// the operations the driver builds and the decoders of what the centre sends.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "Cimd2Centre.h"
#include "Delivered.h"
#include "TestValues.h"
#include "bcCodePage.h"
#include "bcTellvaneCIMD2.h"

using bcTellvaneCIMD2::TimeStrToDateTime;

namespace {

// Wraps Frame as if it had been read from the centre, so that classifiers and decoders can be
// tested without a socket.
TbcSMSCMessageCIMD2 Received(const Bytes& Frame) {
  TbcSMSCMessageCIMD2 msg;
  msg.Data = Frame;
  return msg;
}

// A buffer whose next request carries PacketNumber.
TbcSMSCMessageCIMD2 Numbered(int32_t PacketNumber) {
  TbcSMSCMessageCIMD2 msg;
  msg.PacketCounter = PacketNumber;
  // Stale bytes: an encoder that appends to Data instead of replacing it fails the byte-for-byte
  // comparisons below.
  msg.Data = ToBytes("left over from an earlier frame");
  return msg;
}

// ---------------------------------------------------------------------------
// Frames written out in full

struct ExactFrame {
  // One encoder call on a buffer numbered PacketNumber, and the frame it must produce byte for
  // byte.
  const char* Name;
  int32_t PacketNumber;
  std::function<void(TbcSMSCMessageCIMD2&)> Encode;
  Bytes Expected;
};

// Each case also checks the checksum and that Cimd2FrameLength measures exactly the buffer. The
// encoder's output must therefore be one complete frame with nothing after it.
TEST(Cimd2Frames, AreByteExact) {
  // Frames the centre might send, for EncodeResponseMsg to answer: a delivery numbered 2, a status
  // report numbered 9, one whose packet number is unreadable, and one whose operation code is not
  // a number.
  const auto deliver002 = Received(Cimd2Frame(20, 2, {{21, "123"}, {33, "hi"}}));
  const auto report009 = Received(Cimd2Frame(23, 9, {{21, "123"}, {61, "4"}}));
  const auto unreadable = Received(Cimd2Raw("20:0x2\t00"));
  const auto noOperation = Received(Cimd2Raw("2x:004\t00"));
  // A response takes the answered frame's operation code plus 50 and its packet number, never the
  // buffer's counter (77). So 23 with 9 gives 73 with 9, an unreadable packet number is written as
  // 0, and an operation read as -1 gives 49.
  const std::vector<ExactFrame> cases = {
      {"alive 1", 1, [](auto& m) { m.EncodeAliveMsg(); }, Hex("0234303A30303109334103")},
      {"alive 3", 3, [](auto& m) { m.EncodeAliveMsg(); }, Cimd2Raw("40:003\t3C")},
      {"7-bit submission with status report", 1,
       [](auto& m) { m.EncodeSubmitMsg("123", "456", u"abc", et7BitText, "", {soRequestStatusReport}); },
       Hex("0230333A30303109"
           "3032313A31323309"
           "3032333A34353609"
           "3033333A61626309"
           "3035363A363309"
           "363203")},
      {"UCS2 from an alphanumeric originator", 5,
       [](auto& m) { m.EncodeSubmitMsg("123", "Shop", u"\u20AC", etUCS2Text, "", {}); },
       Cimd2Raw("03:005\t021:123\t027:Shop\t030:8\t034:20AC\tED")},
      {"response to a delivered message", 77, [&](auto& m) { m.EncodeResponseMsg(deliver002); },
       Hex("0237303A30303209334503")},
      {"response to a status report", 77, [&](auto& m) { m.EncodeResponseMsg(report009); }, Cimd2Frame(73, 9)},
      {"response to an unreadable packet number", 77, [&](auto& m) { m.EncodeResponseMsg(unreadable); },
       Cimd2Frame(70, 0)},
      // An operation code that is no number reads as -1, below 50.
      {"response to an unreadable operation code", 77, [&](auto& m) { m.EncodeResponseMsg(noOperation); },
       Cimd2Frame(49, 4)},
      {"login", 1, [](auto& m) { m.EncodeLoginMsg("user", "pw"); }, Cimd2Frame(1, 1, {{10, "user"}, {11, "pw"}})},
      {"empty login", 7, [](auto& m) { m.EncodeLoginMsg("", ""); }, Cimd2Frame(1, 7, {{10, ""}, {11, ""}})},
      {"8-bit submission with header and class", 255,
       [](auto& m) {
         // Class 1 with 8-bit hexadecimal text gives data coding 21 in 030. The header goes in
         // 032, the hex text goes unchanged in 034, and an empty originator still writes an empty
         // 023.
         m.EncodeSubmitMsg("+358401234567", "", u"CAFE", et8BitHexadecimal, "050003010201", {soMessageClass1});
       },
       Cimd2Frame(3, 255, {{21, "+358401234567"}, {23, ""}, {30, "21"}, {32, "050003010201"}, {34, "CAFE"}})},
      {"7-bit submission in ANSI octets and CIMD2 combinations, direct display", 9,
       [](auto& m) {
         // é stays as its ANSI octet, € becomes _XXe and _ becomes _--. With 7-bit text, direct
         // display and relative delivery time give data coding 16, and neither option adds any
         // other parameter.
         m.EncodeSubmitMsg("1", "2", u"\u00E9t\u00E9 \u20AC_", et7BitText, "0B05",
                           {soDirectDisplay, soDeliveryTimeRelative});
       },
       Cimd2Frame(3, 9, {{21, "1"}, {23, "2"}, {30, "16"}, {32, "0B05"}, {33, "\xE9t\xE9 _XXe_--"}})},
      {"empty texts", 11, [](auto& m) { m.EncodeSubmitMsg("1", "", u"", et7BitText, "", {}); },
       Cimd2Frame(3, 11, {{21, "1"}, {23, ""}, {33, ""}})},
  };
  for (const auto& c : cases) {
    // A fresh buffer for each case, so the counter and Data never carry over from one case to the
    // next.
    auto msg = Numbered(c.PacketNumber);
    c.Encode(msg);
    EXPECT_EQ(ToText(msg.Data), ToText(c.Expected)) << c.Name;
    EXPECT_TRUE(Cimd2ChecksumRight(msg.Data)) << c.Name;
    EXPECT_EQ(Cimd2FrameLength(msg.Data), msg.Data.size()) << c.Name;
  }
}

// The checksum is the sum of all bytes modulo 256: 256 bytes of 1 sum to 256 and wrap to 0, and an
// empty buffer sums to 0.
TEST(Cimd2Frames, ChecksumIsTheLowByteOfTheSum) {
  struct Case {
    Bytes Data;
    int32_t Sum;
  };
  const Case cases[] = {
      {{}, 0},
      {Hex("0234303A30303109"), 0x3A},
      {Bytes(3, 0xFF), 0xFD},  // 765 = 0x2FD
      {Bytes(256, 1), 0},
  };
  for (const auto& c : cases) {
    TbcSMSCMessageCIMD2 msg;
    msg.Data = c.Data;
    EXPECT_EQ(msg.CalculateCheckSum(), c.Sum) << ToText(c.Data);
  }
}

// A header is a two-digit operation and a three-digit packet number. A parameter is a three-digit
// code, a colon, the value as given (an inner colon stays) and a tab. Integers are written in
// decimal, with a minus sign when negative.
TEST(Cimd2Frames, Writers) {
  TbcSMSCMessageCIMD2 msg;
  msg.AddHeader(1, 5);
  msg.AddHeader(40, 255);
  msg.AddParam(5, "a:b");
  msg.AddStringParam(900, "");
  msg.AddIntegerParam(62, -12);
  msg.AddIntegerParam(56, 63);
  EXPECT_EQ(ToText(msg.Data), "01:005\t40:255\t005:a:b\t900:\t062:-12\t056:63\t");
}

// ---------------------------------------------------------------------------
// Packet numbers

TEST(Cimd2PacketNumbers, OddFromResetAndRoundAgain) {
  TbcSMSCMessageCIMD2 msg;
  // Encodes an alive request and reads back the packet number that the frame carries.
  auto next = [&] {
    msg.EncodeAliveMsg();
    return ParseCimd2Frame(msg.Data).value_or(Cimd2Parsed{}).PacketNumber;
  };
  // A new buffer counts from 0 until its first Reset.
  EXPECT_EQ(next(), 0);
  EXPECT_EQ(next(), 2);
  // Reset sets the counter to 1, so requests take odd numbers 1, 3, 5 and so on. The 128th request
  // takes 255 and the 129th wraps back to 1.
  msg.Reset();
  EXPECT_EQ(msg.PacketCounter, 1);
  std::vector<int> numbers;
  for (int i = 0; i < 129; ++i) numbers.push_back(next());
  EXPECT_EQ((std::vector<int>(numbers.begin(), numbers.begin() + 3)), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(numbers[127], 255);
  EXPECT_EQ(numbers[128], 1);
  for (int n : numbers) EXPECT_EQ(n % 2, 1);

  // Every request takes a number; a response takes none.
  msg.Reset();
  msg.EncodeLoginMsg("u", "p");
  msg.EncodeSubmitMsg("1", "2", u"x", et7BitText, "", {});
  msg.EncodeResponseMsg(Received(Cimd2Frame(20, 200)));
  EXPECT_EQ(ParseCimd2Frame(msg.Data).value_or(Cimd2Parsed{}).PacketNumber, 200);
  EXPECT_EQ(next(), 5);
  // GetPacketNumber hands out the current number and advances by two: it returns 7 and leaves 9.
  EXPECT_EQ(msg.GetPacketNumber(), 7);
  EXPECT_EQ(msg.PacketCounter, 9);
}

// ---------------------------------------------------------------------------
// Reading frames

TEST(Cimd2Reading, GetHeaderReadsNumbersOrMinusOne) {
  struct Case {
    std::string Text;
    int32_t OpCode, PacketNumber;
  };
  // A field holding a non-digit, ETX included, reads as -1. Digits that the end of Data cuts short
  // count as they stand, so "25" without its tab gives 25 and a lone "5" gives operation 5.
  const Case cases[] = {
      {"\x02"
       "20:007\t",
       20, 7},
      {"\x02"
       "x0:0a7\t",
       -1, -1},
      // A field that the end cuts short is read from the bytes that remain.
      {"\x02"
       "99:25",
       99, 25},
      {"\x02"
       "5",
       5, -1},
      {"\x02"
       "99:",
       99, -1},
      {"\x02"
       "99:2\x03",
       99, -1},
      {"", -1, -1},
  };
  for (const auto& c : cases) {
    TbcSMSCMessageCIMD2 msg;
    msg.Data = ToBytes(c.Text);
    int pos = -3;
    int32_t opCode = 0, packetNumber = 0;
    msg.GetHeader(pos, opCode, packetNumber);
    // pos always ends at 8, just past the header's tab, whatever it held before and however short
    // Data is; GetParam reads on from there.
    EXPECT_EQ(pos, 8) << c.Text;
    EXPECT_EQ(opCode, c.OpCode) << c.Text;
    EXPECT_EQ(packetNumber, c.PacketNumber) << c.Text;
  }
}

TEST(Cimd2Reading, GetParamWalksToTheChecksum) {
  struct Param {
    int32_t Code;
    std::string Value;
    bool operator==(const Param&) const = default;
  };
  struct Case {
    const char* Name;
    std::string Text;
    std::vector<Param> Params;
  };
  // Reading stops at the first code that is not a number and drops what follows it. A two-digit
  // checksum ends the walk, but three digits before ETX read as one more code with an empty value.
  const Case cases[] = {
      {"well-formed",
       "\x02"
       "20:001\t021:123\t033:a:b\t060:\t7F\x03",
       {{21, "123"}, {33, "a:b"}, {60, ""}}},
      {"no parameters",
       "\x02"
       "90:001\t4A\x03",
       {}},
      {"value cut by the end",
       "\x02"
       "20:001\t021:12",
       {{21, "12"}}},
      {"code cut by the end",
       "\x02"
       "20:001\t02",
       {}},
      {"code that is no number",
       "\x02"
       "20:001\t021:1\t0x1:2\t023:3\t00\x03",
       {{21, "1"}}},
      {"code without colon or value",
       "\x02"
       "20:001\t021",
       {{21, ""}}},
      {"checksum digits that read as a code",
       "\x02"
       "20:001\t021:1\t123\x03",
       {{21, "1"}, {123, ""}}},
  };
  for (const auto& c : cases) {
    TbcSMSCMessageCIMD2 msg;
    msg.Data = ToBytes(c.Text);
    // pos needs no start value: GetHeader sets it.
    int pos, opCode, packetNumber, code = 0;
    msg.GetHeader(pos, opCode, packetNumber);
    std::vector<Param> params;
    std::string value;
    while (msg.GetParam(pos, code, value) && params.size() < 10) params.push_back({code, value});
    EXPECT_EQ(params, c.Params) << c.Name;
    EXPECT_LE(pos, static_cast<int>(msg.Data.size()) + 3) << c.Name;
  }
}

// Only operations the centre sends are classified. The driver's own requests (01, 03) and
// responses (70, 73) are mtUnknown, as are a non-numeric or empty header. 99 is classified by its
// operation alone, whatever its packet number.
TEST(Cimd2Reading, Classification) {
  struct Case {
    std::string Header;
    TReceiveMessageType Type;
  };
  const Case cases[] = {
      {"20:001", mtDeliver},
      {"23:001", mtStatusReport},
      {"40:001", mtAlive},
      {"51:001", mtLoginRsp},
      {"52:001", mtLogoutRsp},
      {"53:001", mtSubmitRsp},
      {"55:001", mtRequestDeliveryRsp},
      {"90:001", mtAliveRsp},
      {"98:001", mtGeneralError},
      {"99:xyz", mtNack},
      {"01:001", mtUnknown},
      {"03:001", mtUnknown},
      {"70:001", mtUnknown},
      {"73:001", mtUnknown},
      {"2x:001", mtUnknown},
      {"", mtUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Received(Cimd2Raw(c.Header + "\t00")).GetMessageType(), c.Type) << c.Header;
  }
  // A wrong checksum is not checked.
  EXPECT_EQ(Received(Cimd2Raw("53:001\tZZ")).GetMessageType(), mtSubmitRsp);
}

// A request is answered by the response of its packet number whose operation
// code is its own plus 50, or by a general error or negative acknowledgement
// of its packet number; by nothing else.
TEST(Cimd2Matching, ResponsesAnswerTheRequestOfTheirPacketNumberAndOperation) {
  TbcSMSCMessageCIMD2 submission = Numbered(5);
  submission.EncodeSubmitMsg("1", "2", u"x", et7BitText, "", {});
  // RequestId combines the request's operation and packet number. It is nonzero for a request and
  // 0 for a buffer holding a response.
  const uint32_t id = submission.RequestId();
  ASSERT_NE(id, 0u);
  struct Case {
    const char* Header;
    bool Answers;
  };
  // 53 with 005 is the submission's 03 plus 50 with its number. 98 and 99 need only the number to
  // match. Other operations, other numbers and unreadable numbers answer nothing.
  const Case cases[] = {
      {"53:005", true},  {"98:005", true},  {"99:005", true},  {"53:003", false}, {"53:007", false},
      {"51:005", false}, {"90:005", false}, {"55:005", false}, {"98:003", false}, {"03:005", false},
      {"53:xyz", false}, {"99:xyz", false}, {"", false},
  };
  for (const auto& c : cases) {
    const TbcSMSCMessageCIMD2 response = Received(Cimd2Raw(std::string(c.Header) + "\t00"));
    EXPECT_EQ(response.Answers(id), c.Answers) << c.Header;
    EXPECT_FALSE(response.Answers(0)) << c.Header << ": no request waits";
  }
  // Login and alive share number 5 with the submission, so the operation must tell them apart. 90
  // answers alive because 40 plus 50 is 90.
  TbcSMSCMessageCIMD2 login = Numbered(5), alive = Numbered(5);
  login.EncodeLoginMsg("u", "p");
  alive.EncodeAliveMsg();
  EXPECT_NE(login.RequestId(), id) << "the same packet number, another operation";
  EXPECT_TRUE(Received(Cimd2Frame(90, 5)).Answers(alive.RequestId()));
  EXPECT_EQ(Received(Cimd2Frame(53, 5)).RequestId(), 0u) << "a response is no request";
}

// ---------------------------------------------------------------------------
// Framing of the byte stream

class Cimd2Framing : public ::testing::Test {
 protected:
  // Connects to a local FakeCentre and waits until it has accepted, so that Send in each test
  // reaches this client.
  void SetUp() override {
    Client.SetRemoteHost("127.0.0.1");
    Client.SetRemotePort(std::to_string(Centre.Port()));
    ASSERT_TRUE(Client.Connect());
    ASSERT_TRUE(Centre.WaitForClient());
  }

  // Sends Data and waits until all of it is pending at the client.
  void Arrive(const Bytes& Data) {
    // Counts what is already pending, so the wait covers Data alone. 100 waits of at most 50 ms
    // each, about five seconds, pass before the assertion fails.
    const size_t before = PendingNow();
    Centre.Send(Data);
    // Fewer bytes are pending than Data needs, so WaitForData sleeps until new bytes arrive or 50
    // ms pass, instead of returning at once.
    for (int i = 0; i < 100 && PendingNow() < before + Data.size(); ++i) Client.WaitForData(50);
    ASSERT_EQ(PendingNow(), before + Data.size());
  }
  size_t PendingNow() {
    // Peeks without consuming. An error (-1) counts as nothing pending, and more than 8192 pending
    // bytes would read as 8192.
    Bytes buffer(8192);
    return static_cast<size_t>(std::max(Client.PeekBuf(buffer.data(), static_cast<int>(buffer.size())), 0));
  }
  // Reads until a frame comes (at most Calls calls): the frame, or nothing.
  std::optional<Bytes> Read(int Calls = 1) {
    // One ReadMessage call may only drop junk and return false, so some tests allow several calls.
    // A returned frame stays in Msg.Data.
    for (int i = 0; i < Calls; ++i)
      if (Msg.ReadMessage(Client)) return Msg.Data;
    return std::nullopt;
  }

  FakeCentre Centre{Cimd2FrameLength};
  TbcTcpClient Client;
  TbcSMSCMessageCIMD2 Msg;
};

// A submit response carrying a time stamp, and an alive response; each is one whole frame.
const Bytes kSubmitRsp = Cimd2Frame(53, 1, {{60, "040622123015"}});
const Bytes kAliveRsp = Cimd2Frame(90, 3);

// Concatenates the parts in order.
Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes joined;
  for (const auto& part : Parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// The leading CR LF is dropped in the same call that returns the frame. The trailing "x" is not
// consumed.
TEST_F(Cimd2Framing, BytesBeforeAFrameAreDroppedInTheSameCall) {
  Arrive(Join({ToBytes("\r\n"), kSubmitRsp, ToBytes("x")}));
  EXPECT_EQ(Read(), kSubmitRsp);
  EXPECT_EQ(PendingNow(), 1u);  // what follows the frame stays
}

// 1500 bytes with no frame start: the first call drops 1024 bytes, the size of the largest frame,
// and the second drops the remaining 476. Neither call returns a frame.
TEST_F(Cimd2Framing, BytesWithoutAFrameStartAreDroppedUpToTheLargestFrame) {
  Arrive(Bytes(1500, 'x'));
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(PendingNow(), 1500u - 1024u);
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(PendingNow(), 0u);
}

// "junk" is dropped, but the frame's first 10 bytes stay pending until the rest arrives. The whole
// frame then comes in one call.
TEST_F(Cimd2Framing, APartialFrameStaysPendingUntilItsEnd) {
  const Bytes head(kSubmitRsp.begin(), kSubmitRsp.begin() + 10);
  const Bytes tail(kSubmitRsp.begin() + 10, kSubmitRsp.end());
  Arrive(Join({ToBytes("junk"), head}));
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(PendingNow(), head.size());
  Arrive(tail);
  EXPECT_EQ(Read(), kSubmitRsp);
}

// Each call takes exactly one frame and leaves the next pending.
TEST_F(Cimd2Framing, BackToBackFramesComeOneACall) {
  Arrive(Join({kSubmitRsp, kAliveRsp, kSubmitRsp}));
  EXPECT_EQ(Read(), kSubmitRsp);
  EXPECT_EQ(Read(), kAliveRsp);
  EXPECT_EQ(Read(), kSubmitRsp);
  EXPECT_EQ(PendingNow(), 0u);
}

// Junk that opens a frame and never closes it, then a whole frame: the junk
// is dropped and the frame comes whole, whether it all arrives at once or
// byte by byte.
TEST_F(Cimd2Framing, AStrayStartIsDroppedAndTheNextFrameComesWhole) {
  // A start byte followed by bytes that cannot begin a header is dropped up to the next start
  // byte.
  const Bytes junk = ToBytes(
      "\x02"
      "zz");
  Arrive(Join({junk, kAliveRsp}));
  EXPECT_EQ(Read(), kAliveRsp);
  // Msg keeps the frame it returned, so it can be classified right after Read.
  EXPECT_EQ(Msg.GetMessageType(), mtAliveRsp);
  EXPECT_EQ(PendingNow(), 0u);

  // Sent byte by byte. Each round waits up to 2 s for new bytes and tries one read. A failed wait,
  // on time-out or on a closed socket, ends the loop, and the check then fails.
  Centre.Trickle(Join({junk, kSubmitRsp}), std::chrono::milliseconds(0));
  std::optional<Bytes> frame;
  for (int i = 0; i < 200 && !frame && Client.WaitForData(2000); ++i) frame = Read();
  EXPECT_EQ(frame, kSubmitRsp);
  EXPECT_EQ(PendingNow(), 0u);
}

// The scan of received bytes, without a socket.
TEST(Cimd2FrameScan, FindsTheFrameAndWhatToDrop) {
  const Bytes alive = kAliveRsp;
  // Skip is the number of leading bytes to drop, and Length the length of the frame behind them.
  // Neither set means wait for more bytes. A start with no ETX within 1024 bytes loses just its
  // start byte; 1023 bytes still wait, and an ETX at byte 1024 completes the largest frame.
  ExpectScans(TbcSMSCMessageCIMD2(),
              {
                  {"nothing", {}, {}},
                  {"a whole frame", alive, {.Length = alive.size()}},
                  {"junk before it", Join({ToBytes("\r\n"), alive}), {.Skip = 2, .Length = alive.size()}},
                  {"junk only", ToBytes("junk"), {.Skip = 4}},
                  {"a frame's start",
                   ToBytes("ab\x02"
                           "90:0"),
                   {.Skip = 2}},
                  {"a stray start",
                   Join({ToBytes("\x02"
                                 "zz"),
                         alive}),
                   {.Skip = 3, .Length = alive.size()}},
                  {"two stray starts",
                   Join({ToBytes("\x02\x02"
                                 "z"),
                         alive}),
                   {.Skip = 3, .Length = alive.size()}},
                  {"a stray start, then part of a frame",
                   ToBytes("\x02"
                           "zz\x02"
                           "90"),
                   {.Skip = 3}},
                  {"no end within 1024 bytes", Join({ToBytes("\x02"), Bytes(1023, 'a')}), {.Skip = 1}},
                  {"1023 bytes of a frame", Join({ToBytes("\x02"), Bytes(1022, 'a')}), {}},
                  {"the largest frame", Join({ToBytes("\x02"), Bytes(1022, 'a'), ToBytes("\x03")}), {.Length = 1024}},
              });
}

// A frame of 1024 bytes is taken; a longer one is dropped, and the frame
// after it still arrives.
TEST_F(Cimd2Framing, FramesBeyondTheLargestAreDroppedAndReadingGoesOn) {
  // Builds a delivery of exactly Size bytes by padding 033 with 'a' beyond the size of the same
  // frame with an empty text. Size must be at least that size.
  auto deliverOf = [](size_t Size) {
    const Bytes empty = Cimd2Frame(20, 1, {{33, ""}});
    return Cimd2Frame(20, 1, {{33, std::string(Size - empty.size(), 'a')}});
  };
  // 1024 bytes are taken whole. 1025 bytes have no end within the first 1024, so the frame is
  // dropped, which can take several calls; hence Read(5) for the alive response behind it.
  const Bytes largest = deliverOf(1024), over = deliverOf(1025);
  ASSERT_EQ(largest.size(), 1024u);
  Arrive(largest);
  EXPECT_EQ(Read(), largest);
  Arrive(Join({over, kAliveRsp}));
  EXPECT_EQ(Read(5), kAliveRsp);
  EXPECT_EQ(PendingNow(), 0u);
}

// ---------------------------------------------------------------------------
// Decoders

TEST(Cimd2Decoding, TimeStamps) {
  // Two digits each for year, month, day, hour, minute and second; year 04 reads as 2004 and 99 as
  // 2099. "0406" gives 0 because the missing day counts 0, and day 0 is invalid.
  struct Case {
    std::string Text;
    TDateTime Value;
  };
  const Case cases[] = {
      {"040622123015", At(2004, 6, 22, 12, 30, 15)},
      {"991231235959", At(2099, 12, 31, 23, 59, 59)},
      {"04062212301599", At(2004, 6, 22, 12, 30, 15)},  // beyond the twelfth: ignored
      {"0406221230", At(2004, 6, 22, 12, 30, 0)},       // a missing pair counts 0
      {"04062212xx15", At(2004, 6, 22, 12, 0, 15)},     // so does one that is no number
      {"0406221230 1", At(2004, 6, 22, 12, 30, 0)},
      {"04062212305", At(2004, 6, 22, 12, 30, 0)},  // and one cut short
      {"041322123015", 0},                          // month 13
      {"040600123015", 0},                          // day 0
      {"040622243015", 0},                          // hour 24
      {"0406", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeStrToDateTime(c.Text), c.Value) << c.Text;
}

TEST(Cimd2Decoding, DeliveredMessages) {
  struct Case {
    const char* Name;
    Cimd2Params Params;
    Delivered Expected;
  };
  const TDateTime stamp = At(2004, 6, 22, 12, 30, 15);
  // 034 alone gives 8-bit hexadecimal text, kept as hex. With data coding 8 the hex becomes UTF-16
  // text. 033 under data coding 4 stays as written, and a reserved coding falls back to 7-bit. For
  // every parameter the last occurrence wins.
  const Case cases[] = {
      {"7-bit text",
       {{21, "123"}, {23, "456"}, {33, "hello"}, {60, "040622123015"}},
       {"123", "456", u"hello", et7BitText, "", stamp}},
      {"UCS2 by the data coding", {{34, "20ac"}, {30, "8"}}, {"", "", u"\u20AC", etUCS2Text, "", 0}},
      {"8-bit data", {{34, "0A0B"}, {32, "050003010201"}}, {"", "", u"0A0B", et8BitHexadecimal, "050003010201", 0}},
      {"text under an 8-bit data coding", {{33, "abc"}, {30, "4"}}, {"", "", u"abc", et8BitHexadecimal, "", 0}},
      {"reserved alphabet", {{33, "abc"}, {30, "12"}}, {"", "", u"abc", et7BitText, "", 0}},
      {"reserved alphabet without text", {{30, "12"}}, {"", "", u"", et7BitText, "", 0}},
      {"data coding that is no number", {{34, "0041"}, {30, "x"}}, {"", "", u"0041", et8BitHexadecimal, "", 0}},
      {"the last data coding counts",
       {{34, "0041"}, {30, "8"}, {30, "x"}},
       {"", "", u"0041", et8BitHexadecimal, "", 0}},
      {"ANSI text", {{33, "\xE9\x80"}}, {"", "", u"\u00E9\u20AC", et7BitText, "", 0}},
      {"text in CIMD2 combinations", {{33, "_Oa_a\"_XX("}}, {"", "", u"@\u00E4{", et7BitText, "", 0}},
      {"combinations stay as written in 8-bit data",
       {{33, "_Oa"}, {30, "4"}},
       {"", "", u"_Oa", et8BitHexadecimal, "", 0}},
      {"alphanumeric originator only", {{27, "Shop"}, {33, "x"}}, {"", "", u"x", et7BitText, "", 0}},
      {"the last occurrence counts",
       {{21, "1"}, {21, "2"}, {33, "a"}, {34, "41"}},
       {"2", "", u"41", et8BitHexadecimal, "", 0}},
      {"invalid time stamp", {{60, "041322123015"}}, {"", "", u"", et7BitText, "", 0}},
  };
  for (const auto& c : cases) {
    // Every field starts non-empty, so each case shows what the decoder overwrites. Text,
    // encoding, header and stamp are always written; addresses only when their parameter is
    // present.
    Delivered d{"kept", "kept", u"old", etUCS2Text, "old", 1};
    Received(Cimd2Frame(20, 7, c.Params))
        .DecodeReceiveMsg(d.Destination, d.Originator, d.Text, d.Encoding, d.UserDataHeader, d.TimeStamp);
    Delivered expected = c.Expected;
    // Addresses keep what was passed in until a parameter sets them.
    if (expected.Destination.empty()) expected.Destination = "kept";
    if (expected.Originator.empty()) expected.Originator = "kept";
    EXPECT_EQ(d, expected) << c.Name;
  }
}

TEST(Cimd2Decoding, StatusReports) {
  struct Case {
    const char* Name;
    Cimd2Params Params;
    TDateTime MessageTimeStamp;
    std::string Destination;
    uint8_t Status;
    int32_t Reason;
    TDateTime TimeStamp;
  };
  // Status 061 is stored in a byte: 300 wraps to 44 (300 − 256), a non-number gives 255 and a
  // missing one gives 0. A missing or non-numeric error code 062 gives -1, and invalid stamps give
  // 0.
  const Case cases[] = {
      {"everything",
       {{21, "123"}, {23, "456"}, {60, "040622123015"}, {61, "4"}, {62, "5"}, {63, "040623000001"}},
       At(2004, 6, 22, 12, 30, 15),
       "123",
       4,
       5,
       At(2004, 6, 23, 0, 0, 1)},
      {"no error code", {{21, "123"}, {61, "4"}}, 0, "123", 4, -1, 0},
      {"status that is no number", {{61, "x"}, {62, "x"}}, 0, "", 255, -1, 0},
      {"status beyond a byte", {{61, "300"}}, 0, "", 44, -1, 0},
      {"nothing", {}, 0, "", 0, -1, 0},
      {"invalid time stamps", {{60, "000000000000"}, {63, ""}}, 0, "", 0, -1, 0},
  };
  for (const auto& c : cases) {
    // Outputs start at 9, so each case shows that every output is written even when its parameter
    // is missing.
    TDateTime messageStamp = 9, stamp = 9;
    std::string destination;
    uint8_t status = 9;
    int32_t reason = 9;
    Received(Cimd2Frame(23, 1, c.Params)).DecodeStatusReportMsg(messageStamp, destination, status, reason, stamp);
    EXPECT_EQ(messageStamp, c.MessageTimeStamp) << c.Name;
    EXPECT_EQ(destination, c.Destination) << c.Name;
    EXPECT_EQ(status, c.Status) << c.Name;
    EXPECT_EQ(reason, c.Reason) << c.Name;
    EXPECT_EQ(stamp, c.TimeStamp) << c.Name;
  }
}

TEST(Cimd2Decoding, Responses) {
  struct Case {
    const char* Name;
    int OpCode;
    Cimd2Params Params;
    int32_t Result;
  };
  // 0 means accepted. A 900 code that is empty, is not a number or exceeds 32 bits gives
  // rcNegativeAck. The alive decoder ignores 900.
  const Case cases[] = {
      {"login accepted", 51, {}, 0},
      {"login refused", 51, {{900, "100"}}, 100},
      {"login refused without a code", 51, {{900, ""}}, rcNegativeAck},
      {"login refused with no number", 51, {{900, "E1"}}, rcNegativeAck},
      {"login refused beyond 32 bits", 51, {{900, "99999999999"}}, rcNegativeAck},
      {"the last error code counts", 51, {{900, "1"}, {900, "2"}}, 2},
      {"submit accepted", 53, {{60, "040622123015"}}, 0},
      {"submit refused", 53, {{900, "100"}, {901, "text"}}, 100},
      {"submit refused without a code", 53, {{900, ""}}, rcNegativeAck},
      {"alive", 90, {{900, "5"}}, 0},
  };
  for (const auto& c : cases) {
    auto msg = Received(Cimd2Frame(c.OpCode, 1, c.Params));
    // 77 must be replaced in every case, acceptance included, which writes 0.
    msg.ResultCode = 77;
    switch (c.OpCode) {
      case 51:
        msg.DecodeLoginRspMsg();
        break;
      case 53:
        msg.DecodeSubmitRspMsg();
        break;
      default:
        msg.DecodeAliveRspMsg();
        break;
    }
    EXPECT_EQ(msg.ResultCode, c.Result) << c.Name;
  }
}

// The submit response's time stamp stays until a later one carries 060.
TEST(Cimd2Decoding, SubmitResponseTimeStampIsKept) {
  TbcSMSCMessageCIMD2 msg;
  msg.Data = Cimd2Frame(53, 1, {{60, "040622123015"}});
  msg.DecodeSubmitRspMsg();
  EXPECT_EQ(msg.TimeStamp, At(2004, 6, 22, 12, 30, 15));
  // A refusal without 060 leaves the earlier stamp in place.
  msg.Data = Cimd2Frame(53, 3, {{900, "100"}});
  msg.DecodeSubmitRspMsg();
  EXPECT_EQ(msg.ResultCode, 100);
  EXPECT_EQ(msg.TimeStamp, At(2004, 6, 22, 12, 30, 15));
  msg.Data = Cimd2Frame(51, 5, {{60, "050101000000"}});
  msg.DecodeLoginRspMsg();  // only submit responses carry it
  EXPECT_EQ(msg.TimeStamp, At(2004, 6, 22, 12, 30, 15));
  // "05" is too short to be a valid stamp, so it reads as 0 and replaces the kept one.
  msg.Data = Cimd2Frame(53, 7, {{60, "05"}});
  msg.DecodeSubmitRspMsg();
  EXPECT_EQ(msg.TimeStamp, 0);
}

// Decoders never read outside the frame, whatever it holds.
TEST(Cimd2Decoding, TruncatedFramesAreReadWithinTheirBytes) {
  const Bytes full = Cimd2Frame(20, 1, {{21, "123"}, {23, "456"}, {30, "8"}, {34, "20AC"}, {60, "040622123015"}});
  // Every prefix, from no bytes to the whole frame, goes through each decoder. Only reaching the
  // end without failing is checked.
  for (size_t size = 0; size <= full.size(); ++size) {
    TbcSMSCMessageCIMD2 msg;
    msg.Data.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    std::string destination, originator, header;
    std::u16string text;
    TbcEncodingType encoding;
    TDateTime stamp;
    msg.DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
    uint8_t status;
    int32_t reason;
    // stamp serves as both outputs; only that the call completes matters here.
    msg.DecodeStatusReportMsg(stamp, destination, status, reason, stamp);
    msg.DecodeSubmitRspMsg();
    msg.DecodeLoginRspMsg();
    (void)msg.GetMessageType();
  }
}

// Decoders write into strings the caller keeps: what they held before must
// not show through a shorter value.
TEST(Cimd2Decoding, OutParametersThatHoldLongerValuesAreOverwritten) {
  const TDateTime stamp = At(2004, 6, 22, 12, 30, 15);
  const struct {
    Cimd2Params Params;
    Delivered Expected;
  } frames[] = {
      {{{21, "12345678901234567890"},
        {23, "+358401234567"},
        {32, "050003010201"},
        {30, "8"},
        {34, "00480065006C006C006F00200077006F0072006C0064"},
        {60, "040622123015"}},
       {"12345678901234567890", "+358401234567", u"Hello world", etUCS2Text, "050003010201", stamp}},
      {{{21, "1"}, {23, "2"}, {33, "_XX(_--"}}, {"1", "2", u"{_", et7BitText, "", 0}},
      {{{21, "12"}, {23, ""}, {34, "0A"}}, {"12", "", u"0A", et8BitHexadecimal, "", 0}},
      {{{21, ""}, {23, ""}, {33, ""}}, {"", "", u"", et7BitText, "", 0}},
  };
  // d is reused across frames, so each decode must replace the longer values that the previous
  // frame left.
  Delivered d{};
  for (const auto& f : frames) {
    Received(Cimd2Frame(20, 7, f.Params))
        .DecodeReceiveMsg(d.Destination, d.Originator, d.Text, d.Encoding, d.UserDataHeader, d.TimeStamp);
    EXPECT_EQ(d, f.Expected) << f.Expected.Destination;
  }
  // Longer than the "123" that must replace it.
  std::string destination = "a destination longer than any";
  uint8_t status;
  int32_t reason;
  TDateTime messageStamp, dischargeStamp;
  Received(Cimd2Frame(23, 1, {{21, "123"}}))
      .DecodeStatusReportMsg(messageStamp, destination, status, reason, dischargeStamp);
  EXPECT_EQ(destination, "123");
}

// 7-bit text whose last combination the end of the frame cuts short: read as
// written, within the frame, whether the frame ends properly behind the text
// or its bytes stop right after it.
TEST(Cimd2Decoding, CombinationsCutByTheEndOfTheFrame) {
  // A '_' with fewer than two bytes behind it, or an escape _XX without a complete code after it,
  // stays as written. Complete combinations before it still fold, so a_XXe gives a€ and _--_XX(
  // gives _{.
  const std::pair<std::string, std::u16string> texts[] = {
      {"_", u"_"},         {"a_", u"a_"},         {"a_-", u"a_-"},
      {"_X", u"_X"},       {"_XX", u"_XX"},       {"a_XX_", u"a_XX_"},
      {"_XX_g", u"_XX_g"}, {"_XX_!", u"_XX_!"},   {"\xE9_XX", u"\u00E9_XX"},
      {"a_--", u"a_"},     {"a_XXe", u"a\u20AC"}, {"a_XX_gl", u"a^"},
      {"_--_XX(", u"_{"},
  };
  for (const auto& [written, text] : texts) {
    // The same text once as a whole frame, and once as bytes that stop right after it, with no
    // tab, checksum or ETX.
    const std::string cutFrame = std::string(1, '\x02') + "20:007\t033:" + written;
    for (const Bytes& frame : {Cimd2Frame(20, 7, {{33, written}}), Bytes(cutFrame.begin(), cutFrame.end())}) {
      Delivered d{};
      Received(frame).DecodeReceiveMsg(d.Destination, d.Originator, d.Text, d.Encoding, d.UserDataHeader, d.TimeStamp);
      EXPECT_EQ(d.Text, text) << written << (frame.back() == 0x03 ? " (whole frame)" : " (cut frame)");
    }
  }
}

// ---------------------------------------------------------------------------
// 7-bit text in the protocol's own characters

using bcTellvaneCIMD2::CIMD2TextToWide;
using bcTellvaneCIMD2::WideToCIMD2Text;

// Text and how a CIMD2 centre has it written; both directions.
struct WrittenText {
  std::u16string Text;
  std::string Written;
};

const WrittenText kWrittenTexts[] = {
    {u"a_b", "a_--b"},
    {u"price 5\u20AC [A]", "price 5_XXe _XX<A_XX>"},
    {u"a_b{c}", "a_--b_XX(c_XX)"},
    {u"[\\]^{|}~\u20AC", "_XX<_XX/_XX>_XX_gl_XX(_XX_!!_XX)_XX=_XXe"},
    {u"__", "_--_--"},
    // What stands for itself, and ANSI octets, go unchanged.
    {u"Hello, world! 0123456789 @$\"#%&'()*+,-./:;<=>?", "Hello, world! 0123456789 @$\"#%&'()*+,-./:;<=>?"},
    {u"line\r\nbreak", "line\r\nbreak"},
    {u"\u00E9t\u00E9 \u00E4", "\xE9t\xE9 \xE4"},
    {u"", ""},
};

TEST(Cimd2Text, SentAndReadAsTheCentreWritesIt) {
  for (const auto& c : kWrittenTexts) {
    EXPECT_EQ(WideToCIMD2Text(c.Text), c.Written) << c.Written;
    EXPECT_EQ(CIMD2TextToWide(c.Written), c.Text) << c.Written;
  }
}

// Wrapped in < and >, so a combination that swallows a neighbour or leaves bytes behind shows up
// in the result.
TEST(Cimd2Text, EveryCombinationReadsAsItsCharacter) {
  const std::pair<const char*, char16_t> combinations[] = {
      {"_Oa", u'@'},       {"_L-", u'\u00A3'},  {"_Y-", u'\u00A5'},  {"_e`", u'\u00E8'},  {"_e'", u'\u00E9'},
      {"_u`", u'\u00F9'},  {"_i`", u'\u00EC'},  {"_o`", u'\u00F2'},  {"_C,", u'\u00C7'},  {"_O/", u'\u00D8'},
      {"_o/", u'\u00F8'},  {"_A*", u'\u00C5'},  {"_a*", u'\u00E5'},  {"_gd", u'\u0394'},  {"_--", u'_'},
      {"_gf", u'\u03A6'},  {"_gg", u'\u0393'},  {"_gl", u'\u039B'},  {"_go", u'\u03A9'},  {"_gp", u'\u03A0'},
      {"_gi", u'\u03A8'},  {"_gs", u'\u03A3'},  {"_gt", u'\u0398'},  {"_gx", u'\u039E'},  {"_AE", u'\u00C6'},
      {"_ae", u'\u00E6'},  {"_ss", u'\u00DF'},  {"_E'", u'\u00C9'},  {"_qq", u'"'},       {"_ox", u'\u00A4'},
      {"_!!", u'\u00A1'},  {"_A\"", u'\u00C4'}, {"_O\"", u'\u00D6'}, {"_N~", u'\u00D1'},  {"_U\"", u'\u00DC'},
      {"_so", u'\u00A7'},  {"_??", u'\u00BF'},  {"_a\"", u'\u00E4'}, {"_o\"", u'\u00F6'}, {"_n~", u'\u00F1'},
      {"_u\"", u'\u00FC'}, {"_a`", u'\u00E0'},
  };
  for (const auto& [written, character] : combinations) {
    EXPECT_EQ(CIMD2TextToWide(std::string("<") + written + ">"), (std::u16string{u'<', character, u'>'})) << written;
  }
}

// Only a complete, known combination folds; anything else is kept byte for byte as written.
TEST(Cimd2Text, ReceivedTextAndWhatNoCombinationWrites) {
  const std::pair<std::string, std::u16string> read[] = {
      {"_Oa_a\"", u"@\u00E4"},
      {"_XX(", u"{"},
      {"_XX\n", u"\f"},         // form feed: escape and line feed
      {"_XX_gl_XX_!!", u"^|"},  // extension codes written as combinations
      {"_zz", u"_zz"},          // unknown combination
      {"a_", u"a_"},            // cut short at the end
      {"a_-", u"a_-"},
      {"_XX", u"_XX"},    // escape with nothing behind it
      {"_XXa", u"_XXa"},  // no extension character at that code
      {"_XX_zz", u"_XX_zz"},
      {"_XX_XX(", u"_XX{"},             // a second escape is no extension code
      {"_XX[", u"_XX["},                // "[" writes no GSM code
      {"\x80\xE9[", u"\u20AC\u00E9["},  // other octets in the ANSI code page
  };
  for (const auto& [written, text] : read) EXPECT_EQ(CIMD2TextToWide(written), text) << written;
}

// Each character written in the protocol's own form, at the start, in the
// middle and at the end of a text, twice in a row and between ANSI octets:
// sent as the centre writes it, read back, and through a whole frame.
TEST(Cimd2Text, EveryOwnFormAtEveryPlace) {
  // Each character and the form the centre writes for it.
  const std::pair<char16_t, std::string> forms[] = {
      {u'_', "_--"},  {u'[', "_XX<"},   {u'\\', "_XX/"}, {u']', "_XX>"}, {u'^', "_XX_gl"},
      {u'{', "_XX("}, {u'|', "_XX_!!"}, {u'}', "_XX)"},  {u'~', "_XX="}, {u'\u20AC', "_XXe"},
  };
  for (const auto& [character, form] : forms) {
    const std::u16string c(1, character);
    // Alone, doubled, at the start, middle and end, between ANSI octets and next to other forms. A
    // reader that consumes too many or too few bytes fails somewhere.
    const WrittenText texts[] = {
        {c, form},
        {c + c, form + form},
        {c + u"ab", form + "ab"},
        {u"a" + c + u"b", "a" + form + "b"},
        {u"ab" + c, "ab" + form},
        {u"\u00E9" + c + u"\u00E4", "\xE9" + form + "\xE4"},
        {u"{" + c + u"_", "_XX(" + form + "_--"},
    };
    for (const auto& t : texts) {
      EXPECT_EQ(WideToCIMD2Text(t.Text), t.Written) << t.Written;
      EXPECT_EQ(CIMD2TextToWide(t.Written), t.Text) << t.Written;
      TbcSMSCMessageCIMD2 msg;
      // The submission is decoded as if delivered, so the text must survive the 033 parameter
      // unchanged.
      msg.EncodeSubmitMsg("123", "456", t.Text, et7BitText, "", {});
      Delivered d{};
      msg.DecodeReceiveMsg(d.Destination, d.Originator, d.Text, d.Encoding, d.UserDataHeader, d.TimeStamp);
      EXPECT_EQ(d.Text, t.Text) << t.Written << " (through a frame)";
    }
  }
}

// Combinations fold up as the text is read; what follows them still reads
// as written.
TEST(Cimd2Text, WhatFollowsACombinationReadsAsWritten) {
  // Of repeated escapes, only the one followed by a code folds; the earlier ones stay as text.
  const std::pair<std::string, std::u16string> read[] = {
      {"_XX\xA1", u"|"},  // the octet of the default character, as the code page reads it
      {"_--_--_XX(_--", u"__{_"}, {"\xE9_XXe\x80", u"\u00E9\u20AC\u20AC"},
      {"_XX_XX_XX(", u"_XX_XX{"}, {"_Oa\xE9_gl\x80x", u"@\u00E9\u039B\u20ACx"},
  };
  for (const auto& [written, text] : read) EXPECT_EQ(CIMD2TextToWide(written), text) << written;
}

// A character that stands for itself in a form ("{" is "_XX(") is written
// and read through the code page in force, also one chosen after the first
// text was sent.
TEST(Cimd2Text, FormsFollowTheCodePageInForce) {
  EXPECT_EQ(WideToCIMD2Text(u"{"), "_XX(");
  // With ( and [ swapped, { is written _XX[ and ( is written [: each form uses the octet that the
  // code page in force gives its character.
  TbcCodePageTable swapped = Windows1252CodePage();
  std::swap(swapped['('], swapped['[']);
  SetAnsiCodePage(swapped);
  const std::string written = WideToCIMD2Text(u"{(");
  const std::u16string read = CIMD2TextToWide("_XX[[");
  // Both results are captured before the page is restored, so the last check sees the default page
  // again.
  ResetAnsiCodePage();
  EXPECT_EQ(written, "_XX[[");
  EXPECT_EQ(read, u"{(");
  EXPECT_EQ(WideToCIMD2Text(u"{"), "_XX(");
}

// ---------------------------------------------------------------------------
// Argument checks

TEST(Cimd2Arguments, ParametersAndTexts) {
  using bcTellvaneCIMD2::FitsParameter;
  using bcTellvaneCIMD2::FitsText;
  struct Case {
    std::string Value;
    bool Parameter, Text;
  };
  // Parameters refuse tab, STX, ETX, NUL, DEL, a CR LF line break and anything over 20 bytes.
  // Texts accept the line break but refuse the rest. ANSI octets above 127 pass both checks.
  const Case cases[] = {
      {"", true, true},
      {"+358 40:12", true, true},
      {"\xE9\x80", true, true},
      {"a\tb", false, false},
      {std::string("a\x02"
                   "b"),
       false, false},
      {std::string("a\x03"
                   "b"),
       false, false},
      {std::string("a\0b", 3), false, false},
      {"a\x7F", false, false},
      {"line\r\nbreak", false, true},
      {std::string(20, '1'), true, true},
      {std::string(21, '1'), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitsParameter(c.Value, 20), c.Parameter) << c.Value;
    EXPECT_EQ(FitsText(c.Value, 20), c.Text) << c.Value;
  }
}

}  // namespace
