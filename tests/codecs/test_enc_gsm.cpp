// GSM default alphabet translation and septet packing, with the built-in tables.
#include "bcCodePage.h"
#include "buSMSCEncGSM.h"
#include "buSMSCExtractSM.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const char* Name(TbcGSMAlphabet alphabet) {
  switch (alphabet) {
    case gsmaDefault:
      return "gsmaDefault";
    case gsmaExtended:
      return "gsmaExtended";
    case gsmaThreeEscape:
      return "gsmaThreeEscape";
  }
  return "?";
}

constexpr TbcGSMAlphabet kAllAlphabets[] = {gsmaDefault, gsmaExtended, gsmaThreeEscape};

// The default alphabet as the GSM standard lists it, in Unicode; Greek capitals
// and the escape position are checked separately.
const std::u16string kStandardAlphabet =
    u"@£$¥èéùìòÇ\nØø\rÅå"
    u"\u0394_\u03A6\u0393\u039B\u03A9\u03A0\u03A8\u03A3\u0398\u039E\x1B\u00C6\u00E6\u00DF\u00C9"
    u" !\"#¤%&'()*+,-./0123456789:;<=>?"
    u"¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§"
    u"¿abcdefghijklmnopqrstuvwxyzäöñüà";

// Builds the expected table 0 by converting the standard alphabet through the Windows-1252 code
// page, then overwrites the positions listed in standIns. It also checks that, unless something
// replaced them, the tables in force are the built-in ones.
TEST(BuiltInTables, DefaultAlphabetMatchesTheStandardInWindows1252) {
  ASSERT_EQ(kStandardAlphabet.size(), 128u);
  const std::string octets = WideToAnsi(kStandardAlphabet);
  // Stand-ins for the characters Windows-1252 lacks.
  const std::pair<int, uint8_t> standIns[] = {{0x10, 0xC1}, {0x12, 0xD4}, {0x13, 0xC3}, {0x14, 0x5E},
                                              {0x15, 0xD9}, {0x16, 0xD0}, {0x17, 0xFF}, {0x18, 0xCA},
                                              {0x19, 0xD3}, {0x1A, 0xCE}, {0x1B, 0x20}};
  // Value-initialised, so any position the two loops below miss would stay 0 and make the
  // comparison fail.
  TbcTranslationTable expected{};
  for (int code = 0; code < 128; ++code) expected[code] = static_cast<uint8_t>(octets[code]);
  for (auto [code, octet] : standIns) expected[code] = octet;
  EXPECT_EQ(BuiltInTranslationTables()[0], expected);
  EXPECT_EQ(TranslationTables(), BuiltInTranslationTables());
}

// Table 1 is a space at all 128 codes except the ten extension codes. Table 2 is spaces
// throughout, so three-escape text has no characters of its own.
TEST(BuiltInTables, ExtensionTableHoldsTheStandardsTenCharacters) {
  const std::u16string extension = u"\f^{}\\[~]|€";
  const int codes[] = {0x0A, 0x14, 0x28, 0x29, 0x2F, 0x3C, 0x3D, 0x3E, 0x40, 0x65};
  TbcTranslationTable expected{};
  expected.fill(0x20);
  // The extension characters all exist in Windows-1252, so each one converts to exactly one octet,
  // in the same order as codes.
  const std::string octets = WideToAnsi(extension);
  for (size_t i = 0; i < std::size(codes); ++i) expected[codes[i]] = static_cast<uint8_t>(octets[i]);
  EXPECT_EQ(BuiltInTranslationTables()[1], expected);

  TbcTranslationTable spaces{};
  spaces.fill(0x20);
  EXPECT_EQ(BuiltInTranslationTables()[2], spaces);
}

