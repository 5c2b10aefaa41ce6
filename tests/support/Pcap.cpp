/*
 * Builds a synthetic capture of one TCP conversation over loopback and has tshark dissect it.
 * PcapConversation makes IPv4 packets for a three-way handshake, then one or more data segments
 * per logged frame, tracking each side's sequence number; Write stores them as a pcap file.
 * RunTshark spawns tshark and collects its standard output, and TsharkRows turns field output into
 * one map per packet. DissectConversation ties these together and fails the test on flagged rows
 * or a frame-count mismatch. RequirePeer decides between skipping and failing when a peer such as
 * tshark is absent.
 */
#include "Pcap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v >> 16));
  Put16(b, static_cast<uint16_t>(v));
}
void PutLE32(std::ofstream& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 24)};
  out.write(bytes, 4);
}

// Adds big-endian 16-bit words starting at From, padding an odd last byte with zero; carries are
// folded back until the sum fits 16 bits, and the result is inverted.
uint16_t Checksum(const Bytes& Data, size_t From, size_t Count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < Count; i += 2)
    sum += static_cast<uint32_t>(Data[From + i] << 8 | (i + 1 < Count ? Data[From + i + 1] : 0));
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

constexpr uint8_t kSyn = 0x02, kAck = 0x10, kPsh = 0x08;

}  // namespace

PcapConversation::PcapConversation(uint16_t ClientPort, uint16_t ServerPort)
    : FClientPort(ClientPort), FServerPort(ServerPort) {
  // SYN and SYN-ACK each take one sequence number though they carry no data, so the counters are
  // advanced by hand; the final ACK takes none.
  Segment(true, kSyn, {});
  ++FClientSeq;
  Segment(false, kSyn | kAck, {});
  ++FServerSeq;
  Segment(true, kAck, {});
}

PcapConversation::PcapConversation(uint16_t ClientPort, uint16_t ServerPort, const std::vector<LoggedFrame>& Frames)
    : PcapConversation(ClientPort, ServerPort) {
  for (const auto& f : Frames) {
    if (f.FromClient)
      ClientToServer(f.Frame);
    else
      ServerToClient(f.Frame);
  }
}

void PcapConversation::ClientToServer(const Bytes& Payload) { Segment(true, kPsh | kAck, Payload); }
void PcapConversation::ServerToClient(const Bytes& Payload) { Segment(false, kPsh | kAck, Payload); }

void PcapConversation::Segment(bool FromClient, uint8_t Flags, const Bytes& Payload) {
  constexpr size_t kMss = 1460;
  size_t offset = 0;
  do {
    // The do-while makes an empty payload still yield one packet. Payload is cut at 1460 bytes, so
    // 3000 bytes become segments of 1460, 1460 and 80, each advancing the sender's sequence number
    // by its size.
    const size_t n = std::min(kMss, Payload.size() - offset);
    Bytes p;
    // IPv4 header, 127.0.0.1 to 127.0.0.1.
    p.push_back(0x45);
    // After 0x45 (version 4, 20-byte header) come service type 0, the total length of both headers
    // plus data, identification 0, the don't-fragment flag, TTL 64, protocol 6 (TCP) and a zero
    // checksum that is filled in below.
    p.push_back(0);
    Put16(p, static_cast<uint16_t>(20 + 20 + n));
    Put16(p, 0);
    Put16(p, 0x4000);
    p.push_back(64);
    p.push_back(6);
    Put16(p, 0);
    Put32(p, 0x7F000001);
    Put32(p, 0x7F000001);
    // The IP checksum is taken over the header while its checksum field is still zero, then stored
    // at bytes 10 and 11.
    const uint16_t ip_sum = Checksum(p, 0, 20);
    p[10] = static_cast<uint8_t>(ip_sum >> 8);
    p[11] = static_cast<uint8_t>(ip_sum);
    // TCP header.
    uint32_t& seq = FromClient ? FClientSeq : FServerSeq;
    // Each side acknowledges what the other has sent so far; the acknowledgement field stays zero
    // unless the ACK flag is set, which in practice means only on the first SYN.
    const uint32_t ack = FromClient ? FServerSeq : FClientSeq;
    Put16(p, FromClient ? FClientPort : FServerPort);
    Put16(p, FromClient ? FServerPort : FClientPort);
    Put32(p, seq);
    Put32(p, (Flags & kAck) ? ack : 0);
    // The data offset is 5 words (20 bytes, no options), the window is 65535 and the urgent
    // pointer is 0.
    p.push_back(0x50);
    p.push_back(Flags);
    Put16(p, 65535);
    Put16(p, 0);  // checksum not computed: the dissectors do not verify it by default
    Put16(p, 0);
    p.insert(p.end(), Payload.begin() + static_cast<std::ptrdiff_t>(offset),
             Payload.begin() + static_cast<std::ptrdiff_t>(offset + n));
    seq += static_cast<uint32_t>(n);
    offset += n;
    FPackets.push_back(std::move(p));
  } while (offset < Payload.size());
}

