/*
 * Builds and reads SEMA frames for the fake centre: a 10-octet header whose last two octets give
 * the body length, lowest first, then the body. SemaFrameLength cuts frames out of the stream,
 * SemaFrame and the body structs assemble what the centre sends by joining parts with operator+,
 * and the header readers read fields of the client's frames, with missing octets read as 0.
 */
#include "SemaCentre.h"

namespace sematest {

namespace {

constexpr size_t kHeader = 10;

uint8_t At(const Bytes& Frame, size_t Offset) { return Offset < Frame.size() ? Frame[Offset] : 0; }

}  // namespace

size_t SemaFrameLength(const Bytes& Buffer) {
  if (Buffer.size() < kHeader) return 0;
  // Octets 8 and 9 hold the body length, lowest first: 05 01 gives 10 + 261 = 271.
  const size_t length = kHeader + (size_t{Buffer[8]} | size_t{Buffer[9]} << 8);
  return Buffer.size() >= length ? length : 0;
}

Bytes SemaFrame(uint32_t Reference, uint8_t Class, uint8_t Operation, const Bytes& Body) {
  Bytes frame = Le32(Reference);
  frame.push_back(Class);
  frame.push_back(Operation);
  // Octets 6 and 7 are always written as zero.
  frame.push_back(0);
  frame.push_back(0);
  frame.push_back(static_cast<uint8_t>(Body.size() & 0xFF));
  frame.push_back(static_cast<uint8_t>(Body.size() >> 8 & 0xFF));
  return frame + Body;
}

uint32_t SemaReference(const Bytes& Frame) {
  return uint32_t{At(Frame, 0)} | uint32_t{At(Frame, 1)} << 8 | uint32_t{At(Frame, 2)} << 16 |
         uint32_t{At(Frame, 3)} << 24;
}
uint8_t SemaClass(const Bytes& Frame) { return At(Frame, 4); }
uint8_t SemaOperation(const Bytes& Frame) { return At(Frame, 5); }
Bytes SemaBody(const Bytes& Frame) {
  return Frame.size() > kHeader ? Bytes(Frame.begin() + kHeader, Frame.end()) : Bytes{};
}

Bytes operator+(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

Bytes Chars(const std::string& Text) { return Bytes(Text.begin(), Text.end()); }

Bytes Plain(const std::string& Address) { return Bytes{static_cast<uint8_t>(Address.size())} + Chars(Address); }

Bytes Typed(const std::string& Address, uint8_t TON, uint8_t NPI) {
  static const char kDigits[] = "0123456789ABCDEF";
  // TON is offset by 8 before it becomes one hexadecimal digit: TON 1 and NPI 1 give the
  // characters '9' and '1', and the length octet counts these two along with the address.
  return Bytes{static_cast<uint8_t>(Address.size() + 2), static_cast<uint8_t>(kDigits[(TON + 8) & 0x0F]),
               static_cast<uint8_t>(kDigits[NPI & 0x0F])} +
         Chars(Address);
}

Bytes Le32(uint32_t Value) {
  return Bytes{static_cast<uint8_t>(Value & 0xFF), static_cast<uint8_t>(Value >> 8 & 0xFF),
               static_cast<uint8_t>(Value >> 16 & 0xFF), static_cast<uint8_t>(Value >> 24 & 0xFF)};
}

Bytes SemaDelivery::Body() const {
  return Destination + Skipped + Originator +
         Bytes{DataCoding, Unread, Flags, UserDataLength, static_cast<uint8_t>(UserData.size())} + UserData;
}

Bytes SemaStatusReport::Body() const {
  return Destination + Skipped + Le32(MessageReference) + Chars(MessageTime) + Bytes{Status} + Chars(Time) + Failure +
         Originator;
}

Bytes SemaSubmitResponse(uint32_t Reference, uint8_t Result, uint32_t MessageReference, const std::string& Time) {
  Bytes body{Result};
  // Only a success (result 0) carries the message reference and the time; any other result leaves
  // a one-octet body.
  if (Result == 0) body = body + Le32(MessageReference) + Chars(Time);
  return SemaFrame(Reference, kClassResponse, kOpSubmit, body);
}

Bytes SemaResult(uint32_t Reference, uint8_t Operation, uint8_t Result) {
  return SemaFrame(Reference, kClassResponse, Operation, Bytes{Result});
}

}  // namespace sematest
