// Conversion between wide (UTF-16) strings and 8-bit strings through the
// process's "ANSI code page": a single-byte code page described by a table of
// 256 UTF-16 code units. Windows-1252 is in force until an application chooses
// another one; the process locale is never consulted.
#pragma once

#include "bcExport.h"

#include <array>
#include <string>
#include <string_view>

// Entry b is the UTF-16 code unit of octet b.
using TbcCodePageTable = std::array<char16_t, 256>;

// Windows-1252. The five octets the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) stand for the C1 control characters of the same value, so
// every octet survives a round trip.
TLVN_API const TbcCodePageTable& Windows1252CodePage();

// Makes Table the code page of every later conversion of the process. The
// setting has no lock: set it before any conversion runs (at start-up), never
// while one may run on another thread. When several octets share a code unit,
// the lowest octet is the one a wide string converts to.
TLVN_API void SetAnsiCodePage(const TbcCodePageTable& Table);

// Returns to Windows-1252 (same threading rule as SetAnsiCodePage).
TLVN_API void ResetAnsiCodePage();

// One octet per code unit; a code unit the code page lacks becomes "?", and so
// does a surrogate pair as a whole (one "?" for the character).
TLVN_API std::string WideToAnsi(std::u16string_view Text);
// The length of WideToAnsi(Text), without converting.
TLVN_API size_t AnsiLength(std::u16string_view Text);
// The same into Out, which has room for Text.size() octets; the count written.
TLVN_API size_t WideToAnsi(std::u16string_view Text, char* Out);

// One code unit per octet.
TLVN_API std::u16string AnsiToWide(std::string_view Text);
// The same into Out, which has room for Text.size() code units.
TLVN_API void AnsiToWide(std::string_view Text, char16_t* Out);
// The same into Wide, replacing what it held and reusing its room.
TLVN_API void AnsiToWide(std::string_view Text, std::u16string& Wide);

// The table in force, for the library's own converters that read octets from
// something other than a string (hexadecimal text, packed septets). Not
// exported; same threading rule as SetAnsiCodePage.
const TbcCodePageTable& AnsiCodePage();
