// The message buffer: append and read operations, framing, copies.
#include <gtest/gtest.h>

#include "TestProtocol.h"
#include "TestValues.h"

namespace {

// Each multi-byte value is stored lowest byte first. 0x1234 becomes 34 12, and 0x89ABCDEF becomes
// EF CD AB 89. Each read moves pos on by its width: 2 after the word, then 6 after the long word.
TEST(MessageBuffer, WordsAreLittleEndianAndAdvanceThePosition) {
  TbcSMSCMessage m;
  m.AddWord(0x1234);
  m.AddLongWord(0x89ABCDEF);
  EXPECT_EQ(m.Data, (Bytes{0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}));
  int pos = 0;
  EXPECT_EQ(m.GetWord(pos), 0x1234);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(m.GetLongWord(pos), 0x89ABCDEFu);
  EXPECT_EQ(pos, 6);
}

// Nothing stops at a zero byte. The chunk's three bytes go in with their NUL, and a three-byte
// std::string holding "x\0y" appends all three. An empty string appends nothing at all.
TEST(MessageBuffer, AppendsExactlyTheBytesNamed) {
  TbcSMSCMessage m;
  m.AddString("");
  EXPECT_TRUE(m.Data.empty());
  const char chunk[] = {'a', '\0', 'b'};
  m.AddChunk(chunk, 3);
  m.AddChar('c');
  m.AddByte(0xFF);
  m.AddString(std::string("x\0y", 3));
  m.AddByteDynArray({1, 2});
  EXPECT_EQ(m.Data, (Bytes{'a', 0, 'b', 'c', 0xFF, 'x', 0, 'y', 1, 2}));
}

// A length of 0 gives an empty string and leaves pos where it was. The later reads pass the
// embedded NUL through and end at pos 6, the buffer's size.
TEST(MessageBuffer, ReadsTakeBytesAsTheyAre) {
  TbcSMSCMessage m;
  m.Data = {'A', 0, 'B', 7, 8, 9};
  int pos = 0;
  EXPECT_EQ(m.GetString(pos, 0), "");
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(m.GetString(pos, 3), std::string("A\0B", 3));
  EXPECT_EQ(m.GetByteDynArray(pos, 2), (Bytes{7, 8}));
  char c[1];
  m.GetChunk(pos, c, 1);
  EXPECT_EQ(c[0], 9);
  EXPECT_EQ(pos, 6);
}

// With Data {1, 2, 3} and pos 2, GetLongWord finds 3 in its lowest byte and zero above it, yet pos
// still moves by 4, to 6, past the end.
TEST(MessageBuffer, ReadsPastTheEndStayInsideTheBuffer) {
  TbcSMSCMessage m;
  m.Data = {1, 2, 3};
  int pos = 2;
  EXPECT_EQ(m.GetLongWord(pos), 3u);  // the missing bytes read as zero
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(m.GetByte(pos), 0);
  pos = 1;
  // The position moves by the length asked for, not by the bytes found: 1 + 100 gives 101,
  // although only "\2\3" was there.
  EXPECT_EQ(m.GetString(pos, 100), std::string("\2\3"));
  EXPECT_EQ(pos, 101);
  pos = -5;
  // A start before the buffer yields no bytes.
  EXPECT_EQ(m.GetByteDynArray(pos, 2), Bytes{});
  pos = 0;
  // A negative length gives an empty string and leaves pos unmoved.
  EXPECT_EQ(m.GetString(pos, -1), "");
  EXPECT_EQ(pos, 0);
}

// CreateCopy builds an object of the source's own type, since the dynamic_cast succeeds, but
// carries over Data alone. ResultCode and Stamp come back as 0. The copy's Data is separate:
// changing source afterwards leaves the copy's 'h' in place.
TEST(MessageBuffer, CopyHasTheDataOnly) {
  const auto cls = MessageClassOf<TTestMessage>();
  TTestMessage source;
  source.Data = {5, 0, 4, 'h', 'i'};
  source.ResultCode = -3;
  source.Stamp = 77;
  auto copy = cls.CreateCopy(source);
  ASSERT_NE(dynamic_cast<TTestMessage*>(copy.get()), nullptr);
  EXPECT_EQ(copy->Data, source.Data);
  EXPECT_EQ(copy->ResultCode, 0);
  EXPECT_EQ(static_cast<TTestMessage&>(*copy).Stamp, 0u);
  source.Data[3] = 'X';
  EXPECT_EQ(copy->Data[3], 'h');
}

// On the base message every encoder and both of these decoders throw EAbstractError.
// DecodeSubmitRspMsg does not throw; it resets ResultCode, here from 9 to 0.
TEST(MessageBuffer, AbstractOperationsRaise) {
  TbcSMSCMessage m;
  EXPECT_THROW(m.EncodeLoginMsg(), EAbstractError);
  EXPECT_THROW(m.EncodeSubmitMsg(), EAbstractError);
  EXPECT_THROW(m.EncodeRequestDeliveryMsg(), EAbstractError);
  EXPECT_THROW(m.EncodeAliveMsg(), EAbstractError);
  EXPECT_THROW(m.EncodeResponseMsg(m), EAbstractError);
  EXPECT_THROW(m.DecodeReceiveMsg(), EAbstractError);
  EXPECT_THROW(m.DecodeStatusReportMsg(), EAbstractError);
  m.ResultCode = 9;
  m.DecodeSubmitRspMsg();
  EXPECT_EQ(m.ResultCode, 0);
}

// In these cases, empty text and text made only of digits (with or without one leading '+') count
// as not alphanumeric. A space, a letter, a second sign or '#' makes the text alphanumeric.
TEST(IsAlphaNumeric, Cases) {
  const struct {
    const char* Text;
    bool Expected;
  } cases[] = {
      {"", false},    {"+", false},  {"+31612345678", false}, {"0123456789", false}, {"123 456", true},
      {"Shop", true}, {"12a", true}, {"+-1", true},           {"#", true},
  };
  // The text is quoted in the failure message so that an empty case still shows.
  for (const auto& c : cases) EXPECT_EQ(IsAlphaNumeric(c.Text), c.Expected) << '"' << c.Text << '"';
}

// The encoding adds 0x00, 0x04 or 0x08. Direct display or any message class adds 0x10, and classes
// 1 to 3 add 1 to 3. For example 0x04 | 0x10 | 0x01 = 0x15, and 0x01 | 0x02 = 0x03 makes classes 1
// and 2 equal class 3. The other two options leave the byte at 0x00.
TEST(DataCodingByte, Cases) {
  const struct {
    TbcEncodingType Encoding;
    TbcSubmitOptionSet Options;
    uint8_t Expected;
  } cases[] = {
      {et7BitText, {}, 0x00},
      {et8BitHexadecimal, {}, 0x04},
      {etUCS2Text, {}, 0x08},
      {et7BitText, {soDirectDisplay}, 0x10},
      {et7BitText, {soMessageClass0}, 0x10},
      {et8BitHexadecimal, {soMessageClass1}, 0x15},
      {etUCS2Text, {soMessageClass2, soDirectDisplay}, 0x1A},
      {et7BitText, {soMessageClass3}, 0x13},
      {et7BitText, {soMessageClass1, soMessageClass2}, 0x13},  // contributions are ORed
      {et7BitText, {soRequestStatusReport, soValidityPeriodRelative}, 0x00},
  };
  // The option bits are printed as a number so a failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(DataCodingByte(c.Encoding, c.Options), c.Expected) << int(c.Options.Bits());
}

// The scan of a protocol whose header gives the frame's length.
TEST(FrameScan, LengthFromTheHeader) {
  // These cases show the length as the first two bytes, lowest first, and a scan needing three
  // bytes before it reports anything. 0x1000 (4096) is the largest length accepted. Both 0 and
  // 0x1001 (4097) are invalid. A length of 2, below the header's size, is taken as it stands.
  ExpectScans(TTestMessage(), {
                                  {"nothing", {}, {}},
                                  {"part of a header", {5, 0}, {}},
                                  {"a header", {5, 0, 1}, {.Length = 5}},
                                  {"a whole frame and more", {5, 0, 1, 2, 3, 4}, {.Length = 5}},
                                  {"a length below the header", {2, 0, 1}, {.Length = 2}},
                                  {"the largest", {0x00, 0x10, 1}, {.Length = 4096}},
                                  {"zero", {0, 0, 1}, {.Invalid = true}},
                                  {"beyond the largest", {0x01, 0x10, 1}, {.Invalid = true}},
                              });
}

// ReadMessage against bytes a centre sends on a real connection.
class ReadMessageTest : public ::testing::Test {
 protected:
  // The centre must have accepted the client before a test sends, or its bytes would reach no one.
  void SetUp() override {
    Client.SetRemoteHost("127.0.0.1");
    Client.SetRemotePort(std::to_string(Centre.Port()));
    ASSERT_TRUE(Client.Connect());
    ASSERT_TRUE(Centre.WaitForClient());
  }
  // Reads one frame, waiting for data as the receive thread does.
  bool Read(TTestMessage& m) {
    // ReadMessage answers false while the frame is incomplete. Each retry first waits up to 2000
    // ms for more data, and 100 tries at most bound the loop.
    for (int i = 0; i < 100; ++i) {
      if (!Client.WaitForData(2000)) return false;
      if (m.ReadMessage(Client)) return true;
    }
    return false;
  }

