// The centre's side of CIMD2 for tests: a framer that cuts STX..ETX frames
// out of a byte stream, a frame builder with its own checksum arithmetic
// (independent of the library's codec), and a reader of frames into header
// and parameters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakeCentre.h"

// The framer of the fake centre, and frames written out in full (checksum
// included) between STX and ETX.
inline size_t Cimd2FrameLength(const Bytes& Buffer) { return StxEtxFrameLength(Buffer); }
inline Bytes Cimd2Raw(const std::string& Text) { return StxEtxFrame(Text); }

using Cimd2Params = std::vector<std::pair<int, std::string>>;

// The two upper-case hexadecimal digits of the checksum of Text (the bytes
// from STX through the last TAB, STX not included in Text).
std::string Cimd2Checksum(const std::string& Text);

// A whole frame: "OO:NNN<TAB>", each parameter "CCC:value<TAB>", checksum.
Bytes Cimd2Frame(int OpCode, int PacketNumber, const Cimd2Params& Params = {});

struct Cimd2Parsed {
  int OpCode = -1;
  int PacketNumber = -1;
  Cimd2Params Params;
  std::string Checksum;
  bool Has(int Code) const;
  // The value of the last parameter Code; empty when absent.
  std::string Param(int Code) const;
};
// Reads a frame; nothing when it is no STX..ETX frame with a header of
// "OO:NNN<TAB>" and parameters of "CCC:value<TAB>".
std::optional<Cimd2Parsed> ParseCimd2Frame(const Bytes& Frame);
// Whether the checksum of a frame is right.
bool Cimd2ChecksumRight(const Bytes& Frame);

// The centre's answer to a request: its operation code plus 50, its packet
// number.
Bytes Cimd2Answer(const Cimd2Parsed& Request, const Cimd2Params& Params = {});

// A time stamp YYMMDDhhmmss of the given parts.
std::string Cimd2TimeStamp(int Year, int Month, int Day, int Hour, int Minute, int Second);