bool PcapConversation::Write(const std::string& Path) const {
  std::ofstream out(Path, std::ios::binary);
  if (!out) return false;
  // Writes the little-endian pcap global header: magic, version 2.4, zone and accuracy zero,
  // snapshot length 262144, then the link type.
  PutLE32(out, 0xA1B2C3D4);
  const char version[4] = {2, 0, 4, 0};
  out.write(version, 4);
  PutLE32(out, 0);
  PutLE32(out, 0);
  PutLE32(out, 262144);
  PutLE32(out, 101);  // raw IP
  uint32_t usec = 0;
  for (const Bytes& packet : FPackets) {
    PutLE32(out, 1700000000);
    // Timestamps share one fixed second and step by 1000 microseconds, so the packets keep their
    // order.
    PutLE32(out, usec += 1000);
    PutLE32(out, static_cast<uint32_t>(packet.size()));
    // Captured and original lengths are equal, so nothing is truncated.
    PutLE32(out, static_cast<uint32_t>(packet.size()));
    out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
  }
  return static_cast<bool>(out);
}

// Only this fixed path is checked, the same one RunTshark executes.
bool HaveTshark() { return access("/usr/bin/tshark", X_OK) == 0; }

bool PeersRequired() {
  const char* value = std::getenv("TLVN_REQUIRE_PEERS");
  // Peers are required when the variable is set, non-empty and not "0".
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

bool RequirePeer(bool Present, const std::string& Name) {
  if (Present) return true;
  // GTEST_SKIP returns from the function it is written in, which must return void, so it sits in a
  // lambda; the skip still counts for the running test, and the false result tells the caller not
  // to go on.
  if (PeersRequired())
    ADD_FAILURE() << Name << " is required";
  else
    [&] { GTEST_SKIP() << Name << " is not here"; }();
  return false;
}

std::optional<std::string> RunTshark(const std::vector<std::string>& Args) {
  if (!HaveTshark()) return std::nullopt;
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to the pipe, the child closes its copy of the read end, and
  // standard error is discarded.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all{"tshark"};
  all.insert(all.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, "/usr/bin/tshark", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end before reading, or read would never see the end of the
  // output.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The output of a failed run, or of one ended by a signal, is thrown away.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

namespace {

std::vector<std::string> Split(const std::string& Line, char Separator) {
  std::vector<std::string> parts;
  std::stringstream stream(Line);
  std::string part;
  while (std::getline(stream, part, Separator)) parts.push_back(part);
  // getline drops an empty last part, so it is added back here: "a|b|" gives three parts, while an
  // empty line gives none.
  if (!Line.empty() && Line.back() == Separator) parts.emplace_back();
  return parts;
}

// Wireshark's expert severities: chat, note, warning, error.
constexpr long kExpertWarning = 0x600000;

}  // namespace

std::optional<std::vector<TsharkRow>> TsharkRows(const std::string& Path, uint16_t Port, const std::string& Protocol,
                                                 const std::vector<std::string>& Fields) {
  // Decodes traffic on Port as Protocol; fields are separated by '|', and repeated occurrences of
  // one field are joined by commas.
  std::vector<std::string> args = {"-r", Path,           "-d", "tcp.port==" + std::to_string(Port) + "," + Protocol,
                                   "-T", "fields",       "-E", "separator=|",
                                   "-E", "occurrence=a", "-E", "aggregator=,"};
  for (const auto& field : Fields) args.insert(args.end(), {"-e", field});
  const auto output = RunTshark(args);
  if (!output) return std::nullopt;
  std::vector<TsharkRow> rows;
  std::stringstream lines(*output);
  std::string line;
  while (std::getline(lines, line)) {
    auto values = Split(line, '|');
    // Missing trailing values become empty and extra ones are dropped, so each row holds every
    // requested field.
    values.resize(Fields.size());
    TsharkRow row;
    for (size_t i = 0; i < Fields.size(); ++i) row[Fields[i]] = values[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::vector<TsharkRow>> DissectConversation(const std::vector<LoggedFrame>& Frames, uint16_t ServerPort,
                                                          const std::string& Protocol,
                                                          std::vector<std::string> Fields) {
  const std::string path = TempPath(".pcap");
  // The client side always uses port 40000.
  const bool written = PcapConversation(40000, ServerPort, Frames).Write(path);
  EXPECT_TRUE(written) << path;
  // Fields is a copy, so these two checks are appended after the caller's fields without changing
  // the caller's list.
  Fields.insert(Fields.end(), {"_ws.malformed", "_ws.expert.severity"});
  const auto rows = written ? TsharkRows(path, ServerPort, Protocol, Fields) : std::nullopt;
  std::remove(path.c_str());
  if (!rows) {
    ADD_FAILURE() << "tshark could not decode the conversation";
    return std::nullopt;
  }
  std::vector<TsharkRow> decoded;
  for (const auto& row : *rows) {
    EXPECT_FALSE(TsharkFlagged(row)) << row.at(Fields.front());
    // Rows whose first field is empty, such as the handshake packets, are dropped; the rest must
    // match Frames one to one.
    if (!row.at(Fields.front()).empty()) decoded.push_back(row);
  }
  if (decoded.size() != Frames.size()) {
    ADD_FAILURE() << "tshark decoded " << decoded.size() << " frames of " << Frames.size();
    return std::nullopt;
  }
  return decoded;
}

void ExpectRowShows(const TsharkRow& Row, const TsharkExpected& Expected) {
  for (const auto& [field, value] : Expected) {
    auto shown = Row.find(field);
    // A field missing from the row shows as "(not asked for)", so the failure names what was
    // missing.
    EXPECT_EQ(shown != Row.end() ? shown->second : "(not asked for)", value) << field;
  }
}

bool TsharkFlagged(const TsharkRow& Row) {
  auto malformed = Row.find("_ws.malformed");
  if (malformed != Row.end() && !malformed->second.empty()) return true;
  auto severity = Row.find("_ws.expert.severity");
  if (severity == Row.end()) return false;
  for (const auto& value : Split(severity->second, ','))
    if (!value.empty() && std::stol(value, nullptr, 0) >= kExpertWarning) return true;
  return false;
}

std::string TempPath(const std::string& Suffix) {
  static std::atomic<int> counter{0};
  const char* dir = std::getenv("TMPDIR");
  // The process id and a per-process counter keep names distinct between concurrent test processes
  // and between calls; TMPDIR is used when set, and /tmp otherwise.
  return std::string(dir ? dir : "/tmp") + "/tlvn-" + std::to_string(getpid()) + "-" + std::to_string(counter++) +
         Suffix;
}