// The built-in alphabet as characters: the standard's, Greek capitals
// included, whatever stand-ins the 8-bit tables hold.
TEST(BuiltInTables, CharactersOfTheCodesAreTheStandards) {
  // Checks table 0 in both directions: BuiltInGSMCharacter maps a code to its Unicode character,
  // and BuiltInGSMCode maps that character back to the same code.
  for (int code = 0; code < 128; ++code) {
    // The escape position has no character and reads as 0, so the reverse lookup is skipped for
    // it.
    const char16_t expected = code == kGSMEscape ? 0 : kStandardAlphabet[code];
    EXPECT_EQ(BuiltInGSMCharacter(0, static_cast<uint8_t>(code)), expected) << code;
    if (expected != 0) {
      EXPECT_EQ(BuiltInGSMCode(0, expected), code) << code;
    }
  }
  const std::u16string extension = u"\f^{}\\[~]|€";
  const int codes[] = {0x0A, 0x14, 0x28, 0x29, 0x2F, 0x3C, 0x3D, 0x3E, 0x40, 0x65};
  for (size_t i = 0; i < std::size(codes); ++i) {
    EXPECT_EQ(BuiltInGSMCharacter(1, static_cast<uint8_t>(codes[i])), extension[i]) << codes[i];
    EXPECT_EQ(BuiltInGSMCode(1, extension[i]), codes[i]) << codes[i];
  }
  // Unused extension codes, codes of 128 or more and every code of table 2 give character 0. A
  // character absent from a table gives code -1.
  EXPECT_EQ(BuiltInGSMCharacter(1, 0x41), 0) << "an unused extension code";
  EXPECT_EQ(BuiltInGSMCharacter(0, 128), 0);
  EXPECT_EQ(BuiltInGSMCharacter(2, 0x41), 0);
  EXPECT_EQ(BuiltInGSMCode(0, u'['), -1);
  EXPECT_EQ(BuiltInGSMCode(1, u'a'), -1);
}

// Shared by both translation directions. In the decoding test the first field holds GSM codes and
// the last holds text.
struct TranslationCase {
  std::string text;
  TbcGSMAlphabet alphabet;
  std::string codes;
};

// A character found in table 0 is written as one code. One found only in table 1 is written as
// 0x1B plus its code, but only if the alphabet allows the extension. Otherwise it becomes 0x20.
// For example, "{" under gsmaDefault gives "\x20", and under gsmaExtended gives "\x1B\x28".
TEST(ASCIIToGSMAlphabet, TranslatesByTheTablesInForce) {
  const TranslationCase cases[] = {
      {"\x80", gsmaDefault, "\x20"},
      {"\x80", gsmaExtended, "\x1B\x65"},
      {"\x80", gsmaThreeEscape, "\x1B\x65"},
      {"{", gsmaDefault, "\x20"},
      {"{", gsmaExtended, "\x1B\x28"},
      {"\xE8", gsmaExtended, "\x04"},     // e grave
      {"\xC1", gsmaExtended, "\x10"},     // A acute stands for capital delta
      {"\xE2", gsmaThreeEscape, "\x20"},  // a circumflex: in no table
      {" ", gsmaThreeEscape, "\x20"},     // never the escape position
      {"@", gsmaExtended, std::string(1, '\0')},
      {"\r\n", gsmaDefault, "\r\n"},
      {"^", gsmaDefault, "\x14"},  // table 0 holds it, so no escape
      {"^", gsmaExtended, "\x14"},
      {"^", gsmaThreeEscape, "\x14"},
      {"", gsmaExtended, ""},
  };
  for (const auto& c : cases) {
    // Hex text keeps control and high octets readable in a failure message.
    SCOPED_TRACE(testing::Message() << StrToHexStr(c.text) << " " << Name(c.alphabet));
    EXPECT_EQ(ASCIIToGSMAlphabet(c.text, c.alphabet), c.codes);
  }
}

// Plain ASCII letters sit at the same codes in table 0, so they pass through unchanged under any
// alphabet.
TEST(ASCIIToGSMAlphabet, LeavesPlainLettersAloneWithEveryAlphabet) {
  for (auto alphabet : kAllAlphabets) EXPECT_EQ(ASCIIToGSMAlphabet("hello", alphabet), "hello") << Name(alphabet);
}

// Each escape raises the table level by one. The level is capped by the alphabet, and after one
// character it falls back to 0. For example, "\x1B\x1B\x65" reads table 1 under gsmaExtended,
// giving "\x80", but reads table 2 under gsmaThreeEscape, giving a space.
TEST(GSMAlphabetToASCII, FollowsTheEscapeLevels) {
  const TranslationCase cases[] = {
      // {codes, alphabet, text}
      {"\x1B\x65", gsmaExtended, "\x80"},
      {"\x1B\x65", gsmaDefault, "e"},          // escape dropped, table 0 read
      {"\x1B\x1B\x65", gsmaExtended, "\x80"},  // two escapes count as one
      {"\x1B\x1B\x65", gsmaThreeEscape, " "},  // table 2 is all spaces
      {"\x1B\x1B\x1B\x65", gsmaThreeEscape, " "},
      {"\x1B", gsmaExtended, ""},
      {"\x1B\x28\x41", gsmaExtended, "{A"},  // the level returns to 0
      {"\x1B\x41", gsmaExtended, " "},       // extension entries without a character are spaces
      {"hello", gsmaDefault, "hello"},
      // Codes of 128 or more: a space, and any escape ends.
      {"\x80", gsmaExtended, " "},
      {"\x1B\xFF\x65", gsmaExtended, " e"},
      {"", gsmaThreeEscape, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << StrToHexStr(c.text) << " " << Name(c.alphabet));
    EXPECT_EQ(GSMAlphabetToASCII(c.text, c.alphabet), c.codes);
  }
}

