// Hexadecimal, UCS2 and user-data conversions.
#include "buSMSCExtractSM.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// All 256 octet values in ascending order, with the embedded zero kept, since the string is built
// with +=.
std::string AllOctets() {
  std::string text;
  for (int value = 0; value < 256; ++value) text += static_cast<char>(value);
  return text;
}

TEST(HexText, WritesTwoUpperCaseDigitsPerOctet) {
  EXPECT_EQ(StrToHexStr("AZ"), "415A");
  EXPECT_EQ(StrToHexStr(std::string("\0\xFF", 2)), "00FF");
  EXPECT_EQ(StrToHexStr(""), "");
  EXPECT_EQ(BinToHexStr({0xAB, 0x0C}), "AB0C");
  EXPECT_EQ(BinToHexStr({}), "");
}

// Each pair of digits is read case-insensitively. A pair that is not valid hex yields octet 0, and
// a trailing odd digit is ignored. For example, "414" gives just "A".
TEST(HexText, ReadsLeniently) {
  struct Case {
    std::string hex;
    std::string octets;
  };
  const Case cases[] = {
      {"415a", "AZ"},
      {"415A", "AZ"},
      {"414", "A"},                     // odd last digit dropped
      {"41G2", std::string("A\0", 2)},  // invalid pair reads 0
      {"G1", std::string("\0", 1)},
      {" 1", std::string("\0", 1)},
      {"+1", std::string("\0", 1)},
      {"", ""},
      {"4", ""},
      {"fFfF", "\xFF\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(HexStrToStr(c.hex), c.octets);
    EXPECT_EQ(HexStrToBin(c.hex), Bytes(c.octets.begin(), c.octets.end()));
  }
}

// The 256 octets become 512 hex digits. Lower-case input must decode the same as upper-case input.
TEST(HexText, EveryOctetRoundTripsInEitherCase) {
  const std::string octets = AllOctets();
  const std::string hex = StrToHexStr(octets);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(HexStrToStr(hex), octets);

  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(HexStrToStr(lower), octets);
  // Chains the octet-string and hex conversions so that any loss in one of the four functions
  // shows up.
  EXPECT_EQ(BinToStr(HexStrToBin(BinToHexStr(StrToBin(octets)))), octets);
}

TEST(OctetStrings, KeepEveryValueAndTheLength) {
  const std::string octets = AllOctets();
  const Bytes bytes = StrToBin(octets);
  ASSERT_EQ(bytes.size(), 256u);
  for (int value = 0; value < 256; ++value) EXPECT_EQ(bytes[value], value);
  EXPECT_EQ(BinToStr(bytes), octets);
}

// Each UTF-16 code unit becomes four hex digits, high octet first. A supplementary character stays
// as its two surrogate units.
TEST(UCS2, WritesBigEndianCodeUnits) {
  struct Case {
    std::u16string text;
    std::string hex;
  };
  const Case cases[] = {
      {u"\u20AC", "20AC"}, {u"A", "0041"}, {u"", ""}, {u"\U0001F600", "D83DDE00"},  // a surrogate pair stays two units
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(WideStringToHexStr(c.text), c.hex);
    EXPECT_EQ(WideStringToBin(c.text), HexStrToBin(c.hex));
    EXPECT_EQ(HexStrToWideString(c.hex), c.text);
  }
}

// A trailing single octet, or a trailing half-pair of hex digits, does not form a code unit and is
// discarded.
TEST(UCS2, DropsAnOddLastOctet) {
  EXPECT_EQ(HexStrToWideString("20AC00"), u"\u20AC");
  EXPECT_EQ(HexStrToWideString("20ac0"), u"\u20AC");
  EXPECT_EQ(BinToWideString({0x20, 0xAC, 0x00}), u"\u20AC");
  EXPECT_EQ(BinToWideString({0x41}), u"");
}

// Covers all 65536 code units, lone surrogates included, so no value is treated specially.
TEST(UCS2, EveryCodeUnitRoundTrips) {
  std::u16string all;
  for (int unit = 0; unit <= 0xFFFF; ++unit) all += static_cast<char16_t>(unit);
  EXPECT_EQ(BinToWideString(WideStringToBin(all)), all);
  EXPECT_EQ(HexStrToWideString(WideStringToHexStr(all)), all);
  EXPECT_EQ(WideStringToHexStr(all), BinToHexStr(WideStringToBin(all)));
}

// ---------------------------------------------------------------------------
// User data with a header.

const Bytes kConcatHeader = {0x05, 0x00, 0x03, 0x01, 0x02, 0x01};           // 6 octets: 1 fill bit
// Seven octets are exactly 56 bits, or 8 septets, so the body starts with no fill bits.
const Bytes kPortHeader = {0x06, 0x08, 0x04, 0xB0, 0x01, 0x02, 0x01};       // 7 octets: no fill bits
// Septet 7 occupies bits 49 to 55, which are the top seven bits of the last octet: 0x36 >> 1 =
// 0x1B.
const Bytes kEscapeEndHeader = {0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36};  // septet 7 is 0x1B

// a is taken by value, so the constants can be passed in and stay unchanged.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// length is what BinCompose writes back. It is a septet count for 7-bit data and an octet count
// for 8-bit data; for example, a 6-octet header with a 2-octet body gives 8.
struct ComposeCase {
  const char* name;
  Bytes header;
  Bytes body;
  bool is7Bit;
  Bytes data;
  int32_t length;
};

TEST(BinCompose, JoinsHeaderAndBody) {
  const ComposeCase cases[] = {
      {"8-bit", kConcatHeader, {0x41, 0x42}, false, Concat(kConcatHeader, {0x41, 0x42}), 8},
      {"8-bit, no header", {}, {0x01, 0x02, 0x03}, false, {0x01, 0x02, 0x03}, 3},
      {"8-bit, empty", {}, {}, false, {}, 0},
      {"7-bit, one fill bit", kConcatHeader, Text("hi"), true, Concat(kConcatHeader, {0xD0, 0x69}), 9},
      {"7-bit, no fill bits", kPortHeader, Text("hi"), true, Concat(kPortHeader, {0xE8, 0x34}), 10},
      {"7-bit, no header", {}, Text("hellohello"), true, {0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37}, 10},
      {"7-bit, header alone", kConcatHeader, {}, true, kConcatHeader, 7},
      {"7-bit, euro counts two septets", {}, {0x80}, true, {0x9B, 0x32}, 2},
      {"7-bit, empty", {}, {}, true, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An arbitrary sentinel. BinCompose must overwrite it in every case.
    int32_t length = -12345;  // the value on entry is not used
    EXPECT_EQ(BinCompose(c.header, c.body, c.is7Bit, length), c.data);
    EXPECT_EQ(length, c.length);
  }
}

// A header of n octets fills ceil(8n / 7) septets. The body starts after 7 * septets - 8n zero
// fill bits. For example, 8 octets are 64 bits, which gives 10 septets and 6 fill bits.
TEST(BinCompose, PutsTheBodyOnTheSeptetBoundaryAfterTheHeader) {
  struct Case {
    size_t headerOctets;
    int32_t headerSeptets;
    int fillBits;
  };
  const Case cases[] = {{1, 2, 6}, {2, 3, 5}, {3, 4, 4}, {4, 5, 3}, {5, 6, 2}, {6, 7, 1}, {7, 8, 0}, {8, 10, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headerOctets);
    Bytes header(c.headerOctets, 0xFF);
    // The first header octet holds the count of octets that follow it.
    header[0] = static_cast<uint8_t>(c.headerOctets - 1);
    int32_t length = 0;
    Bytes data = BinCompose(header, {}, true, length);
    EXPECT_EQ(data, header);
    EXPECT_EQ(length, c.headerSeptets);

    // "G" is 0x47: its low bits sit above the zero fill bits.
    data = BinCompose(header, Text("G"), true, length);
    EXPECT_EQ(length, c.headerSeptets + 1);
    ASSERT_GT(data.size(), c.headerOctets);
    // The uint8_t cast keeps only the low octet of the shifted character, which is all that lands
    // in the first body octet.
    EXPECT_EQ(data[c.headerOctets], static_cast<uint8_t>(0x47 << c.fillBits));
    EXPECT_EQ(data.size(), c.headerOctets + (static_cast<size_t>(c.fillBits) + 7 + 7) / 8);
  }
}

// length is a septet count that bounds 7-bit data and is passed as 0 for 8-bit data. hasHeader
// says whether the first octet starts a header.
struct SplitCase {
  const char* name;
  Bytes data;
  bool is7Bit;
  bool hasHeader;
  int32_t length;
  Bytes header;
  Bytes body;
};

// The body is cut to length septets. A header that claims more octets than the data holds takes
// all of it, leaving the body empty.
TEST(BinSplit, SeparatesHeaderAndBody) {
  const SplitCase cases[] = {
      {"7-bit, one fill bit", Concat(kConcatHeader, {0xD0, 0x69}), true, true, 9, kConcatHeader, Text("hi")},
      // One header septet equals the escape code; it must not touch the body.
      {"7-bit, no fill bits", Concat(kPortHeader, {0xE8, 0x34}), true, true, 10, kPortHeader, Text("hi")},
      // The header's last septet is the escape code: the body must still start at level 0.
      {"7-bit, header ends in an escape septet", Concat(kEscapeEndHeader, {0xE8, 0x34}), true, true, 10,
       kEscapeEndHeader, Text("hi")},
      {"7-bit, length cuts the body", Concat(kConcatHeader, {0xD0, 0x69}), true, true, 8, kConcatHeader, Text("h")},
      {"7-bit, length within the header", Concat(kConcatHeader, {0xD0, 0x69}), true, true, 5, kConcatHeader, {}},
      {"7-bit, length beyond the data", Concat(kConcatHeader, {0xD0, 0x69}), true, true, 99, kConcatHeader, Text("hi")},
      {"7-bit, no header",
       {0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37},
       true,
       false,
       10,
       {},
       Text("hellohello")},
      {"7-bit, one octet holds one septet", {0x41}, true, false, 1, {}, Text("A")},
      {"7-bit, one octet, length 0", {0x41}, true, false, 0, {}, {}},
      {"7-bit, euro", {0x9B, 0x32}, true, false, 2, {}, {0x80}},
      {"8-bit, header", Concat(kConcatHeader, {0x41, 0x42}), false, true, 0, kConcatHeader, {0x41, 0x42}},
      {"8-bit, no header", {0x05, 0x00, 0x03}, false, false, 0, {}, {0x05, 0x00, 0x03}},
      {"8-bit, header alone", {0x05, 0x00, 0x03}, false, true, 0, {0x05, 0x00, 0x03}, {}},
      {"7-bit, header claims more than there is", {0x05, 0x00, 0x03}, true, true, 9, {0x05, 0x00, 0x03}, {}},
      {"empty, 8-bit", {}, false, true, 5, {}, {}},
      {"empty, 7-bit", {}, true, false, 5, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs start non-empty, so the cases prove BinSplit replaces their contents rather
    // than appending.
    Bytes header = {0xEE};  // stale content must go
    Bytes body = {0xEE};
    BinSplit(c.data, c.is7Bit, c.hasHeader, c.length, header, body);
    EXPECT_EQ(header, c.header);
    EXPECT_EQ(body, c.body);
  }
}

// The header output is the same vector as the input, so BinSplit must read the body before
// overwriting data.
TEST(BinSplit, MayWriteIntoItsOwnInput) {
  Bytes data = Concat(kConcatHeader, {0xD0, 0x69});
  Bytes body;
  BinSplit(data, true, true, 9, data, body);
  EXPECT_EQ(data, kConcatHeader);
  EXPECT_EQ(body, Text("hi"));
}

// For header sizes 1 to 8 and every body prefix, compose then split in both 7-bit and 8-bit modes,
// and expect the original header and body back.
TEST(UserData, ComposeThenSplitGivesHeaderAndBodyBack) {
  // 7-bit bodies: characters of the default alphabet and its extension
  // (the euro sign and brackets take two septets each).
  const std::string text7 = "Hello {world} \x80 [x] 0123456789 @$_!?";
  for (size_t headerOctets = 1; headerOctets <= 8; ++headerOctets) {
    Bytes header(headerOctets);
    header[0] = static_cast<uint8_t>(headerOctets - 1);
    for (size_t i = 1; i < headerOctets; ++i)
      header[i] = static_cast<uint8_t>(0x1B + 17 * i);  // includes escape-like septets
    for (size_t bodyLength = 0; bodyLength <= text7.size(); ++bodyLength) {
      SCOPED_TRACE(testing::Message() << "header " << headerOctets << ", body " << bodyLength);
      for (bool is7Bit : {true, false}) {
        Bytes body = is7Bit ? Text(text7.substr(0, bodyLength)) : Bytes(bodyLength);
        if (!is7Bit)
          for (size_t i = 0; i < bodyLength; ++i) body[i] = static_cast<uint8_t>(255 - 7 * i);
        int32_t length = 0;
        Bytes data = BinCompose(header, body, is7Bit, length);
        Bytes splitHeader, splitBody;
        BinSplit(data, is7Bit, true, length, splitHeader, splitBody);
        EXPECT_EQ(splitHeader, header);
        EXPECT_EQ(splitBody, body);
      }
    }
  }
}

}  // namespace
