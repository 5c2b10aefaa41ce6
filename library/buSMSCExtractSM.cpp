/*
 * Converts message data between octets, upper-case hexadecimal text, UCS2 code units and wide
 * text, and splits or joins user data that begins with a header. Hexadecimal digits are read
 * through a compile-time table, and an invalid pair reads as 0 instead of failing. The 7-bit paths
 * work out how many septets a header of n octets fills, ceil(8n / 7), and the fill bits that round
 * it up. They leave the unpacking, packing and GSM translation of the body to the tlvn::detail
 * routines with gsmaExtended, and 8-bit text reaches wide text through the active ANSI code page.
 */
#include "buSMSCExtractSM.h"

#include "bcCodePage.h"
#include "buSMSCEncGSM.h"

#include <algorithm>
#include <array>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of each character as a hexadecimal digit, -1 for none.
constexpr std::array<int8_t, 256> kHexValues = [] {
  // Starts every entry at -1, then marks '0' to '9', 'A' to 'F' and 'a' to 'f'; indexing by the
  // unsigned octet value means chars above 0x7F stay at -1.
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (int d = 0; d < 10; ++d) values['0' + d] = static_cast<int8_t>(d);
  for (int d = 0; d < 6; ++d) {
    values['A' + d] = static_cast<int8_t>(10 + d);
    values['a' + d] = static_cast<int8_t>(10 + d);
  }
  return values;
}();

// Octet i of hexadecimal text; 0 when the pair is not two hexadecimal digits.
uint8_t OctetAt(std::string_view Hex, size_t Index) {
  // Reads characters 2 × Index and 2 × Index + 1, so the caller keeps Index below Hex.size() / 2;
  // for example "7f" gives 0x7F and "G1" gives 0.
  const int high = kHexValues[static_cast<uint8_t>(Hex[2 * Index])];
  const int low = kHexValues[static_cast<uint8_t>(Hex[2 * Index + 1])];
  if (high < 0 || low < 0) return 0;
  return static_cast<uint8_t>(high * 16 + low);
}

template <typename TOctets>
std::string ToHex(const TOctets& Octets) {
  std::string hex;
  AppendHexStr(reinterpret_cast<const uint8_t*>(Octets.data()), Octets.size(), hex);
  return hex;
}

// Makes Hex.size() / 2 octets, so a trailing odd digit is dropped: "ABC" gives the single octet
// 0xAB.
template <typename TOctets>
TOctets FromHex(const std::string& Hex) {
  TOctets octets(Hex.size() / 2, 0);
  HexToBin(Hex, reinterpret_cast<uint8_t*>(octets.data()));
  return octets;
}

// Septets taken by a header of Octets octets and the fill bits after it.
int64_t HeaderSeptets(size_t Octets) { return static_cast<int64_t>((8 * Octets + 6) / 7); }

// HeaderSeptets rounds the header's bits up to whole septets, and the difference is the 0 to 6
// fill bits. Example: a 6-octet header is 48 bits, (48 + 6) / 7 = 7 septets, so 49 − 48 = 1 fill
// bit; a 7-octet header fills 8 septets exactly.
int32_t FillBitsAfterHeader(size_t Octets) {
  return static_cast<int32_t>(7 * HeaderSeptets(Octets) - 8 * static_cast<int64_t>(Octets));
}

}  // namespace

int HexDigitValue(char Digit) { return kHexValues[static_cast<uint8_t>(Digit)]; }

std::string StrToHexStr(const std::string& Str) { return ToHex(Str); }

std::string BinToHexStr(const std::vector<uint8_t>& Bin) { return ToHex(Bin); }

char HexDigit(uint8_t Value) { return kHexDigits[Value & 0x0F]; }

// The whole octet is passed for the low digit because HexDigit masks to four bits; 0x3C writes '3'
// then 'C'.
void BinToHex(const uint8_t* Octets, size_t Count, char* Hex) {
  for (size_t i = 0; i < Count; ++i) {
    Hex[2 * i] = HexDigit(Octets[i] >> 4);
    Hex[2 * i + 1] = HexDigit(Octets[i]);
  }
}

void AppendHexStr(const uint8_t* Octets, size_t Count, std::string& Hex) {
  const size_t at = Hex.size();
  Hex.resize(at + 2 * Count);
  BinToHex(Octets, Count, Hex.data() + at);
}

void HexToBin(std::string_view HexStr, uint8_t* Octets) {
  for (size_t i = 0; i < HexStr.size() / 2; ++i) Octets[i] = OctetAt(HexStr, i);
}

void AppendHexStrAsBin(std::string_view HexStr, std::vector<uint8_t>& Bin) {
  const size_t at = Bin.size();
  Bin.resize(at + HexStr.size() / 2);
  HexToBin(HexStr, Bin.data() + at);
}

std::string HexStrToStr(const std::string& HexStr) { return FromHex<std::string>(HexStr); }