// septets is the count StrToGSM writes back: the number of translated codes, with escapes
// included.
struct PackCase {
  std::string text;
  int32_t fillBits;
  Bytes packed;
  int32_t septets;
};

// Septets are packed least significant bit first, after fillBits zero bits. For example, "A"
// (0x41) with 3 fill bits is 0x41 << 3 = 0x208, which gives octets 08 02. With fill 12, clamped to
// 7, it is 0x41 << 7 = 0x2080, which gives 80 20.
TEST(StrToGSM, PacksSeptetsAfterTheFillBits) {
  const PackCase cases[] = {
      {"hellohello", 0, {0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37}, 10},
      {"ABCDEFGH", 1, {0x82, 0xC2, 0x21, 0xB1, 0x68, 0x3C, 0x22, 0x01}, 8},
      {"A", 3, {0x08, 0x02}, 1},
      {"A", 0, {0x41}, 1},
      {"A", 1, {0x82}, 1},
      {"1234567", 0, {0x31, 0xD9, 0x8C, 0x56, 0xB3, 0xDD, 0x00}, 7},
      {"\x80", 0, {0x9B, 0x32}, 2},
      {"", 0, {}, 0},
      {"", 6, {}, 0},
      {"A", -5, {0x41}, 1},        // a negative count is 0
      {"A", 12, {0x80, 0x20}, 1},  // counts above 7 are 7
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " fill " << c.fillBits);
    // Starts at -1, so a call that never writes the count fails the check below.
    int32_t septets = -1;
    EXPECT_EQ(StrToGSM(c.text, septets, c.fillBits, gsmaExtended), c.packed);
    EXPECT_EQ(septets, c.septets);
  }
}

struct UnpackCase {
  const char* name;
  Bytes packed;
  int32_t septets;
  TbcGSMAlphabet alphabet;
  std::string text;
};

