#include "buSMSCEncGSM.h"

#include "bcCodePage.h"
#include "buSMSCExtractSM.h"

#include <ini.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>

namespace {

// ---------------------------------------------------------------------------
// Built-in tables, Windows-1252 octets. Table 0 is the default alphabet; the
// Greek capitals that Windows-1252 lacks stand in as look-alike Latin letters.

constexpr TbcTranslationTable kDefaultAlphabet = {
    0x40, 0xA3, 0x24, 0xA5, 0xE8, 0xE9, 0xF9, 0xEC, 0xF2, 0xC7, 0x0A, 0xD8, 0xF8, 0x0D, 0xC5, 0xE5, 0xC1, 0x5F, 0xD4,
    0xC3, 0x5E, 0xD9, 0xD0, 0xFF, 0xCA, 0xD3, 0xCE, 0x20, 0xC6, 0xE6, 0xDF, 0xC9, 0x20, 0x21, 0x22, 0x23, 0xA4, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0xA1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B,
    0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xC4, 0xD6, 0xD1, 0xDC,
    0xA7, 0xBF, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71,
    0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xE4, 0xF6, 0xF1, 0xFC, 0xE0,
};

constexpr TbcTranslationTable MakeExtensionTable() {
  TbcTranslationTable table{};
  table.fill(0x20);
  table[0x0A] = 0x0C;  // form feed
  table[0x14] = 0x5E;  // ^
  table[0x28] = 0x7B;  // {
  table[0x29] = 0x7D;  // }
  table[0x2F] = 0x5C;  // backslash
  table[0x3C] = 0x5B;  // [
  table[0x3D] = 0x7E;  // ~
  table[0x3E] = 0x5D;  // ]
  table[0x40] = 0x7C;  // |
  table[0x65] = 0x80;  // euro sign
  return table;
}

constexpr TbcTranslationTable MakeSpaces() {
  TbcTranslationTable table{};
  table.fill(0x20);
  return table;
}

constexpr TbcGSMAlphabetPool kBuiltInTables = {kDefaultAlphabet, MakeExtensionTable(), MakeSpaces()};

// The Greek capitals of the default alphabet (codes 0x10 to 0x1A), for which
// the 8-bit table holds look-alikes; 0 where the code is no Greek letter.
constexpr char16_t kGreekCapitals[] = {
    u'\u0394', 0, u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8', u'\u03A3', u'\u0398', u'\u039E',
};
constexpr uint8_t kFirstGreekCode = 0x10;

// ---------------------------------------------------------------------------
// The process-wide tables, with an index for the reverse direction: for each
// number of escape levels in use and each octet, the GSM code it becomes.

constexpr int kNoCode = -1;
constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kCarriageReturn = 0x0D;

struct TGSMCode {
  uint8_t Escapes;
  uint8_t Code;
};

using TEncodeIndex = std::array<std::array<TGSMCode, 256>, 3>;

struct TTranslationState {
  TbcGSMAlphabetPool Tables;
  TEncodeIndex CodeOf;  // [levels][octet]
};

// Table 0 is preferred, and within a table the highest code; a space is
// always the space code, and an octet no table holds becomes one.
constexpr TEncodeIndex MakeEncodeIndex(const TbcGSMAlphabetPool& Tables) {
  std::array<std::array<int16_t, 256>, 3> highest{};
  for (size_t level = 0; level < Tables.size(); ++level) {
    highest[level].fill(kNoCode);
    for (int code = 0; code < 128; ++code)  // ascending, so the highest code wins
      highest[level][Tables[level][code]] = static_cast<int16_t>(code);
  }
  TEncodeIndex index{};
  for (size_t levels = 0; levels < index.size(); ++levels)
    for (int octet = 0; octet < 256; ++octet) {
      TGSMCode code{0, kSpace};
      for (size_t level = 0; octet != kSpace && level <= levels; ++level)
        if (highest[level][octet] != kNoCode) {
          code = {static_cast<uint8_t>(level), static_cast<uint8_t>(highest[level][octet])};
          break;
        }
      index[levels][octet] = code;
    }
  return index;
}

// Constant-initialised: usable from any other unit's start-up.
constinit TTranslationState CurrentTables{kBuiltInTables, MakeEncodeIndex(kBuiltInTables)};

void SetTables(const TbcGSMAlphabetPool& Tables) {
  CurrentTables.Tables = Tables;
  CurrentTables.CodeOf = MakeEncodeIndex(Tables);
}

int EscapeLevels(TbcGSMAlphabet Alphabet) { return std::clamp(static_cast<int>(Alphabet), 0, 2); }

// Fill bits beyond one octet have no use; out-of-range counts are pulled in.
int ClampFillBits(int32_t FillBits) { return std::clamp<int32_t>(FillBits, 0, 7); }

TGSMCode EncodeCharacter(uint8_t Character, int Levels) { return CurrentTables.CodeOf[Levels][Character]; }

// Decodes one GSM code after the escapes read so far; returns the 8-bit
// character, or nothing for an escape code.
class TDecoder {
 public:
  explicit TDecoder(TbcGSMAlphabet Alphabet) : FLevels(EscapeLevels(Alphabet)) {}