std::vector<uint8_t> HexStrToBin(const std::string& HexStr) { return FromHex<std::vector<uint8_t>>(HexStr); }

std::string BinToStr(const std::vector<uint8_t>& Bin) { return std::string(Bin.begin(), Bin.end()); }

std::vector<uint8_t> StrToBin(const std::string& Str) { return std::vector<uint8_t>(Str.begin(), Str.end()); }

std::vector<uint8_t> WideStringToBin(const std::u16string& Str) {
  std::vector<uint8_t> bin(Str.size() * 2);
  for (size_t k = 0; k < Str.size(); ++k) {
    bin[2 * k] = static_cast<uint8_t>(Str[k] >> 8);
    bin[2 * k + 1] = static_cast<uint8_t>(Str[k] & 0xFF);
  }
  return bin;
}

std::u16string BinToWideString(const std::vector<uint8_t>& Bin) {
  std::u16string str(Bin.size() / 2, u'\0');
  for (size_t k = 0; k < str.size(); ++k) str[k] = static_cast<char16_t>(Bin[2 * k] << 8 | Bin[2 * k + 1]);
  return str;
}

void WideStringToHex(std::u16string_view Str, char* Hex) {
  for (size_t k = 0; k < Str.size(); ++k) {
    const uint8_t octets[2] = {static_cast<uint8_t>(Str[k] >> 8), static_cast<uint8_t>(Str[k])};
    BinToHex(octets, 2, Hex + 4 * k);
  }
}

std::string WideStringToHexStr(const std::u16string& Str) {
  std::string hex(Str.size() * 4, '\0');
  WideStringToHex(Str, hex.data());
  return hex;
}

void HexStrToWideString(std::string_view HexStr, std::u16string& Str) {
  // Four digits per code unit, so 1 to 3 trailing digits are dropped; octets 2k and 2k + 1 are
  // digits 4k to 4k + 3.
  Str.resize(HexStr.size() / 4);
  for (size_t k = 0; k < Str.size(); ++k)
    Str[k] = static_cast<char16_t>(OctetAt(HexStr, 2 * k) << 8 | OctetAt(HexStr, 2 * k + 1));
}

std::u16string HexStrToWideString(const std::string& HexStr) {
  std::u16string str;
  HexStrToWideString(std::string_view(HexStr), str);
  return str;
}

void AnsiHexStrToWide(std::string_view HexStr, std::u16string& Text) {
  const TbcCodePageTable& page = AnsiCodePage();
  Text.resize(HexStr.size() / 2);
  // Each octet maps through the active code page's table; with the built-in Windows-1252 page,
  // "41" gives u'A'.
  for (size_t i = 0; i < Text.size(); ++i) Text[i] = page[OctetAt(HexStr, i)];
}

void AppendBodyOctets(std::u16string_view SMText, TbcEncodingType Encoding, std::vector<uint8_t>& Out) {
  const size_t at = Out.size();
  switch (Encoding) {
    case et8BitHexadecimal:
      // The text is narrowed through the code page first so its digits can be read as hexadecimal,
      // giving length ÷ 2 octets.
      AppendHexStrAsBin(WideToAnsi(SMText), Out);
      break;
    case etUCS2Text:
      Out.resize(at + 2 * SMText.size());
      for (size_t k = 0; k < SMText.size(); ++k) {
        Out[at + 2 * k] = static_cast<uint8_t>(SMText[k] >> 8);
        Out[at + 2 * k + 1] = static_cast<uint8_t>(SMText[k]);
      }
      break;
    default:
      // Grows by one octet per code unit, the most WideToAnsi writes, then shrinks to the count
      // written, which is smaller when a surrogate pair becomes one octet.
      Out.resize(at + SMText.size());
      Out.resize(at + WideToAnsi(SMText, reinterpret_cast<char*>(Out.data() + at)));
      break;
  }
}

size_t BodyOctetCount(std::u16string_view SMText, TbcEncodingType Encoding) {
  switch (Encoding) {
    case et8BitHexadecimal:
      // AnsiLength counts a surrogate pair once, as WideToAnsi narrows it, so each count matches
      // what AppendBodyOctets appends.
      return AnsiLength(SMText) / 2;
    case etUCS2Text:
      return 2 * SMText.size();
    default:
      return AnsiLength(SMText);
  }
}

void BodyOctetsToText(std::span<const uint8_t> Body, TbcEncodingType Encoding, std::u16string& Text) {
  switch (Encoding) {
    case et8BitHexadecimal: {
      // The digits as the code page in force reads them.
      char16_t digits[16];
      AnsiToWide(std::string_view(kHexDigits, 16), digits);
      Text.resize(2 * Body.size());
      for (size_t i = 0; i < Body.size(); ++i) {
        Text[2 * i] = digits[Body[i] >> 4];
        Text[2 * i + 1] = digits[Body[i] & 0x0F];
      }
      break;
    }
    case etUCS2Text:
      Text.resize(Body.size() / 2);
      for (size_t k = 0; k < Text.size(); ++k) Text[k] = static_cast<char16_t>(Body[2 * k] << 8 | Body[2 * k + 1]);
      break;
    default:
      AnsiToWide(std::string_view(reinterpret_cast<const char*>(Body.data()), Body.size()), Text);
      break;
  }
}