// Each case also checks that GSMToStr leaves its input vector unchanged. The CR cases expect a
// final carriage-return septet to be dropped whatever the count.
TEST(GSMToStr, UnpacksAndTranslates) {
  const Bytes digits = {0x31, 0xD9, 0x8C, 0x56, 0xB3, 0xDD, 0x00};
  const Bytes digitsCR = {0x31, 0xD9, 0x8C, 0x56, 0xB3, 0xDD, 0x1A};  // eighth septet is CR
  const UnpackCase cases[] = {
      {"hellohello", {0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37}, 10, gsmaExtended, "hellohello"},
      {"count cuts the zero septet", digits, 7, gsmaExtended, "1234567"},
      {"count keeps the zero septet", digits, 8, gsmaExtended, "1234567@"},
      {"final CR dropped, count 7", digitsCR, 7, gsmaExtended, "1234567"},
      {"final CR dropped, count 3", digitsCR, 3, gsmaExtended, "1234567"},
      {"final CR dropped, count 0", digitsCR, 0, gsmaExtended, "1234567"},
      {"text's own final CR", {0x61, 0x71, 0x03}, 3, gsmaExtended, "ab"},
      {"euro", {0x9B, 0x32}, 2, gsmaExtended, "\x80"},
      {"euro without extension", {0x9B, 0x32}, 2, gsmaDefault, "e"},
      {"escape cut off by the count", {0x9B, 0x32}, 1, gsmaExtended, ""},
      {"count above the septets present", {0x41, 0x00}, 50, gsmaExtended, "A@"},
      {"count 0", {0xE8, 0x32}, 0, gsmaExtended, ""},
      {"negative count", {0xE8, 0x32}, -3, gsmaExtended, ""},
      {"single octet keeps its septet", {0x41}, 1, gsmaExtended, "A"},
      {"single octet, count 0", {0x41}, 0, gsmaExtended, ""},
      {"single octet, count above", {0x41}, 9, gsmaExtended, "A"},
      {"single octet holding CR", {0x0D}, 0, gsmaExtended, ""},
      {"empty", {}, 5, gsmaExtended, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = c.packed;
    EXPECT_EQ(GSMToStr(c.packed, c.septets, c.alphabet), c.text);
    // before is a copy taken ahead of the call, so any change GSMToStr makes to c.packed would
    // show here.
    EXPECT_EQ(c.packed, before);
  }
}

// The hex functions use the extended alphabet whatever alphabet they are passed. For example, "7B"
// is "{", which becomes codes 1B 28. Packed, that is 0x1B | 0x28 << 7 = 0x141B, which gives octets
// 1B 14.
TEST(HexForms, AlwaysUseTheExtendedAlphabet) {
  int32_t septets = 0;
  EXPECT_EQ(HexStrToGSM("7B", septets, gsmaDefault), (Bytes{0x1B, 0x14}));  // "{" is 1B 28, packed
  EXPECT_EQ(septets, 2);
  EXPECT_EQ(HexStrToGSM("", septets, gsmaExtended), Bytes{});
  EXPECT_EQ(septets, 0);

  EXPECT_EQ(GSMToHexStr({0x9B, 0x32}, 2, gsmaDefault), "80");
  EXPECT_EQ(GSMToHexStr({0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37}, 10, gsmaDefault),
            "68656C6C6F68656C6C6F");
}

// Removes the first `bits` bits of a packed bit string (least significant first).
Bytes DropLeadingBits(const Bytes& packed, int bits) {
  // Bit i of the result is bit i + bits of the input, with the least significant bit of each octet
  // counted first. The test uses this to strip fill bits so that GSMToStr reads from septet 0.
  const size_t totalBits = packed.size() * 8 - static_cast<size_t>(bits);
  Bytes shifted((totalBits + 7) / 8, 0);
  for (size_t i = 0; i < totalBits; ++i) {
    size_t from = i + static_cast<size_t>(bits);
    if (packed[from / 8] >> (from % 8) & 1) shifted[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  return shifted;
}

// Every character tables 0 and 1 hold, carriage return aside (a final one is
// dropped on purpose and is checked above).
std::string CharactersOfTheTables() {
  // A set removes duplicates, such as the many 0x20 entries of table 1, and keeps the characters
  // in ascending order.
  std::set<uint8_t> characters;
  for (int level = 0; level < 2; ++level)
    for (uint8_t ch : TranslationTables()[level])
      if (ch != '\r') characters.insert(ch);
  return std::string(characters.begin(), characters.end());
}

// For each fill from 0 to 6 and each length from 1 to 160, it packs a text, checks the septet
// count, the octet count and the zero fill bits, then unpacks and compares.
TEST(SeptetPacking, EveryCharacterSurvivesEveryFillAndLength) {
  const std::string characters = CharactersOfTheTables();
  ASSERT_GT(characters.size(), 120u);
  for (int32_t fill = 0; fill <= 6; ++fill) {
    for (size_t length = 1; length <= 160; ++length) {
      std::string text;
      for (size_t i = 0; i < length; ++i)
        text += characters[(i * 7 + length + static_cast<size_t>(fill)) % characters.size()];
      SCOPED_TRACE(testing::Message() << "fill " << fill << ", length " << length);

      int32_t septets = 0;
      const Bytes packed = StrToGSM(text, septets, fill, gsmaExtended);
      // Extension characters take two septets, so the count must equal the translated length, not
      // the text length.
      ASSERT_EQ(septets, static_cast<int32_t>(ASCIIToGSMAlphabet(text, gsmaExtended).size()));
      // The packed size is the total number of bits rounded up to whole octets. For example, fill
      // 3 with 1 septet gives (3 + 7 + 7) / 8 = 2 octets.
      ASSERT_EQ(packed.size(), (static_cast<size_t>(fill) + 7 * static_cast<size_t>(septets) + 7) / 8);
      if (fill > 0) {
        // The mask covers the low fill bits of the first octet. For example, fill 3 gives mask
        // 0x07.
        ASSERT_EQ(packed[0] & ((1 << fill) - 1), 0) << "fill bits must be zero";
      }
      ASSERT_EQ(GSMToStr(DropLeadingBits(packed, fill), septets, gsmaExtended), text);
    }
  }
  // Each character alone, so none hides behind its neighbours.
  for (char ch : characters) {
    int32_t septets = 0;
    const Bytes packed = StrToGSM(std::string(1, ch), septets, 0, gsmaExtended);
    EXPECT_EQ(GSMToStr(packed, septets, gsmaExtended), std::string(1, ch)) << StrToHexStr(std::string(1, ch));
  }
}

}  // namespace
