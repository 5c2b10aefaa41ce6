// Writes a test conversation as a packet capture (one TCP connection over
// IPv4 loopback) and reads it back with tshark, so that an independent
// dissector can check what the library sent and received.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FakeCentre.h"

class PcapConversation {
 public:
  PcapConversation(uint16_t ClientPort, uint16_t ServerPort);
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
// Runs tshark with the arguments (no shell) and returns what it printed on
// standard output; nothing when it could not run or failed.
std::optional<std::string> RunTshark(const std::vector<std::string>& Args);
// A fresh path for a temporary file with the given suffix.
std::string TempPath(const std::string& Suffix);
