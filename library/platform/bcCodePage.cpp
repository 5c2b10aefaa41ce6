/*
 * Holds one process-wide single-byte code page, which starts as Windows-1252, and converts between
 * 8-bit text and UTF-16 through it. MakeCodePage turns a 256-entry octet-to-unit table into a
 * direct reverse table for units below 0x100 and a sorted list that is searched for the rest.
 * Setting or resetting the page rebuilds activePage by assignment, and every later conversion
 * reads it directly. A unit with no octet, and each whole surrogate pair, narrows to '?'.
 */
#include "bcCodePage.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

constexpr TbcCodePageTable MakeWindows1252() {
  TbcCodePageTable table{};
  // Identity first, then the 32 entries from 0x80 to 0x9F are overwritten.
  for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(b);
  constexpr char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (int i = 0; i < 32; ++i) table[0x80 + i] = high[i];
  return table;
}

constexpr TbcCodePageTable kWindows1252 = MakeWindows1252();

// The active code page in both directions. Code units below 0x100 (nearly
// every text) convert through a table; the few above it through a search of
// the entries sorted by code Unit (then octet).
struct TCodePage {
  TbcCodePageTable ToWide;
  std::array<int16_t, 256> LowToAnsi;  // octet of code Unit u < 0x100, -1 when none
  // All 256 (unit, octet) pairs, including units below 0x100 and duplicates.
  std::array<std::pair<char16_t, uint8_t>, 256> ToAnsiSorted;
};

constexpr TCodePage MakeCodePage(const TbcCodePageTable& Table) {
  TCodePage page{Table, {}, {}};
  page.LowToAnsi.fill(-1);
  for (int b = 255; b >= 0; --b) {  // the lowest octet of a shared code Unit wins
    page.ToAnsiSorted[b] = {Table[b], static_cast<uint8_t>(b)};
    if (Table[b] < 0x100) page.LowToAnsi[Table[b]] = static_cast<int16_t>(b);
  }
  // Sorting the pairs orders duplicates of a unit by octet, so lower_bound in ToAnsi finds the
  // lowest octet too, as LowToAnsi does.
  std::sort(page.ToAnsiSorted.begin(), page.ToAnsiSorted.end());
  return page;
}

// Constant-initialised, so conversions work during other units' start-up too.
constinit TCodePage activePage = MakeCodePage(kWindows1252);

constexpr char kNoMatch = '?';

char ToAnsi(char16_t Unit) {
  if (Unit < 0x100) {
    const int16_t octet = activePage.LowToAnsi[Unit];
    return octet < 0 ? kNoMatch : static_cast<char>(octet);
  }
  const auto& entries = activePage.ToAnsiSorted;
  auto it = std::lower_bound(entries.begin(), entries.end(), Unit,
                             [](const auto& Entry, char16_t Key) { return Entry.first < Key; });
  if (it == entries.end() || it->first != Unit) return kNoMatch;
  return static_cast<char>(it->second);
}

bool IsHighSurrogate(char16_t Unit) { return Unit >= 0xD800 && Unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t Unit) { return Unit >= 0xDC00 && Unit <= 0xDFFF; }

}  // namespace

const TbcCodePageTable& Windows1252CodePage() { return kWindows1252; }

void SetAnsiCodePage(const TbcCodePageTable& Table) { activePage = MakeCodePage(Table); }

void ResetAnsiCodePage() { activePage = MakeCodePage(kWindows1252); }

const TbcCodePageTable& AnsiCodePage() { return activePage.ToWide; }

size_t AnsiLength(std::u16string_view Text) {
  size_t pairs = 0;
  // A high surrogate followed by a low one counts as a single character, as in WideToAnsi, and a
  // lone surrogate counts alone. Example: u"a" plus one pair is 3 units and 1 pair, so the length
  // is 2.
  for (size_t i = 0; i + 1 < Text.size(); ++i)
    if (IsHighSurrogate(Text[i]) && IsLowSurrogate(Text[i + 1])) {
      ++pairs;
      ++i;
    }
  return Text.size() - pairs;
}

// Out needs room for Text.size() characters, the most this writes; returns the count written.
size_t WideToAnsi(std::u16string_view Text, char* Out) {
  size_t n = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (IsHighSurrogate(Text[i]) && i + 1 < Text.size() && IsLowSurrogate(Text[i + 1])) {
      Out[n++] = kNoMatch;
      ++i;
    } else {
      Out[n++] = ToAnsi(Text[i]);
    }
  }
  return n;
}

std::string WideToAnsi(std::u16string_view Text) {
  std::string result(Text.size(), '\0');
  result.resize(WideToAnsi(Text, result.data()));
  return result;
}

void AnsiToWide(std::string_view Text, char16_t* Out) {
  // One unit per octet; the uint8_t cast keeps a signed char from indexing below the table.
  for (size_t i = 0; i < Text.size(); ++i) Out[i] = activePage.ToWide[static_cast<uint8_t>(Text[i])];
}

void AnsiToWide(std::string_view Text, std::u16string& Wide) {
  Wide.resize(Text.size());
  AnsiToWide(Text, Wide.data());
}

std::u16string AnsiToWide(std::string_view Text) {
  std::u16string result;
  AnsiToWide(Text, result);
  return result;
}
