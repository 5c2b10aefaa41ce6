// Conversions the protocol codecs apply to message bodies, user data headers
// and text fields: hexadecimal text, UCS2 (big-endian UTF-16 without a byte
// order mark), 8-bit strings and byte arrays, and user data that starts with a
// user data header (GSM 03.40: header, then the body; a 7-bit body begins on
// the septet boundary after the header).
//
// All routines are stateless and never fail on their data: an invalid
// hexadecimal pair reads as 0, an odd last digit or octet is dropped. The 7-bit
// paths of BinSplit and BinCompose translate with the GSM tables of
// buSMSCEncGSM (gsmaExtended) and share their threading rule.
#pragma once

#include "bcExport.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How a message body is handed over and delivered as a wide string.
enum TbcEncodingType : uint8_t {
  et7BitText,         // the characters, carried as the protocol's 7-bit text
  et8BitHexadecimal,  // 8-bit data written as hexadecimal text
  etUCS2Text          // the characters, carried as UCS2 octets
};

// Octets as upper-case hexadecimal text, two digits each.
// The value of a hexadecimal digit of either case; -1 for any other character.
TLVN_API int HexDigitValue(char Digit);

TLVN_API std::string StrToHexStr(const std::string& Str);
TLVN_API std::string BinToHexStr(const std::vector<uint8_t>& Bin);

// The same from Count octets at Octets: appended to Hex, or written to the
// 2 × Count characters at Hex.
void AppendHexStr(const uint8_t* Octets, size_t Count, std::string& Hex);
void BinToHex(const uint8_t* Octets, size_t Count, char* Hex);
// The upper-case hexadecimal digit of the low four bits of Value.
char HexDigit(uint8_t Value);

// Hexadecimal text (either case) to octets: length ÷ 2 of them.
// The same appended to Bin.
TLVN_API void AppendHexStrAsBin(std::string_view HexStr, std::vector<uint8_t>& Bin);
TLVN_API std::string HexStrToStr(const std::string& HexStr);
TLVN_API std::vector<uint8_t> HexStrToBin(const std::string& HexStr);
// The same into the HexStr.size() ÷ 2 octets at Octets.
void HexToBin(std::string_view HexStr, uint8_t* Octets);

// One octet per character, both ways.
TLVN_API std::string BinToStr(const std::vector<uint8_t>& Bin);
TLVN_API std::vector<uint8_t> StrToBin(const std::string& Str);

// UCS2: two octets per code unit, high octet first.
TLVN_API std::vector<uint8_t> WideStringToBin(const std::u16string& Str);
TLVN_API std::u16string BinToWideString(const std::vector<uint8_t>& Bin);

// UCS2 as hexadecimal text, four digits per code unit.
TLVN_API std::string WideStringToHexStr(const std::u16string& Str);
TLVN_API std::u16string HexStrToWideString(const std::string& HexStr);
// The same into the 4 × Str.size() characters at Hex, and into Str.
void WideStringToHex(std::u16string_view Str, char* Hex);
void HexStrToWideString(std::string_view HexStr, std::u16string& Str);

// 8-bit text written as hexadecimal text, into Text as wide text:
// AnsiToWide(HexStrToStr(HexStr)) without the octets in between.
void AnsiHexStrToWide(std::string_view HexStr, std::u16string& Text);

// The body of a submission as octets, appended to Out: 7-bit text as octets
// of the ANSI code page (not yet packed), 8-bit data from hexadecimal text,
// UCS2 big-endian. Any other encoding counts as 7-bit text.
void AppendBodyOctets(std::u16string_view SMText, TbcEncodingType Encoding, std::vector<uint8_t>& Out);
// The count AppendBodyOctets appends, without converting the text.
size_t BodyOctetCount(std::u16string_view SMText, TbcEncodingType Encoding);
// The reverse, for a received body (7-bit text already unpacked to 8-bit
// text): Text becomes the body's characters, 8-bit data as hexadecimal text.
void BodyOctetsToText(std::span<const uint8_t> Body, TbcEncodingType Encoding, std::u16string& Text);

// Separates user data into its header (with its length octet, when HasUDH)
// and body. A 7-bit body is unpacked and translated to 8-bit text, of which
// UDLength (in septets, header included) tells how much to keep; see GSMToStr
// for the final-carriage-return rule. A header claiming more octets than Data
// holds gives all of Data as the header and an empty body.
TLVN_API void BinSplit(const std::vector<uint8_t>& Data, bool Is7Bit, bool HasUDH, int32_t UDLength,
                       std::vector<uint8_t>& UDH, std::vector<uint8_t>& UD);
// BinSplit, then BodyOctetsToText of the body, reading Data in place: Text
// receives the body's text, and the header comes back as a view of Data.
std::span<const uint8_t> SplitUserDataToText(std::span<const uint8_t> Data, TbcEncodingType Encoding, bool HasUDH,
                                             int32_t UDLength, std::u16string& Text);

// Joins a header (with its length octet, or empty) and a body. A 7-bit body
// (8-bit text) is translated and packed after the header's fill bits.
// UDLength receives the user data length: octets in 8-bit mode, septets
// (header septets included) in 7-bit mode.
TLVN_API std::vector<uint8_t> BinCompose(const std::vector<uint8_t>& UDH, const std::vector<uint8_t>& UD, bool Is7Bit,
                                         int32_t& UDLength);
// BinCompose's 7-bit half, in place: Out holds the header from HeaderFrom to
// its end (or nothing there); Text (8-bit text) is translated and packed
// behind the header's fill bits. Returns the user data length in septets.
int32_t AppendSeptetsAfterHeader(std::string_view Text, size_t HeaderFrom, std::vector<uint8_t>& Out);
