/*
 * Builds and reads UCP/EMI frames for tests using arithmetic of its own. UcpFrame joins TRN, LEN,
 * OR, OT and the fields, counts the length and appends the checksum. The result, operation and
 * time-stamp helpers all build on it. ParseUcpFrame splits a received frame back into header,
 * fields and checksum. UcpFrameConsistent recomputes LEN and the checksum from the bytes alone.
 * The three helpers in the anonymous namespace serve both directions.
 */
#include "UcpCentre.h"

#include <cstdio>

namespace {

// Pads with zeros to at least two digits: 5 gives "05" and 7 gives "07", while a value above 99
// keeps all its digits, so 100 gives "100".
std::string TwoDigits(int Value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", Value);
  return text;
}

// Returns -1 for empty text or for any character that is not a decimal digit, so both "" and "0x"
// read as -1; callers use -1 to mean "not a number".
int Number(const std::string& Text) {
  if (Text.empty()) return -1;
  int value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Cuts at every slash and keeps empty parts, so "A//" gives "A", "" and "". Text without a slash
// gives one part.
std::vector<std::string> Split(const std::string& Text) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t slash = Text.find('/', from);
    if (slash == std::string::npos) {
      parts.push_back(Text.substr(from));
      return parts;
    }
    parts.push_back(Text.substr(from, slash - from));
    from = slash + 1;
  }
}

}  // namespace

Bytes UcpFrame(int TRN, char OR, int OT, const std::vector<std::string>& Fields) {
  std::string body;
  // Every field, empty ones included, is followed by a slash, so an empty list leaves the body
  // empty.
  for (const auto& field : Fields) body += field + "/";
  const std::string or_ot = std::string(1, OR) + "/" + TwoDigits(OT) + "/";
  // TRN/LEN/ is 9 characters, the checksum 2.
  const size_t length = 9 + or_ot.size() + body.size() + 2;
  char len[8];
  // LEN is always written as five digits: for "01/00027/O/31/12345/0100/E7" the length is 9 + 5
  // ("O/31/") + 11 ("12345/0100/") + 2 = 27.
  std::snprintf(len, sizeof len, "%05zu", length);
  std::string text = TwoDigits(TRN) + "/" + len + "/" + or_ot + body;
  unsigned sum = 0;
  // The checksum covers every character from the TRN through the last slash; only its low byte is
  // kept, written as two upper-case hex digits.
  for (unsigned char c : text) sum += c;
  char checksum[4];
  std::snprintf(checksum, sizeof checksum, "%02X", sum & 0xFF);
  return UcpRaw(text + checksum);
}

std::vector<std::string> UcpFields(size_t Count, std::initializer_list<std::pair<size_t, std::string>> Set) {
  std::vector<std::string> fields(Count);
  for (const auto& [number, value] : Set)
    if (number >= 1 && number <= Count) fields[number - 1] = value;
  return fields;
}

std::optional<UcpParsed> ParseUcpFrame(const Bytes& Frame) {
  if (Frame.size() < 17 || Frame.front() != kSTX || Frame.back() != kETX) return std::nullopt;
  const std::string text(Frame.begin() + 1, Frame.end() - 1);
  // The first four parts are the header and the last part is the checksum; anything between them
  // is a field, so "05/00020/R/52/A///9A" yields the fields "A", "" and "".
  auto parts = Split(text);
  if (parts.size() < 5) return std::nullopt;
  UcpParsed parsed;
  parsed.TRN = Number(parts[0]);
  parsed.LEN = Number(parts[1]);
  parsed.OR = parts[2].size() == 1 ? parts[2][0] : '?';
  parsed.OT = Number(parts[3]);
  parsed.Checksum = parts.back();
  parsed.Fields.assign(parts.begin() + 4, parts.end() - 1);
  return parsed;
}

bool UcpFrameConsistent(const Bytes& Frame) {
  if (Frame.size() < 4 || Frame.front() != kSTX || Frame.back() != kETX) return false;
  const std::string text(Frame.begin() + 1, Frame.end() - 1);
  // LEN counts every character between STX and ETX; its five digits sit at offsets 3..7, after
  // "TT/".
  if (text.size() < 11 || Number(text.substr(3, 5)) != static_cast<int>(text.size())) return false;
  unsigned sum = 0;
  // The bound i + 2 < size leaves out the two checksum characters at the end.
  for (size_t i = 0; i + 2 < text.size(); ++i) sum += static_cast<unsigned char>(text[i]);
  char checksum[4];
  std::snprintf(checksum, sizeof checksum, "%02X", sum & 0xFF);
  return text.substr(text.size() - 2) == checksum;
}

Bytes UcpAck(int TRN, int OT, const std::string& SystemMessage) {
  // Results to operations 50..59 carry an extra empty field before the system message, giving
  // "A//SM/".
  if (OT >= 50 && OT < 60) return UcpFrame(TRN, 'R', OT, {"A", "", SystemMessage});
  return UcpFrame(TRN, 'R', OT, {"A", SystemMessage});
}

Bytes UcpNack(int TRN, int OT, const std::string& ErrorCode, const std::string& SystemMessage) {
  return UcpFrame(TRN, 'R', OT, {"N", ErrorCode, SystemMessage});
}

Bytes UcpDeliver(const UcpDelivery& D) {
  // Writes 33 fields, so the body holds 33 slashes, with the values at their field numbers and
  // every other field empty.
  return UcpFrame(
      D.TRN, 'O', 52,
      UcpFields(33, {{1, D.AdC}, {2, D.OAdC}, {15, D.SCTS}, {19, D.MT}, {20, D.NB}, {21, D.Msg}, {31, D.XSer}}));
}

Bytes UcpNotify(const UcpNotification& N) {
  return UcpFrame(N.TRN, 'O', 53,
                  UcpFields(33, {{1, N.AdC}, {2, N.OAdC}, {15, N.SCTS}, {16, N.Dst}, {17, N.Rsn}, {18, N.DSCTS}}));
}

std::string UcpTimeStamp(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  // The year is reduced to its last two digits and placed after day and month, so 2004-01-01
  // 12:00:00 becomes "010104120000".
  return TwoDigits(Day) + TwoDigits(Month) + TwoDigits(Year % 100) + TwoDigits(Hour) + TwoDigits(Minute) +
         TwoDigits(Second);
}

std::string UcpHex(const std::string& Octets) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : Octets) {
    // High nibble first, so each octet becomes exactly two characters.
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0x0F];
  }
  return hex;
}