  std::optional<char> Decode(uint8_t Code) {
    if (Code >= 128) {  // outside every table
      FLevel = 0;
      return static_cast<char>(kSpace);
    }
    if (Code == kGSMEscape) {
      if (FLevel < FLevels) ++FLevel;
      return std::nullopt;
    }
    char ch = static_cast<char>(CurrentTables.Tables[FLevel][Code]);
    FLevel = 0;
    return ch;
  }

 private:
  int FLevels;
  int FLevel = 0;
};

// Septets are written least significant bit first into a running bit string.
class TSeptetWriter {
 public:
  TSeptetWriter(std::vector<uint8_t>& Out, int FillBits) : FOut(Out), FPending(FillBits) {}

  void Put(uint8_t Septet) {
    FBits |= static_cast<uint32_t>(Septet & 0x7F) << FPending;
    FPending += 7;
    while (FPending >= 8) {
      FOut.push_back(static_cast<uint8_t>(FBits));
      FBits >>= 8;
      FPending -= 8;
    }
  }

  void Finish() {
    if (FPending > 0) FOut.push_back(static_cast<uint8_t>(FBits));
  }

 private:
  std::vector<uint8_t>& FOut;
  uint32_t FBits = 0;
  int FPending;
};

// Calls OnSeptet for each of the ⌊8·size/7⌋ complete septets, in order.
template <typename TOnSeptet>
void ForEachSeptet(const uint8_t* Data, size_t Size, TOnSeptet OnSeptet) {
  uint32_t bits = 0;
  int pending = 0;
  for (size_t i = 0; i < Size; ++i) {
    bits |= static_cast<uint32_t>(Data[i]) << pending;
    pending += 8;
    while (pending >= 7) {
      OnSeptet(static_cast<uint8_t>(bits & 0x7F));
      bits >>= 7;
      pending -= 7;
    }
  }
}

// The septets of Size characters when each takes every escape level.
int32_t SeptetsAtMost(size_t Size, int Levels) {
  return static_cast<int32_t>(std::min<size_t>(Size * static_cast<size_t>(Levels + 1), INT32_MAX));
}

// Room for the text of every septet after the first SkipSeptets.
size_t UnpackedRoom(size_t Size, int64_t SkipSeptets) {
  return static_cast<size_t>(std::max<int64_t>(static_cast<int64_t>(Size) * 8 / 7 - SkipSeptets, 0));
}

// Translates the septets after the first SkipSeptets into Out (UnpackedRoom
// characters), each 8-bit character as Convert makes it; returns the length
// of the text by the rule of GSMToStr. One pass: the length once SeptetCount
// septets have been read is noted on the way.
template <typename TChar, typename TConvert>
size_t UnpackSeptetsInto(const uint8_t* Data, size_t Size, int64_t SkipSeptets, int64_t SeptetCount,
                         TbcGSMAlphabet Alphabet, TChar* Out, TConvert Convert) {
  TDecoder decoder(Alphabet);
  const int64_t wanted = std::max<int64_t>(SeptetCount, 0);
  size_t length = 0, lengthAtCount = 0;
  bool endsInCarriageReturn = false;
  int64_t index = 0;
  ForEachSeptet(Data, Size, [&](uint8_t Septet) {
    const int64_t position = index++ - SkipSeptets;
    if (position < 0) return;
    if (auto ch = decoder.Decode(Septet)) {
      Out[length++] = Convert(*ch);
      endsInCarriageReturn = static_cast<uint8_t>(*ch) == kCarriageReturn;
    }
    if (position < wanted) lengthAtCount = length;
  });
  return endsInCarriageReturn ? length - 1 : lengthAtCount;
}

const uint8_t* Octets(const std::string& Text) { return reinterpret_cast<const uint8_t*>(Text.data()); }
uint8_t* Octets(std::string& Text) { return reinterpret_cast<uint8_t*>(Text.data()); }

// ---------------------------------------------------------------------------
// Translation-table file.

constexpr int kTableCount = 3;
constexpr int kCodesPerTable = 128;

// Values as the file gives them; the first occurrence of a key counts.
using TFileValues = std::array<std::array<std::optional<std::string>, kCodesPerTable>, kTableCount>;

bool IsBlank(char Character) {
  return Character == ' ' || Character == '\t' || Character == '\r' || Character == '\n' || Character == '\v' ||
         Character == '\f';
}

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

char LowerAscii(char Character) {
  return (Character >= 'A' && Character <= 'Z') ? static_cast<char>(Character - 'A' + 'a') : Character;
}

// "Table0" to "Table2", letter case ignored, as INI section names usually are.
std::optional<int> TableOfSection(std::string_view Section) {
  Section = Trim(Section);
  constexpr std::string_view prefix = "table";
  if (Section.size() != prefix.size() + 1) return std::nullopt;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(Section[i]) != prefix[i]) return std::nullopt;
  char digit = Section.back();
  if (digit < '0' || digit >= '0' + kTableCount) return std::nullopt;
  return digit - '0';
}

