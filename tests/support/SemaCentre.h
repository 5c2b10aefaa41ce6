// The centre's side of SEMA for tests and benchmarks: a framer that cuts
// frames out of a byte stream by the header's body length, a frame builder
// and header readers, and builders of the bodies the centre sends (deliveries,
// status reports, responses). Written apart from the library's codec, so that
// the two check each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "FakeCentre.h"

namespace sematest {

enum : uint8_t { kClassRequest = 0, kClassResponse = 1 };
enum : uint8_t {
  kOpSubmit = 0,
  kOpStatusReport = 4,
  kOpDelivery = 9,
  kOpRequestDelivery = 11,
  kOpLogin = 13,
};

// Length of the first complete frame at the start of Buffer (10 plus the
// body length of its header); 0 while it is incomplete.
size_t SemaFrameLength(const Bytes& Buffer);

// A whole frame: the header (reference little-endian, class, operation, two
// zero octets, body length little-endian), then Body.
Bytes SemaFrame(uint32_t Reference, uint8_t Class, uint8_t Operation, const Bytes& Body = {});

// Header fields of a frame (0 where the frame is too short).
uint32_t SemaReference(const Bytes& Frame);
uint8_t SemaClass(const Bytes& Frame);
uint8_t SemaOperation(const Bytes& Frame);
// The octets after the header.
Bytes SemaBody(const Bytes& Frame);

// Concatenation of body parts.
Bytes operator+(Bytes A, const Bytes& B);
// The characters of Text as octets.
Bytes Chars(const std::string& Text);
// A length octet and the characters.
Bytes Plain(const std::string& Address);
// A length octet (2 + characters), TON + 8 and NPI as upper-case hexadecimal
// digits, the characters.
Bytes Typed(const std::string& Address, uint8_t TON, uint8_t NPI);
// Four octets, lowest first.
Bytes Le32(uint32_t Value);

// The body of a delivery (operation 9).
struct SemaDelivery {
  Bytes Destination = Typed("7777", 0, 1);
  Bytes Skipped = {0, 0, 0, 0};
  Bytes Originator = Typed("4912345", 1, 1);
  uint8_t DataCoding = 0x00;
  uint8_t Unread = 0x00;
  uint8_t Flags = 0x00;
  uint8_t UserDataLength = 0;
  Bytes UserData;
  Bytes Body() const;
};

// The body of a status report (operation 4).
struct SemaStatusReport {
  Bytes Destination = Plain("4912345");
  Bytes Skipped = {0, 0, 0, 0, 0};
  uint32_t MessageReference = 12345;
  std::string MessageTime = "040622123015+0";
  uint8_t Status = 0;
  std::string Time = "040622123116+0";
  Bytes Failure;  // the failure octet, when the status carries one
  Bytes Originator = Typed("7777", 0, 1);
  Bytes Body() const;
};

// The centre's responses to the library's requests.
Bytes SemaSubmitResponse(uint32_t Reference, uint8_t Result, uint32_t MessageReference = 0,
                         const std::string& Time = "");
Bytes SemaResult(uint32_t Reference, uint8_t Operation, uint8_t Result);

}  // namespace sematest
