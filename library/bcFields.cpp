/*
 * Reads and writes the fields of the text and binary frames: decimal and hexadecimal digits, time
 * stamps of digit pairs, multi-octet numbers in either byte order, and the checksum that closes a
 * text frame. Readers give -1 or 0 instead of reading past what they are given, and the time-stamp
 * and positional decimal readers both rest on DecimalOrMinusOne.
 */
#include "bcFields.h"

#include <algorithm>
#include <array>

namespace bcFields {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

int32_t DecimalOrMinusOne(std::string_view Text) {
  if (Text.empty()) return -1;
  int64_t value = 0;
  for (char c : Text) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
    // Checked after every digit, so the int64 never holds more than INT32_MAX * 10 + 9;
    // "2147483648" gives -1.
    if (value > INT32_MAX) return -1;
  }
  return static_cast<int32_t>(value);
}

int32_t DecimalAt(std::span<const uint8_t> Bytes, size_t From, size_t Count) {
  // Written as a subtraction so that From + Count cannot wrap around.
  if (From > Bytes.size() || Count > Bytes.size() - From) return -1;
  return DecimalOrMinusOne(std::string_view(reinterpret_cast<const char*>(Bytes.data()) + From, Count));
}

std::string Padded(int32_t Value, size_t Digits) {
  std::string text = std::to_string(Value);
  // Padded(7, 3) gives "007"; Padded(-5, 3) stays "-5".
  if (Value >= 0 && text.size() < Digits) text.insert(0, Digits - text.size(), '0');
  return text;
}

std::string HexOctet(uint8_t Value) {
  std::string text(2, '0');
  BinToHex(&Value, 1, text.data());
  return text;
}

uint8_t HexOctetOrZero(std::string_view Pair) {
  if (Pair.size() != 2) return 0;
  const int high = HexDigitValue(Pair[0]), low = HexDigitValue(Pair[1]);
  return high < 0 || low < 0 ? 0 : static_cast<uint8_t>(high << 4 | low);
}

TDateTime DateTimeFromPairs(std::string_view Text, TDateOrder Order) {
  auto pair = [&](size_t At) {
    // A pair that starts at or past the end reads 0; an 11-character text leaves one digit at 10,
    // which also reads 0.
    if (At >= Text.size()) return 0;
    const std::string_view digits = Text.substr(At, 2);
    const int32_t value = digits.size() == 2 ? DecimalOrMinusOne(digits) : -1;
    return value < 0 ? 0 : value;
  };
  const bool yearFirst = Order == TDateOrder::YearFirst;
  // YearFirst "240315..." gives year 24, month 03, day 15; DayFirst reads "150324..." the same
  // way.
  const int year = pair(yearFirst ? 0 : 4), day = pair(yearFirst ? 4 : 0);
  TDateTime result = 0;
  // When TryEncodeDateTime refuses the fields, the result is 0 rather than a partial value.
  if (!TryEncodeDateTime(2000 + year, pair(2), day, pair(6), pair(8), pair(10), 0, result)) return 0;
  return result;
}

namespace {

uint8_t OctetAt(std::span<const uint8_t> Bytes, size_t Offset) { return Offset < Bytes.size() ? Bytes[Offset] : 0; }

}  // namespace

uint32_t BigEndianAt(std::span<const uint8_t> Bytes, size_t Offset, size_t Width) {
  uint32_t value = 0;
  // Bytes 01 02 at Width 2 give 0x0102 here and 0x0201 from LittleEndianAt.
  for (size_t i = 0; i < Width; ++i) value = value << 8 | OctetAt(Bytes, Offset + i);
  return value;
}

uint32_t LittleEndianAt(std::span<const uint8_t> Bytes, size_t Offset, size_t Width) {
  uint32_t value = 0;
  // Counts down from the last octet, so Width 0 runs no step and gives 0.
  for (size_t i = Width; i-- > 0;) value = value << 8 | OctetAt(Bytes, Offset + i);
  return value;
}

std::optional<TbcEncodingType> EncodingOfAlphabet(uint8_t DataCoding) {
  // 0x08 gives UCS2; 0x0C falls to the reserved case.
  switch ((DataCoding >> 2) & 0x03) {
    case 0:
      return et7BitText;
    case 1:
      return et8BitHexadecimal;
    case 2:
      return etUCS2Text;
    default:
      return std::nullopt;
  }
}

uint8_t LowByteSum(std::span<const uint8_t> Bytes) {
  // Only the low octet counts, so octets are summed in lanes that wrap: a
  // block of fixed size becomes vector additions even where the optimiser
  // leaves a loop of unknown length alone.
  constexpr size_t kLanes = 16;
  std::array<uint8_t, kLanes> lanes{};
  size_t at = 0;
  // at never passes the size, so the subtraction cannot wrap; the remaining fewer than 16 octets
  // are added one by one afterwards.
  for (; Bytes.size() - at >= kLanes; at += kLanes)
    for (size_t lane = 0; lane < kLanes; ++lane) lanes[lane] = static_cast<uint8_t>(lanes[lane] + Bytes[at + lane]);
  uint8_t sum = 0;
  for (uint8_t lane : lanes) sum = static_cast<uint8_t>(sum + lane);
  for (; at < Bytes.size(); ++at) sum = static_cast<uint8_t>(sum + Bytes[at]);
  return sum;
}

void FinishTextFrame(std::vector<uint8_t>& Data, size_t SumFrom) {
  // A SumFrom past the end sums nothing, giving checksum 0.
  const uint8_t checksum = LowByteSum(std::span<const uint8_t>(Data).subspan(std::min(SumFrom, Data.size())));
  const size_t at = Data.size();
  Data.resize(at + 2);
  BinToHex(&checksum, 1, reinterpret_cast<char*>(Data.data() + at));
  Data.push_back(kETX);
}

}  // namespace bcFields