void BinSplit(const std::vector<uint8_t>& Data, bool Is7Bit, bool HasUDH, int32_t UDLength, std::vector<uint8_t>& UDH,
              std::vector<uint8_t>& UD) {
  // Built apart and assigned last: the out parameters may alias Data.
  std::vector<uint8_t> header;
  std::vector<uint8_t> body;
  if (!Data.empty()) {
    // The first octet holds the header length, which excludes itself, hence the + 1; clamping to
    // Data makes a longer claim copy all of Data as the header.
    const size_t headerOctets = HasUDH ? static_cast<size_t>(Data[0]) + 1 : 0;
    const size_t headerEnd = std::min(headerOctets, Data.size());
    header.assign(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(headerEnd));
    if (Is7Bit) {
      // Header septets (with their fill bits) are skipped untranslated.
      const int64_t skipped = HeaderSeptets(headerOctets);
      // The count is UDLength less the header septets, which come from the unclamped size.
      // Example: a 6-octet header skips 7 septets, and UDLength 20 keeps 13 septets of text.
      std::string text = tlvn::detail::UnpackSeptetsToText(Data.data(), Data.size(), skipped,
                                                           int64_t{UDLength} - skipped, gsmaExtended);
      body.assign(text.begin(), text.end());
    } else {
      body.assign(Data.begin() + static_cast<std::ptrdiff_t>(headerEnd), Data.end());
    }
  }
  UDH = std::move(header);
  UD = std::move(body);
}

std::span<const uint8_t> SplitUserDataToText(std::span<const uint8_t> Data, TbcEncodingType Encoding, bool HasUDH,
                                             int32_t UDLength, std::u16string& Text) {
  // Clamped as in BinSplit; the returned view points into Data, so it is only valid while Data's
  // storage lives.
  const size_t headerOctets = HasUDH && !Data.empty() ? static_cast<size_t>(Data[0]) + 1 : 0;
  const std::span<const uint8_t> header = Data.first(std::min(headerOctets, Data.size()));
  if (Encoding == et7BitText) {
    const int64_t skipped = HeaderSeptets(headerOctets);
    // Unpacks straight into wide text through the ANSI code page, with the same septet arithmetic
    // as BinSplit.
    tlvn::detail::UnpackSeptetsToWide(Data.data(), Data.size(), skipped, int64_t{UDLength} - skipped, gsmaExtended,
                                      Text);
  } else {
    BodyOctetsToText(Data.subspan(header.size()), Encoding, Text);
  }
  return header;
}

std::vector<uint8_t> BinCompose(const std::vector<uint8_t>& UDH, const std::vector<uint8_t>& UD, bool Is7Bit,
                                int32_t& UDLength) {
  std::vector<uint8_t> data;
  // 8-bit mode is a plain concatenation, and UDLength is its octet count.
  if (!Is7Bit) {
    data.reserve(UDH.size() + UD.size());
    data.assign(UDH.begin(), UDH.end());
    data.insert(data.end(), UD.begin(), UD.end());
    UDLength = static_cast<int32_t>(data.size());
    return data;
  }
  // Room for the worst case: the body is translated once, as it is packed.
  data.reserve(UDH.size() + tlvn::detail::PackedSize(tlvn::detail::MostSeptets(UD.size(), gsmaExtended),
                                                     FillBitsAfterHeader(UDH.size())));
  // All of data is the header here, hence HeaderFrom 0; an empty UDH gives no fill bits and no
  // header septets.
  data.assign(UDH.begin(), UDH.end());
  UDLength = AppendSeptetsAfterHeader(std::string_view(reinterpret_cast<const char*>(UD.data()), UD.size()), 0, data);
  return data;
}

int32_t AppendSeptetsAfterHeader(std::string_view Text, size_t HeaderFrom, std::vector<uint8_t>& Out) {
  // HeaderFrom must not exceed Out.size(). Example: a 6-octet header and two characters of table 0
  // pack 2 septets after 1 fill bit, and this returns 2 + 7 = 9.
  const size_t headerOctets = Out.size() - HeaderFrom;
  const int32_t septets = tlvn::detail::AppendPackedSeptets(reinterpret_cast<const uint8_t*>(Text.data()), Text.size(),
                                                            FillBitsAfterHeader(headerOctets), gsmaExtended, Out);
  return septets + static_cast<int32_t>(HeaderSeptets(headerOctets));
}
