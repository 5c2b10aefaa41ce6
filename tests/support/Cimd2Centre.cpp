/*
 * Builds and reads CIMD2 frames for the fake centre with its own arithmetic. Cimd2Frame writes a
 * zero-padded header and TAB-ended parameters, then appends Cimd2Checksum of that text.
 * ParseCimd2Frame splits a received frame back into header numbers, parameters and the two
 * checksum characters, and Cimd2ChecksumRight recomputes the sum to compare it. Cimd2Answer builds
 * a reply from a parsed request.
 */
#include "Cimd2Centre.h"

#include <cstdio>

namespace {

constexpr char kTAB = '\t';

// Zero-pads Value to at least Count digits: Digits(3, 2) is "03" and Digits(7, 3) is "007"; a
// wider value keeps all its digits.
std::string Digits(int Value, int Count) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", Count, Value);
  return text;
}

// Returns -1 for empty text or any non-digit, so a malformed code can be told apart from 0.
int Number(const std::string& Text) {
  if (Text.empty()) return -1;
  int value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string Cimd2Checksum(const std::string& Text) {
  // The sum starts at the value of STX, adds each byte and keeps the low eight bits; for example,
  // text "A" gives 0x02 + 0x41 = 0x43, written "43".
  unsigned sum = kSTX;
  for (unsigned char c : Text) sum += c;
  char checksum[4];
  std::snprintf(checksum, sizeof checksum, "%02X", sum & 0xFF);
  return checksum;
}

Bytes Cimd2Frame(int OpCode, int PacketNumber, const Cimd2Params& Params) {
  std::string text = Digits(OpCode, 2) + ":" + Digits(PacketNumber, 3) + kTAB;
  for (const auto& [code, value] : Params) text += Digits(code, 3) + ":" + value + kTAB;
  return Cimd2Raw(text + Cimd2Checksum(text));
}

bool Cimd2Parsed::Has(int Code) const {
  for (const auto& [code, value] : Params)
    if (code == Code) return true;
  return false;
}

std::string Cimd2Parsed::Param(int Code) const {
  std::string found;
  for (const auto& [code, value] : Params)
    if (code == Code) found = value;
  return found;
}

std::optional<Cimd2Parsed> ParseCimd2Frame(const Bytes& Frame) {
  // Eleven bytes is the smallest frame that holds STX, "OO:NNN<TAB>", two checksum characters and
  // ETX.
  if (Frame.size() < 11 || Frame.front() != kSTX || Frame.back() != kETX) return std::nullopt;
  const std::string text(Frame.begin() + 1, Frame.end() - 1);
  if (text[2] != ':' || text[6] != kTAB) return std::nullopt;
  Cimd2Parsed parsed;
  parsed.OpCode = Number(text.substr(0, 2));
  parsed.PacketNumber = Number(text.substr(3, 3));
  size_t at = 7;
  for (;;) {
    const size_t tab = text.find(kTAB, at);
    if (tab == std::string::npos) break;
    const std::string param = text.substr(at, tab - at);
    // Each part up to the next TAB must be three digits, a colon and a value; what follows the
    // last TAB is the checksum, whose value is not checked here.
    if (param.size() < 4 || param[3] != ':' || Number(param.substr(0, 3)) < 0) return std::nullopt;
    parsed.Params.emplace_back(Number(param.substr(0, 3)), param.substr(4));
    at = tab + 1;
  }
  parsed.Checksum = text.substr(at);
  if (parsed.Checksum.size() != 2) return std::nullopt;
  return parsed;
}

bool Cimd2ChecksumRight(const Bytes& Frame) {
  if (Frame.size() < 4 || Frame.front() != kSTX || Frame.back() != kETX) return false;
  // The checksum is the two bytes just before ETX; the summed text runs from after STX up to them.
  const std::string text(Frame.begin() + 1, Frame.end() - 3);
  return Cimd2Checksum(text) == std::string(Frame.end() - 3, Frame.end() - 1);
}

Bytes Cimd2Answer(const Cimd2Parsed& Request, const Cimd2Params& Params) {
  return Cimd2Frame(Request.OpCode + 50, Request.PacketNumber, Params);
}

std::string Cimd2TimeStamp(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  // Year % 100 keeps two digits: 2004 gives "04".
  return Digits(Year % 100, 2) + Digits(Month, 2) + Digits(Day, 2) + Digits(Hour, 2) + Digits(Minute, 2) +
         Digits(Second, 2);
}
