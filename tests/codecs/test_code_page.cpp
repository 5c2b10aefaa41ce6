// The ANSI code page conversion between wide and 8-bit strings.
#include "bcCodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePage, Windows1252BothWays) {
  struct Case {
    char octet;
    char16_t unit;
  };
  const Case cases[] = {
      {'A', u'A'},         {'\0', u'\0'},       {'\x7F', u'\x7F'},   {'\x80', u'\u20AC'}, {'\x8A', u'\u0160'},
      {'\x99', u'\u2122'}, {'\x9F', u'\u0178'}, {'\xA0', u'\u00A0'}, {'\xE9', u'\u00E9'}, {'\xFF', u'\u00FF'},
      {'\x81', u'\u0081'}, {'\x8D', u'\u008D'}, {'\x8F', u'\u008F'}, {'\x90', u'\u0090'}, {'\x9D', u'\u009D'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(c.octet)));
    EXPECT_EQ(AnsiToWide(std::string(1, c.octet)), std::u16string(1, c.unit));
    EXPECT_EQ(WideToAnsi(std::u16string(1, c.unit)), std::string(1, c.octet));
  }
}

TEST(CodePage, EveryOctetRoundTrips) {
  std::string all;
  for (int value = 0; value < 256; ++value) all += static_cast<char>(value);
  const std::u16string wide = AnsiToWide(all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(WideToAnsi(wide), all);
}

TEST(CodePage, UnmatchedCharactersBecomeQuestionMarks) {
  struct Case {
    std::u16string text;
    std::string ansi;
  };
  const Case cases[] = {
      {u"\u0100", "?"},          // no Windows-1252 octet
      {u"\u0080", "?"},          // 0x80 is the euro sign, not U+0080
      {u"a\U0001F600b", "a?b"},  // one "?" for the whole pair
      {u"\xD800", "?"},          // a lone surrogate
      {u"\xDC00x", "?x"},       {u"\U0001F600\U0001F600", "??"}, {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WideToAnsi(c.text), c.ansi) << c.ansi;
}

TEST(CodePage, AnApplicationMayChooseAnotherCodePage) {
  TbcCodePageTable cyrillic = Windows1252CodePage();
  for (int i = 0; i < 32; ++i) cyrillic[0xC0 + i] = static_cast<char16_t>(0x0410 + i);  // capital A to capital YA
  cyrillic[0xA0] = u'\u0410';  // a duplicate: the lower octet wins
  cyrillic[0xBF] = u'A';       // the same below U+0100

  SetAnsiCodePage(cyrillic);
  EXPECT_EQ(AnsiToWide("\xC0\xDF"), u"\u0410\u042F");
  EXPECT_EQ(WideToAnsi(u"\u0411\u042F"), "\xC1\xDF");
  EXPECT_EQ(WideToAnsi(u"\u0410"), "\xA0");
  EXPECT_EQ(WideToAnsi(u"A"), "A");
  EXPECT_EQ(AnsiToWide("\xBF"), u"A");
  EXPECT_EQ(WideToAnsi(u"\u00C0"), "?");  // no longer held

  ResetAnsiCodePage();
  EXPECT_EQ(AnsiToWide("\xC0"), u"\u00C0");
  EXPECT_EQ(WideToAnsi(u"\u0410"), "?");
}

}  // namespace
