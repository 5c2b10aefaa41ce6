// GSM 03.38 default alphabet: translation between 8-bit text and GSM codes
// through three process-wide translation tables (one per escape level), septet
// packing and unpacking, and replacement of the tables from an INI file.
//
// Threading: the tables are shared by the whole process and have no lock. Any
// number of threads may translate at once; LoadDefaultTranslationTable and
// LoadCharacterTranslationTable may only be called while no translation runs
// on any thread (in particular not while a connection component submits or
// hands over received messages).
#pragma once

#include "bcExport.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// How many escape levels (0x1B codes in a row) a translation may use.
enum TbcGSMAlphabet : uint8_t {
  gsmaDefault,     // table 0 only
  gsmaExtended,    // tables 0 and 1
  gsmaThreeEscape  // tables 0, 1 and 2
};

// Entry c is the 8-bit (Windows-1252) character of GSM code c.
using TbcTranslationTable = std::array<uint8_t, 128>;
// Index = escape level.
using TbcGSMAlphabetPool = std::array<TbcTranslationTable, 3>;

inline constexpr uint8_t kGSMEscape = 0x1B;

// The tables every translation uses right now.
TLVN_API const TbcGSMAlphabetPool& TranslationTables();
// The tables the process starts with.
TLVN_API const TbcGSMAlphabetPool& BuiltInTranslationTables();

// The character of GSM code Code in the built-in table of escape level Level
// (0 the default alphabet, 1 the extension table), as UTF-16: the character
// of the 8-bit table, except that the Greek capitals are themselves rather
// than their look-alikes. 0 where that table has no character (the escape
// code, an unused extension code, a code of 128 or more, a level other than
// 0 or 1).
TLVN_API char16_t BuiltInGSMCharacter(int Level, uint8_t Code);
// The GSM code whose BuiltInGSMCharacter at Level is Character, or -1.
TLVN_API int BuiltInGSMCode(int Level, char16_t Character);

// GSM codes to 8-bit text. An escape code beyond the alphabet's levels is
// dropped; a value of 128 or more gives a space and ends any escape.
TLVN_API std::string GSMAlphabetToASCII(const std::string& Text, TbcGSMAlphabet Alphabet);

// 8-bit text to GSM codes, escape codes included. Table 0 is preferred, and
// within a table the highest code; a character no table holds becomes a space.
TLVN_API std::string ASCIIToGSMAlphabet(const std::string& Text, TbcGSMAlphabet Alphabet);

// Translates and packs Text as septets after FillBits zero bits (limited to
// 0..7: a negative value counts as 0, a larger one as 7). SeptetCount receives
// the number of codes packed, escape codes included.
TLVN_API std::vector<uint8_t> StrToGSM(const std::string& Text, int32_t& SeptetCount, int32_t FillBits,
                                       TbcGSMAlphabet Alphabet);

// Unpacks every complete septet of Data and translates them. When the whole
// translation ends in a carriage return, the result is that translation less
// the carriage return (padding written as CR); otherwise it is the translation
// of the first SeptetCount septets.
TLVN_API std::string GSMToStr(const std::vector<uint8_t>& Data, int32_t SeptetCount, TbcGSMAlphabet Alphabet);

// StrToGSM of the octets written in HexStr, without fill bits. Always
// translates with gsmaExtended; Alphabet is accepted and not used.
TLVN_API std::vector<uint8_t> HexStrToGSM(const std::string& HexStr, int32_t& SeptetCount, TbcGSMAlphabet Alphabet);

// GSMToStr with gsmaExtended, written as hexadecimal text; Alphabet is
// accepted and not used.
TLVN_API std::string GSMToHexStr(const std::vector<uint8_t>& Data, int32_t SeptetCount, TbcGSMAlphabet Alphabet);

// Restores the built-in tables; always true.
TLVN_API bool LoadDefaultTranslationTable();

// The exception LoadCharacterTranslationTable raises for a malformed "0x.."
// value; the message names the section and the key.
class TLVN_API EbcTranslationTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Restores the built-in tables, then overwrites the entries that the INI file
// FileName sets. Sections "Table0" to "Table2" (letter case ignored), keys
// "000" to "127" (the GSM code, three digits), one value each:
//   0xHH  the octet HH (hexadecimal; a malformed pair raises EbcTranslationTableError)
//   NNN   three characters read as an integer 0..255
//   c     a single character: its own octet
// Other values, other keys and other sections change nothing; the first
// occurrence of a key counts. Blanks around the key, the "=" and the value are
// ignored, and a ";" that follows a blank starts a comment (so ";" itself is
// written as "059=;" or "059=0x3B"). FileName is used as given, and a missing
// file leaves the built-in tables in force. Returns true.
TLVN_API bool LoadCharacterTranslationTable(const std::string& FileName);

namespace tlvn::detail {

// The septets that Text translates into, escape codes included.
int32_t CountSeptets(const uint8_t* Text, size_t Size, TbcGSMAlphabet Alphabet);

// The GSM codes of Text, escape codes included, into Out, which has room for
// one code per character and escape level of the alphabet; the count written.
// Used by ASCIIToGSMAlphabet.
size_t TranslateToGSM(const char* Text, size_t Size, TbcGSMAlphabet Alphabet, uint8_t* Out);

// The septets that Size characters translate into at most (each escaped as
// far as the alphabet allows).
int32_t MostSeptets(size_t Size, TbcGSMAlphabet Alphabet);

// The octets that Septets septets take after FillBits zero bits.
size_t PackedSize(int32_t Septets, int32_t FillBits);

// Appends the packed septets of Text after FillBits zero bits to Out;
// returns the septet count. Used by BinCompose.
int32_t AppendPackedSeptets(const uint8_t* Text, size_t Size, int32_t FillBits, TbcGSMAlphabet Alphabet,
                            std::vector<uint8_t>& Out);

// The text of the septets that follow the first SkipSeptets septets of
// packed data, by the rule of GSMToStr with SeptetCount counted from there.
// Used by BinSplit, whose header septets are not translated.
std::string UnpackSeptetsToText(const uint8_t* Data, size_t Size, int64_t SkipSeptets, int64_t SeptetCount,
                                TbcGSMAlphabet Alphabet);
// The same as wide text through the ANSI code page, into Text.
void UnpackSeptetsToWide(const uint8_t* Data, size_t Size, int64_t SkipSeptets, int64_t SeptetCount,
                         TbcGSMAlphabet Alphabet, std::u16string& Text);

}  // namespace tlvn::detail
