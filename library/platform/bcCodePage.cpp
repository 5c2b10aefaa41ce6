#include "bcCodePage.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

constexpr TbcCodePageTable MakeWindows1252()
{
    TbcCodePageTable table{};
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<char16_t>(b);
    constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        table[0x80 + i] = high[i];
    return table;
}

constexpr TbcCodePageTable kWindows1252 = MakeWindows1252();

// The active code page in both directions. Code units below 0x100 (nearly
// every text) convert through a table; the few above it through a search of
// the entries sorted by code unit (then octet).
struct CodePage {
    TbcCodePageTable toWide;
    std::array<int16_t, 256> lowToAnsi; // octet of code unit u < 0x100, -1 when none
    std::array<std::pair<char16_t, uint8_t>, 256> toAnsi;
};

constexpr CodePage MakeCodePage(const TbcCodePageTable& table)
{
    CodePage page{table, {}, {}};
    page.lowToAnsi.fill(-1);
    for (int b = 255; b >= 0; --b) { // the lowest octet of a shared code unit wins
        page.toAnsi[b] = {table[b], static_cast<uint8_t>(b)};
        if (table[b] < 0x100)
            page.lowToAnsi[table[b]] = static_cast<int16_t>(b);
    }
    std::sort(page.toAnsi.begin(), page.toAnsi.end());
    return page;
}

// Constant-initialised, so conversions work during other units' start-up too.
constinit CodePage g_codePage = MakeCodePage(kWindows1252);

constexpr char kNoMatch = '?';

char ToAnsi(char16_t unit)
{
    if (unit < 0x100) {
        const int16_t octet = g_codePage.lowToAnsi[unit];
        return octet < 0 ? kNoMatch : static_cast<char>(octet);
    }
    const auto& entries = g_codePage.toAnsi;
    auto it = std::lower_bound(entries.begin(), entries.end(), unit,
                               [](const auto& entry, char16_t u) { return entry.first < u; });
    if (it == entries.end() || it->first != unit)
        return kNoMatch;
    return static_cast<char>(it->second);
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

const TbcCodePageTable& Windows1252CodePage() { return kWindows1252; }

void SetAnsiCodePage(const TbcCodePageTable& table) { g_codePage = MakeCodePage(table); }

void ResetAnsiCodePage() { g_codePage = MakeCodePage(kWindows1252); }

size_t AnsiLength(std::u16string_view text)
{
    size_t pairs = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1])) {
            ++pairs;
            ++i;
        }
    return text.size() - pairs;
}

size_t WideToAnsi(std::u16string_view text, char* out)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            out[n++] = kNoMatch;
            ++i;
        } else {
            out[n++] = ToAnsi(text[i]);
        }
    }
    return n;
}

std::string WideToAnsi(std::u16string_view text)
{
    std::string result(text.size(), '\0');
    result.resize(WideToAnsi(text, result.data()));
    return result;
}

void AnsiToWide(std::string_view text, char16_t* out)
{
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = g_codePage.toWide[static_cast<uint8_t>(text[i])];
}

std::u16string AnsiToWide(std::string_view text)
{
    std::u16string result(text.size(), u'\0');
    AnsiToWide(text, result.data());
    return result;
}