  FakeCentre Centre{TestFrameLength};
  TbcTcpClient Client;
};

// The two partial reads must consume nothing, because the final frame is compared whole, header
// included.
TEST_F(ReadMessageTest, IncompleteFrameConsumesNothingUntilTheRestArrives) {
  const Bytes frame = TestDelivery(mtDeliver, "hello");
  TTestMessage m;
  Centre.Send(Bytes(frame.begin(), frame.begin() + 2));  // part of the header
  ASSERT_TRUE(Client.WaitForData(2000));
  EXPECT_FALSE(m.ReadMessage(Client));
  Centre.Send(Bytes(frame.begin() + 2, frame.begin() + 5));  // header and part of the body
  ASSERT_TRUE(Client.WaitForData(2000));
  EXPECT_FALSE(m.ReadMessage(Client));
  EXPECT_FALSE(Client.WaitForData(50)) << "nothing new arrived: the wait must not return at once";
  Centre.Send(Bytes(frame.begin() + 5, frame.end()));
  ASSERT_TRUE(Read(m));
  EXPECT_EQ(m.Data, frame);
}

// Both frames arrive in one write; each read takes exactly its own length and leaves the rest for
// the next.
TEST_F(ReadMessageTest, BackToBackFramesAreTakenOneAtATime) {
  Bytes both = TestDelivery(mtDeliver, "one");
  const Bytes second = TestDelivery(mtStatusReport, "two");
  both.insert(both.end(), second.begin(), second.end());
  Centre.Send(both);
  TTestMessage m;
  ASSERT_TRUE(Read(m));
  EXPECT_EQ(m.Data, TestDelivery(mtDeliver, "one"));
  ASSERT_TRUE(Read(m));
  EXPECT_EQ(m.Data, second);
}

// A header length of 2 consumes just those two bytes, so the next frame starts right behind them.
TEST_F(ReadMessageTest, LengthBelowTheHeaderTakesThatManyBytes) {
  Bytes bytes{2, 0};  // a frame of two bytes, shorter than the header
  const Bytes next = TestDelivery(mtDeliver, "z");
  bytes.insert(bytes.end(), next.begin(), next.end());
  Centre.Send(bytes);
  TTestMessage m;
  ASSERT_TRUE(Read(m));
  EXPECT_EQ(m.Data, (Bytes{2, 0}));
  ASSERT_TRUE(Read(m));
  EXPECT_EQ(m.Data, next);
}

// The invalid header stays unread after the throw, so it is drained by hand before the next round.
TEST_F(ReadMessageTest, LengthOutOfRangeIsNoFrame) {
  for (const Bytes& header : {Bytes{0, 0, 1}, Bytes{0x01, 0x10, 1}}) {  // 0, and 4097 > the maximum
    Centre.Send(header);
    TTestMessage m;
    ASSERT_TRUE(Client.WaitForData(2000));
    EXPECT_THROW(m.ReadMessage(Client), EInvalidFrame);
    Bytes skip(3);
    ASSERT_EQ(Client.ReceiveBuf(skip.data(), 3), 3);
  }
}

// A 4000-byte body is larger than one look at the socket, so the read has to gather the frame over
// several receives.
TEST_F(ReadMessageTest, FrameLargerThanOnePeekOfTheSocket) {
  TTestMessage m;
  const std::string text(4000, 'x');
  const Bytes frame = TestDelivery(mtDeliver, text);
  Centre.Trickle(Bytes(frame.begin(), frame.begin() + 10), std::chrono::milliseconds(0));
  Centre.Send(Bytes(frame.begin() + 10, frame.end()));
  ASSERT_TRUE(Read(m));
  EXPECT_EQ(m.Data, frame);
}

}  // namespace
