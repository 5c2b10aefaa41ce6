// Writes a test conversation as a packet capture (one TCP connection over
// IPv4 loopback) and reads it back with tshark, so that an independent
// dissector can check what the library sent and received; and the rule for
// tests that need such an independent peer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FakeCentre.h"

// One frame of a conversation and the side that sent it.
struct LoggedFrame {
  bool FromClient;
  Bytes Frame;
};

class PcapConversation {
 public:
  PcapConversation(uint16_t ClientPort, uint16_t ServerPort);
  // One segment a frame, in order.
  PcapConversation(uint16_t ClientPort, uint16_t ServerPort, const std::vector<LoggedFrame>& Frames);
  void ClientToServer(const Bytes& Payload);
  void ServerToClient(const Bytes& Payload);
  // Writes the capture, handshake included; false when the file cannot be written.
  bool Write(const std::string& Path) const;

 private:
  void Segment(bool FromClient, uint8_t Flags, const Bytes& Payload);

  uint16_t FClientPort, FServerPort;
  uint32_t FClientSeq = 1000, FServerSeq = 5000;
  std::vector<Bytes> FPackets;
};

// True when tshark is installed.
bool HaveTshark();
// When TLVN_REQUIRE_PEERS is set (CI), a missing independent peer fails the
// test instead of skipping it.
bool PeersRequired();
// Whether the independent peer Name (e.g. "tshark") is Present. When it is
// missing, skips the test, or fails it when peers are required; the caller
// returns on false.
bool RequirePeer(bool Present, const std::string& Name);
// Runs tshark with the arguments (no shell) and returns what it printed on
// standard output; nothing when it could not run or failed.
std::optional<std::string> RunTshark(const std::vector<std::string>& Args);
// One decoded packet: each field asked for, repeated values joined by ",".
using TsharkRow = std::map<std::string, std::string>;
// Decodes the capture at Path with tshark, traffic on Port read as Protocol
// (e.g. "ucp"), and returns one row per packet with Fields; nothing when
// tshark could not run.
std::optional<std::vector<TsharkRow>> TsharkRows(const std::string& Path, uint16_t Port, const std::string& Protocol,
                                                 const std::vector<std::string>& Fields);
// The conversation as tshark decodes it, traffic on ServerPort read as
// Protocol: one row per frame, in order, with Fields. Every frame of the
// protocol shows the first field (the handshake's rows, which do not, are
// left out). Fails the test, and gives nothing, when tshark cannot decode the
// capture or the rows do not match the frames one to one; fails it, too, for
// every row tshark flagged (see TsharkFlagged).
std::optional<std::vector<TsharkRow>> DissectConversation(const std::vector<LoggedFrame>& Frames, uint16_t ServerPort,
                                                          const std::string& Protocol, std::vector<std::string> Fields);
// What a decoded row must show: a value for each field named.
using TsharkExpected = std::map<std::string, std::string>;
// Expects Row to show every value of Expected.
void ExpectRowShows(const TsharkRow& Row, const TsharkExpected& Expected);
// Whether tshark flagged the row: malformed, or an expert item of warning
// level or above. The row must hold the fields "_ws.malformed" and
// "_ws.expert.severity".
bool TsharkFlagged(const TsharkRow& Row);
// A fresh path for a temporary file with the given suffix.
std::string TempPath(const std::string& Suffix);
