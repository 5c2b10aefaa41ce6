// The centre's side of UCP/EMI for tests and example programs: a framer that
// cuts STX..ETX frames out of a byte stream, a frame builder with its own
// length and checksum arithmetic (independent of the library's codec), a
// reader of frames into header and fields, and builders for the centre's
// operations and results.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakeCentre.h"

// The framer of the fake centre, and frames written out in full (checksum
// included) between STX and ETX.
inline size_t UcpFrameLength(const Bytes& Buffer) { return StxEtxFrameLength(Buffer); }
inline Bytes UcpRaw(const std::string& Text) { return StxEtxFrame(Text); }

// A whole frame: TRN and OT as two digits, LEN and the checksum computed.
Bytes UcpFrame(int TRN, char OR, int OT, const std::vector<std::string>& Fields);

// Fields 1..Count, all empty but those given as {number, value}.
std::vector<std::string> UcpFields(size_t Count, std::initializer_list<std::pair<size_t, std::string>> Set);

struct UcpParsed {
  int TRN = -1;
  int LEN = -1;
  char OR = 0;
  int OT = -1;
  std::vector<std::string> Fields;  // between the header and the checksum
  std::string Checksum;
  // Field number N (1-based), empty when absent.
  std::string Field(size_t N) const { return N >= 1 && N <= Fields.size() ? Fields[N - 1] : std::string(); }
};
// Reads a frame cut by UcpFrameLength; nothing when it is no STX..ETX frame
// with a 15-byte header.
std::optional<UcpParsed> ParseUcpFrame(const Bytes& Frame);
// Whether LEN and the checksum of a frame are right.
bool UcpFrameConsistent(const Bytes& Frame);

// The centre's results.
Bytes UcpAck(int TRN, int OT, const std::string& SystemMessage = {});  // "A//SM/" for 5x, "A/SM/" otherwise
Bytes UcpNack(int TRN, int OT, const std::string& ErrorCode, const std::string& SystemMessage = {});

// The centre's operations (33-field layout): a delivered message (52) and a
// delivery notification (53). Empty values leave their fields empty.
struct UcpDelivery {
  int TRN = 0;
  std::string AdC{}, OAdC{}, SCTS{}, MT = "3", NB{}, Msg{}, XSer{};
};
Bytes UcpDeliver(const UcpDelivery& D);
struct UcpNotification {
  int TRN = 0;
  std::string AdC{}, OAdC{}, SCTS{}, Dst{}, Rsn{}, DSCTS{};
};
Bytes UcpNotify(const UcpNotification& N);

// A time stamp DDMMYYhhmmss of the given parts.
std::string UcpTimeStamp(int Year, int Month, int Day, int Hour, int Minute, int Second);
// Octets as upper-case hexadecimal text.
std::string UcpHex(const std::string& Octets);