// Exactly three decimal digits, "000" to "127".
std::optional<int> CodeOfKey(std::string_view Key) {
  if (Key.size() != 3 || !std::all_of(Key.begin(), Key.end(), [](char Digit) { return Digit >= '0' && Digit <= '9'; }))
    return std::nullopt;
  int code = (Key[0] - '0') * 100 + (Key[1] - '0') * 10 + (Key[2] - '0');
  if (code >= kCodesPerTable) return std::nullopt;
  return code;
}

int OnIniEntry(void* User, const char* Section, const char* Name, const char* Value) {
  auto table = TableOfSection(Section);
  auto code = CodeOfKey(Name);
  if (table && code) {
    auto& slot = (*static_cast<TFileValues*>(User))[*table][*code];
    if (!slot) slot = Value;
  }
  return 1;  // keep reading
}

// Shapes a raw line before the INI reader sees it:
// - leading blanks go, or an indented line would be taken as the continuation
//   of the value before it;
// - blanks around the first "=" or ":" go, so that a value such as ";" is not
//   taken for a comment because a blank precedes it.
void NormalizeIniLine(std::string& Line) {
  size_t start = 0;
  while (start < Line.size() && IsBlank(Line[start])) ++start;
  Line.erase(0, start);
  if (Line.empty() || Line[0] == ';' || Line[0] == '#' || Line[0] == '[') return;
  size_t separator = Line.find_first_of("=:");
  if (separator == std::string::npos) return;
  size_t valueStart = separator + 1;
  while (valueStart < Line.size() && IsBlank(Line[valueStart])) ++valueStart;
  size_t keyEnd = separator;
  while (keyEnd > 0 && IsBlank(Line[keyEnd - 1])) --keyEnd;
  Line.erase(separator + 1, valueStart - separator - 1);
  Line.erase(keyEnd, separator - keyEnd);
}

// ini_reader: one line at a time (without its line break), shaped by
// NormalizeIniLine. A line too long for the reader's buffer is cut rather than
// read on as a second line.
char* ReadIniLine(char* Buffer, int Size, void* Stream) {
  auto* file = static_cast<std::FILE*>(Stream);
  std::string line;
  int c = std::fgetc(file);
  if (c == EOF) return nullptr;
  while (c != EOF && c != '\n') {
    line += static_cast<char>(c);
    c = std::fgetc(file);
  }
  NormalizeIniLine(line);
  size_t length = std::min(line.size(), static_cast<size_t>(std::max(Size - 1, 0)));
  line.copy(Buffer, length);
  Buffer[length] = '\0';
  return Buffer;
}

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Missing file: no values.
TFileValues ReadTranslationFile(const std::string& FileName) {
  TFileValues values;
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(FileName.c_str(), "rb"));
  if (file) ini_parse_stream(ReadIniLine, file.get(), OnIniEntry, &values);
  return values;
}

