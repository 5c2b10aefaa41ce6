// The text codecs: GSM septets with fill bits, user data split and composed
// in both modes, hexadecimal and UCS2 text, and the translation-table loaders
// on fuzzed file contents. Round trips that must hold are checked.
#include <unistd.h>

#include <fstream>
#include <string>

#include "FrameFuzz.h"
#include "buSMSCEncGSM.h"
#include "buSMSCExtractSM.h"

namespace {

// Takes the leading octet of the input as a selector.
uint8_t Take(std::span<const uint8_t>& Bytes) {
  // An empty input gives selector 0, which leads to the septet checks on empty text.
  if (Bytes.empty()) return 0;
  const uint8_t first = Bytes[0];
  Bytes = Bytes.subspan(1);
  return first;
}

void Septets(const std::string& Text, const std::vector<uint8_t>& Octets, uint8_t Selector) {
  // In this case the selector is 0..63. The alphabet is the selector modulo 3: for example, 42
  // gives alphabet 0.
  const auto alphabet = static_cast<TbcGSMAlphabet>(Selector % 3);
  // For example, selector 42 gives 42 >> 2 = 10, so 10 - 3 = 7 fill bits; selector 0 gives -3.
  const int32_t fillBits = (Selector >> 2) % 13 - 3;  // -3..9: some outside 0..7 on purpose
  int32_t septets = 0;
  const std::vector<uint8_t> packed = StrToGSM(Text, septets, fillBits, alphabet);
  FuzzRequire(
      septets == tlvn::detail::CountSeptets(reinterpret_cast<const uint8_t*>(Text.data()), Text.size(), alphabet),
      "StrToGSM counts other septets than CountSeptets");
  // The packed output must have the size the helper computes from the septet count and fill bits,
  // even when the fill is outside 0..7.
  FuzzRequire(packed.size() == tlvn::detail::PackedSize(septets, fillBits), "packed size");
  (void)GSMToStr(packed, septets, alphabet);
  (void)GSMToStr(Octets, static_cast<int32_t>(Selector) - 8, alphabet);  // any count, negative ones too
  (void)tlvn::detail::UnpackSeptetsToText(Octets.data(), Octets.size(), Selector % 17, Selector, alphabet);
  (void)GSMAlphabetToASCII(Text, alphabet);
  (void)ASCIIToGSMAlphabet(Text, alphabet);
  int32_t hexSeptets = 0;
  // The text is also read as hexadecimal GSM data and written back as hex, without any check on
  // the outcome.
  const std::vector<uint8_t> fromHex = HexStrToGSM(Text, hexSeptets, alphabet);
  (void)GSMToHexStr(fromHex, hexSeptets, alphabet);
  (void)GSMToHexStr(Octets, static_cast<int32_t>(Selector), alphabet);
}

void UserData(const std::vector<uint8_t>& Octets, uint8_t Selector) {
  // Here the selector is 64..127: bit 0 picks septet mode, bit 1 a user-data header, and bits 2-5
  // the length.
  const bool is7Bit = Selector & 1, hasUDH = Selector & 2;
  std::vector<uint8_t> header, body;
  // For example, selector 85 gives (85 >> 2) & 0x0F = 5, so the length is 5 * 11 - 20 = 35.
  const int32_t length = ((Selector >> 2) & 0x0F) * 11 - 20;  // -20..145: negative and beyond the data too
  BinSplit(Octets, is7Bit, hasUDH, length, header, body);
  int32_t composedLength = 0;
  const std::vector<uint8_t> composed = BinCompose(header, body, is7Bit, composedLength);
  // Only the 8-bit mode is checked. The composed length must equal the composed size, and
  // splitting with that length must give back the same header and body.
  if (!is7Bit) {
    FuzzRequire(composedLength == static_cast<int32_t>(composed.size()), "8-bit user data length");
    std::vector<uint8_t> header2, body2;
    BinSplit(composed, false, hasUDH, composedLength, header2, body2);
    FuzzRequire(header2 == header && body2 == body, "8-bit user data round trip");
  }
}

void Hexadecimal(const std::string& Text, const std::vector<uint8_t>& Octets) {
  // Both hexadecimal round trips must be exact for any octets and any text.
  FuzzRequire(HexStrToBin(BinToHexStr(Octets)) == Octets, "hexadecimal round trip of octets");
  FuzzRequire(HexStrToStr(StrToHexStr(Text)) == Text, "hexadecimal round trip of text");
  (void)HexStrToBin(Text);
  (void)HexStrToStr(Text);
  const std::u16string wide = BinToWideString(Octets);
  // UCS2 takes octets in pairs, so an odd trailing octet is dropped: 5 octets come back as 4.
  FuzzRequire(WideStringToBin(wide).size() == Octets.size() / 2 * 2, "UCS2 octets");
  FuzzRequire(BinToWideString(WideStringToBin(wide)) == wide, "UCS2 round trip");
  FuzzRequire(HexStrToWideString(WideStringToHexStr(wide)) == wide, "UCS2 hexadecimal round trip");
  (void)HexStrToWideString(Text);
}

// The table file is rewritten for each input; the built-in tables are back
// in force afterwards.
void Tables(const std::string& Contents, uint8_t Selector) {
  // The process id in the name keeps parallel fuzzing processes apart; the static name is built
  // once per process.
  static const std::string path = "/tmp/tlvn-fuzz-table-" + std::to_string(getpid()) + ".ini";
  // The temporary stream is flushed and closed at the end of this statement, before the loader
  // reads the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << Contents;
  // A malformed table is expected input, so its error is swallowed and the run goes on under the
  // tables then in force.
  try {
    LoadCharacterTranslationTable(path);
  } catch (const EbcTranslationTableError&) {
  }
  int32_t septets = 0;
  const auto alphabet = static_cast<TbcGSMAlphabet>(Selector % 3);
  (void)GSMToStr(StrToGSM(Contents, septets, Selector % 8, alphabet), septets, alphabet);
  LoadDefaultTranslationTable();
  // Whatever the fuzzed file loaded, loading the defaults must restore exactly the built-in
  // tables.
  FuzzRequire(TranslationTables() == BuiltInTranslationTables(), "the default tables are restored");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::span<const uint8_t> bytes(Data, Size);
  // The top two bits of the first octet pick the target: 0-63 septets, 64-127 user data, 128-191
  // hexadecimal, 192-255 tables. The octet is also passed on, because its lower bits pick modes;
  // the remaining bytes serve as both text and octets.
  const uint8_t selector = Take(bytes);
  const std::string text(bytes.begin(), bytes.end());
  const std::vector<uint8_t> octets(bytes.begin(), bytes.end());
  switch (selector >> 6) {
    case 0:
      Septets(text, octets, selector);
      break;
    case 1:
      UserData(octets, selector);
      break;
    case 2:
      Hexadecimal(text, octets);
      break;
    default:
      Tables(text, selector);
      break;
  }
  return 0;
}