std::string ThreeDigits(int Code) {
  char text[4] = {static_cast<char>('0' + Code / 100), static_cast<char>('0' + Code / 10 % 10),
                  static_cast<char>('0' + Code % 10), '\0'};
  return text;
}

[[noreturn]] void ThrowMalformed(int Table, int Code) {
  throw EbcTranslationTableError("Error while reading section \"Table" + std::to_string(Table) + "\" variable \"" +
                                 ThreeDigits(Code) + "\".");
}

// The octet a value gives, by its form (see LoadCharacterTranslationTable).
std::optional<int> OctetOfValue(const std::string& Value, int Table, int Code) {
  switch (Value.size()) {
    case 1:
      return static_cast<uint8_t>(Value[0]);
    case 3: {  // an integer: decimal with an optional sign
      const char* first = Value.data();
      const char* last = first + Value.size();
      if (*first == '+') ++first;
      int number = 0;
      auto [end, error] = std::from_chars(first, last, number);
      if (error != std::errc() || end != last) return std::nullopt;
      return number;
    }
    case 4:
      if (Value[0] == '0' && Value[1] == 'x') {
        int high = HexDigitValue(Value[2]);
        int low = HexDigitValue(Value[3]);
        if (high < 0 || low < 0) ThrowMalformed(Table, Code);
        return high * 16 + low;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

const TbcGSMAlphabetPool& TranslationTables() { return CurrentTables.Tables; }

const TbcGSMAlphabetPool& BuiltInTranslationTables() { return kBuiltInTables; }

char16_t BuiltInGSMCharacter(int Level, uint8_t Code) {
  if (Code >= kCodesPerTable || Level < 0 || Level > 1 || (Level == 0 && Code == kGSMEscape)) return 0;
  const uint8_t octet = kBuiltInTables[Level][Code];
  if (Level == 1) return octet == kSpace ? 0 : Windows1252CodePage()[octet];
  const size_t greek = static_cast<size_t>(Code - kFirstGreekCode);
  if (Code >= kFirstGreekCode && greek < std::size(kGreekCapitals) && kGreekCapitals[greek] != 0)
    return kGreekCapitals[greek];
  return Windows1252CodePage()[octet];
}

int BuiltInGSMCode(int Level, char16_t Character) {
  if (Character == 0) return -1;
  for (int code = 0; code < kCodesPerTable; ++code)
    if (BuiltInGSMCharacter(Level, static_cast<uint8_t>(code)) == Character) return code;
  return -1;
}

std::string GSMAlphabetToASCII(const std::string& Text, TbcGSMAlphabet Alphabet) {
  std::string result;
  result.reserve(Text.size());
  TDecoder decoder(Alphabet);
  for (char code : Text)
    if (auto ch = decoder.Decode(static_cast<uint8_t>(code))) result += *ch;
  return result;
}

std::string ASCIIToGSMAlphabet(const std::string& Text, TbcGSMAlphabet Alphabet) {
  // Written into room for the worst case (two escapes each), cut once.
  std::string result(Text.size() * static_cast<size_t>(EscapeLevels(Alphabet) + 1), '\0');
  result.resize(tlvn::detail::TranslateToGSM(Text.data(), Text.size(), Alphabet, Octets(result)));
  return result;
}

std::vector<uint8_t> StrToGSM(const std::string& Text, int32_t& SeptetCount, int32_t FillBits,
                              TbcGSMAlphabet Alphabet) {
  std::vector<uint8_t> packed;
  SeptetCount = tlvn::detail::AppendPackedSeptets(Octets(Text), Text.size(), FillBits, Alphabet, packed);
  return packed;
}

std::string GSMToStr(const std::vector<uint8_t>& Data, int32_t SeptetCount, TbcGSMAlphabet Alphabet) {
  return tlvn::detail::UnpackSeptetsToText(Data.data(), Data.size(), 0, SeptetCount, Alphabet);
}

std::vector<uint8_t> HexStrToGSM(const std::string& HexStr, int32_t& SeptetCount, TbcGSMAlphabet /*Alphabet*/) {
  return StrToGSM(HexStrToStr(HexStr), SeptetCount, 0, gsmaExtended);
}

std::string GSMToHexStr(const std::vector<uint8_t>& Data, int32_t SeptetCount, TbcGSMAlphabet /*Alphabet*/) {
  return StrToHexStr(GSMToStr(Data, SeptetCount, gsmaExtended));
}

bool LoadDefaultTranslationTable() {
  SetTables(kBuiltInTables);
  return true;
}

bool LoadCharacterTranslationTable(const std::string& FileName) {
  const TFileValues values = ReadTranslationFile(FileName);
  // Built, then published whole, also when a malformed value ends the load:
  // the entries stored before it stay in force.
  TbcGSMAlphabetPool tables = kBuiltInTables;
  try {
    for (int table = 0; table < kTableCount; ++table)
      for (int code = 0; code < kCodesPerTable; ++code) {
        const auto& value = values[table][code];
        if (!value) continue;
        auto octet = OctetOfValue(*value, table, code);
        if (octet && *octet >= 0 && *octet <= 255) tables[table][code] = static_cast<uint8_t>(*octet);
      }
  } catch (const EbcTranslationTableError&) {
    SetTables(tables);
    throw;
  }
  SetTables(tables);
  return true;
}

namespace tlvn::detail {

int32_t CountSeptets(const uint8_t* Text, size_t Size, TbcGSMAlphabet Alphabet) {
  const int levels = EscapeLevels(Alphabet);
  size_t septets = 0;
  for (size_t i = 0; i < Size; ++i) septets += static_cast<size_t>(EncodeCharacter(Text[i], levels).Escapes) + 1;
  return static_cast<int32_t>(septets);
}

size_t TranslateToGSM(const char* Text, size_t Size, TbcGSMAlphabet Alphabet, uint8_t* Out) {
  const int levels = EscapeLevels(Alphabet);
  size_t n = 0;
  for (size_t i = 0; i < Size; ++i) {
    const TGSMCode code = EncodeCharacter(static_cast<uint8_t>(Text[i]), levels);
    for (int e = 0; e < code.Escapes; ++e) Out[n++] = kGSMEscape;
    Out[n++] = code.Code;
  }
  return n;
}

size_t PackedSize(int32_t Septets, int32_t FillBits) {
  if (Septets <= 0) return 0;
  return (static_cast<size_t>(ClampFillBits(FillBits)) + 7 * static_cast<size_t>(Septets) + 7) / 8;
}

int32_t AppendPackedSeptets(const uint8_t* Text, size_t Size, int32_t FillBits, TbcGSMAlphabet Alphabet,
                            std::vector<uint8_t>& Out) {
  if (Size == 0) return 0;  // no septets, and no octet for the fill bits either

  // Room for the worst case (every character escaped), so that the text is
  // translated once, in the same pass that packs it.
  const int levels = EscapeLevels(Alphabet);
  Out.reserve(Out.size() + PackedSize(SeptetsAtMost(Size, levels), FillBits));
  TSeptetWriter writer(Out, ClampFillBits(FillBits));
  size_t septets = 0;
  for (size_t i = 0; i < Size; ++i) {
    const TGSMCode code = EncodeCharacter(Text[i], levels);
    for (int e = 0; e < code.Escapes; ++e) writer.Put(kGSMEscape);
    writer.Put(code.Code);
    septets += code.Escapes + 1u;
  }
  writer.Finish();
  return static_cast<int32_t>(septets);
}

int32_t MostSeptets(size_t Size, TbcGSMAlphabet Alphabet) { return SeptetsAtMost(Size, EscapeLevels(Alphabet)); }

std::string UnpackSeptetsToText(const uint8_t* Data, size_t Size, int64_t SkipSeptets, int64_t SeptetCount,
                                TbcGSMAlphabet Alphabet) {
  std::string text(UnpackedRoom(Size, SkipSeptets), '\0');
  text.resize(UnpackSeptetsInto(Data, Size, SkipSeptets, SeptetCount, Alphabet, text.data(),
                                [](char Character) { return Character; }));
  return text;
}

void UnpackSeptetsToWide(const uint8_t* Data, size_t Size, int64_t SkipSeptets, int64_t SeptetCount,
                         TbcGSMAlphabet Alphabet, std::u16string& Text) {
  const TbcCodePageTable& page = AnsiCodePage();
  Text.resize(UnpackedRoom(Size, SkipSeptets));
  Text.resize(UnpackSeptetsInto(Data, Size, SkipSeptets, SeptetCount, Alphabet, Text.data(),
                                [&page](char Character) { return page[static_cast<uint8_t>(Character)]; }));
}

}  // namespace tlvn::detail
