// The SMPP component against an independent centre: Perl's Net::SMPP,
// scripted by smpp_centre.pl, which checks each PDU it decodes. Every PDU of
// each conversation is then replayed through tshark's SMPP dissector, which
// must decode it without a malformed item.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "Pcap.h"
#include "Pump.h"
#include "bcCodePage.h"
#include "bcTellvaneSMPP.h"

// The child gets this environment, so it sees TLVN_TEST_DATA and whatever else the test process
// has set.
extern char** environ;

using namespace std::chrono_literals;

namespace {

// The Perl centre as a child process whose standard output the test reads.
class PerlCentre {
 public:
  // Spawns `perl smpp_centre.pl <Scenario>` with its standard output on a pipe, then waits up to
  // 10 s for the script's first line. Any failure along the way (no pipe, no spawn, no line, a
  // first line not starting with "PORT ") leaves FPort at 0.
  explicit PerlCentre(const std::string& Scenario) {
    const char* data = std::getenv("TLVN_TEST_DATA");
    // Without TLVN_TEST_DATA the script is looked up relative to the working directory, as
    // tests/smpp/smpp_centre.pl.
    const std::string script = std::string(data ? data : "tests") + "/smpp/smpp_centre.pl";
    int out[2];
    // Without a pipe both FPid and FOut stay -1, so Finish returns -1 and the destructor has
    // nothing to do.
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes file descriptor 1, and the read end is closed
    // there.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string perl = "perl";
    char* argv[] = {perl.data(), const_cast<char*>(script.c_str()), const_cast<char*>(Scenario.c_str()), nullptr};
    // FPid is forced to -1 on failure, because the destructor and Finish only act on a positive
    // pid.
    if (posix_spawnp(&FPid, "perl", &actions, nullptr, argv, environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end; otherwise read would never see end of file
    // after the child exits.
    close(out[1]);
    FOut = out[0];
    if (FPid <= 0) return;
    auto first = NextLine(10s);
    // For example "PORT 4321" yields substr(5) == "4321" and port 4321. The first line is also
    // kept in FLines like every later one.
    if (first && first->rfind("PORT ", 0) == 0) FPort = static_cast<uint16_t>(std::stoi(first->substr(5)));
  }
  // A child still running here (Finish not called, or timed out) is killed and then reaped. After
  // a successful Finish, FPid is -1 and nothing is signalled.
  ~PerlCentre() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FOut >= 0) close(FOut);
  }
  PerlCentre(const PerlCentre&) = delete;
  PerlCentre& operator=(const PerlCentre&) = delete;

  // 0 when the centre did not start (Perl or Net::SMPP missing).
  uint16_t Port() const { return FPort; }

  // Reads the rest of the output and waits for the exit: the exit status, or
  // -1 when the centre did not end in time.
  int Finish(std::chrono::milliseconds TimeOut = 10s) {
    // Each line gets a fresh TimeOut, so draining can take longer than TimeOut in total. It stops
    // at end of file or after TimeOut of silence.
    while (NextLine(TimeOut)) {
    }
    if (FPid <= 0) return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + TimeOut;
    // Polls for the exit every 10 ms without blocking, giving up once the deadline passes.
    while (waitpid(FPid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      poll(nullptr, 0, 10);
    }
    // The child is reaped, so the destructor must neither kill nor wait for it again.
    FPid = -1;
    // An exit by signal counts as -1, like a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::vector<std::string>& Lines() const { return FLines; }

 private:
  // Hands out one buffered line at a time, reading more output in chunks of up to 4096 bytes while
  // none is complete. The deadline covers all reads of one call. Returns nullopt on timeout, end
  // of file or read error; an unterminated last fragment stays in FBuffer.
  std::optional<std::string> NextLine(std::chrono::milliseconds TimeOut) {
    const auto deadline = std::chrono::steady_clock::now() + TimeOut;
    for (;;) {
      const auto end = FBuffer.find('\n');
      if (end != std::string::npos) {
        std::string line = FBuffer.substr(0, end);
        FBuffer.erase(0, end + 1);
        FLines.push_back(line);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Also covers the constructor's path where the pipe was never created.
      if (FOut < 0 || left.count() <= 0) return std::nullopt;
      pollfd p{FOut, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(FOut, chunk, sizeof chunk);
      // A zero-length read is end of file: the child closed its standard output.
      if (n <= 0) return std::nullopt;
      FBuffer.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t FPid = -1;
  int FOut = -1;
  uint16_t FPort = 0;
  // Output read but not yet split into lines.
  std::string FBuffer;
  // Every line handed out so far, in order, including the PORT line.
  std::vector<std::string> FLines;
};

Bytes FromHex(const std::string& Hex) { return HexStrToBin(Hex); }

class SmppPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bounds each wait for a response. The keep-alive interval is kept long; the idle test lowers
    // it to 100.
    Vane.SetResponseTimeOut(3000);
    Vane.SetKeepAliveInterval(60000);
    // Each disconnect reason is appended, so WaitForReports and the tests can count and compare
    // them.
    Vane.OnDisconnected = [this](TObject*, int32_t Reason) { Reasons.push_back(Reason); };
  }

  // Starts the scenario; false (after skipping or failing) without a peer.
  bool Start(const std::string& Scenario) {
    // emplace destroys any earlier centre, killing its child, before spawning the new one.
    Centre.emplace(Scenario);
    return RequirePeer(Centre->Port() != 0, "the Perl SMPP centre (Net::SMPP)");
  }

  // True once at least Count disconnects have been reported, or false after 10 s.
  bool WaitForReports(size_t Count) {
    return PumpUntil([&] { return Reasons.size() >= Count; }, 10s);
  }

  // The centre ended cleanly, and tshark decodes every PDU it logged.
  void ExpectCleanConversation() {
    // On failure the centre's own log lines are printed, without the hex dumps.
    ASSERT_EQ(Centre->Finish(), 0) << Joined();
    const auto& lines = Centre->Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "DONE") << Joined();
    // rfind(x, 0) == 0 is a prefix test: no line may start with FAIL.
    for (const auto& line : lines) EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
    CheckWithTshark();
  }

  // Keeps only the centre's narrative lines, so failure messages stay readable.
  std::string Joined() const {
    std::string all;
    for (const auto& line : Centre->Lines())
      if (line.rfind("C2S", 0) != 0 && line.rfind("S2C", 0) != 0) all += line + "\n";
    return all;
  }

  // Each connection the centre logged, decoded by tshark: one PDU a row, none
  // flagged.
  void CheckWithTshark() {
    // Without tshark the conversation check is skipped or failed by RequirePeer, as in Start.
    if (!RequirePeer(HaveTshark(), "tshark")) return;
    std::vector<std::vector<LoggedFrame>> conversations;
    for (const auto& line : Centre->Lines()) {
      // Each "CONN" line opens a new connection's list. PDU lines logged before the first CONN are
      // ignored.
      if (line == "CONN") {
        conversations.emplace_back();
      } else if (!conversations.empty() && (line.rfind("C2S ", 0) == 0 || line.rfind("S2C ", 0) == 0)) {
        // "C2S " marks a client-to-centre PDU; the hex after the four-character prefix is the PDU
        // itself.
        conversations.back().push_back({line[0] == 'C', FromHex(line.substr(4))});
      }
    }
    ASSERT_FALSE(conversations.empty());
    for (size_t i = 0; i < conversations.size(); ++i) {
      SCOPED_TRACE("conversation " + std::to_string(i));
      // Each connection is dissected on the centre's port, so tshark treats the traffic as SMPP.
      DissectConversation(conversations[i], Centre->Port(), "smpp", {"smpp.command_id"});
    }
  }

  std::optional<PerlCentre> Centre;
  TbcTellvaneSMPP Vane;
  std::vector<int32_t> Reasons;
};

// All three modes run against one centre, each on its own connection that ends in a disconnect.
TEST_F(SmppPeer, BindsInEachMode) {
  if (!Start("binds")) return;
  for (TbcBindModeSMPP mode : {bmTransceiver, bmTransmitter, bmReceiver}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Vane.Connect("127.0.0.1", Centre->Port()), 0);
    EXPECT_EQ(Vane.InitializeSessionEx("tlvn", "secret", 1, 2, "TEST", mode, 0x34), 0);
    EXPECT_EQ(Vane.State(), rsLoggedIn);
    Vane.Disconnect();
    // One more disconnect report is expected after each round before the next Connect.
    ASSERT_TRUE(WaitForReports(static_cast<size_t>(mode) + 1));
  }
  ExpectCleanConversation();
}

// Sets TZ for the life of the object and restores it afterwards.
class TimeZone {
 public:
  // tzset makes the C library pick up the new TZ for later local-time conversions.
  explicit TimeZone(const char* Zone) {
    if (const char* old = std::getenv("TZ")) FOld = old;
    setenv("TZ", Zone, 1);
    tzset();
  }
  ~TimeZone() {
    // A TZ that was unset before is unset again rather than set to an empty value.
    FOld ? setenv("TZ", FOld->c_str(), 1) : unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> FOld;
};

TEST_F(SmppPeer, SubmitsInEachEncodingWithAndWithoutHeaderAndOptions) {
  if (!Start("submits")) return;
  // The absolute delivery time is converted under a fixed zone, so the centre sees the same value
  // on every host.
  TimeZone utc("UTC0");
  ASSERT_EQ(Vane.Connect("127.0.0.1", Centre->Port()), 0);
  ASSERT_EQ(Vane.InitializeSession("tlvn", "secret", 1, 1, ""), 0);
  TDateTime delivery = 0;
  // 2030-01-02 03:04:05.600, used by the one case with soDeliveryTimeAbsolute.
  ASSERT_TRUE(TryEncodeDateTime(2030, 1, 2, 3, 4, 5, 600, delivery));
  struct Case {
    std::string Destination, Originator;
    std::u16string Text;
    TbcEncodingType Encoding;
    std::string Header;
    TbcSubmitOptionSet Options;
    TDateTime DeliveryTime, Validity;
    int32_t Result;
    std::string MessageID;
  } cases[] = {
      {"123", "456", u"Hello", et7BitText, "", {}, 0, 0, 0, "m2"},
      {"124", "Shop", u"Hi", et7BitText, "050003AA0201", {soRequestStatusReport}, 0, 0, 0, "m3"},
      {"125", "456", u"C0FFEE", et8BitHexadecimal, "", {soMessageClass1}, 0, 0, 0, "m4"},
      {"126", "456", u"00ff", et8BitHexadecimal, "050003AA0202", {soDirectDisplay}, 0, 0, 0, "m5"},
      {"127", "456", u"\u03A9x", etUCS2Text, "", {soValidityPeriodRelative}, 0, 1.5, 0, "m6"},
      {"128",
       "456",
       u"\u041F",
       etUCS2Text,
       "050003AA0203",
       {soMessageClass0, soDeliveryTimeAbsolute},
       delivery,
       0,
       0,
       "m7"},
      {"999", "456", u"fail", et7BitText, "", {}, 0, 0, 0x45, ""},
  };
  // The "999" case is answered with status 0x45; that status comes back as the result, and the
  // message ID comes back empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Destination);
    // Seeded with "x" so each case shows the ID is overwritten, even by an empty one.
    std::string id = "x";
    EXPECT_EQ(Vane.SubmitMessageEx(c.Destination, 1, 1, c.Originator, 1, 1, c.Text, c.Encoding, c.Header, c.Options,
                                   c.DeliveryTime, c.Validity, id),
              c.Result);
    EXPECT_EQ(id, c.MessageID);
  }
  Vane.Disconnect();
  ASSERT_TRUE(WaitForReports(1));
  ExpectCleanConversation();
}

TEST_F(SmppPeer, DeliveriesAndReceiptsReachTheEventsAndAreAnswered) {
  if (!Start("deliveries")) return;
  std::vector<std::string> events;
  Vane.OnMessageReceived = [&](TObject*, const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
                               const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                               const std::u16string& SMText, TbcEncodingType Encoding, const std::string& Header) {
    // The text is shown as the hex of its ANSI form, so characters without an ANSI octet stay
    // visible.
    events.push_back("message " + Destination + "/" + std::to_string(DestTON) + "/" + std::to_string(DestNPI) + " " +
                     Originator + "/" + std::to_string(OrigTON) + "/" + std::to_string(OrigNPI) + " " +
                     StrToHexStr(WideToAnsi(SMText)) + " " + std::to_string(Encoding) + " " + Header);
  };
  Vane.OnStatusReportReceived = [&](TObject*, const std::string& MessageID, const std::string& Destination,
                                    uint8_t DestTON, uint8_t DestNPI, const std::string& Originator, uint8_t OrigTON,
                                    uint8_t OrigNPI, uint8_t SMStatus, int32_t FailureReason) {
    events.push_back("receipt " + MessageID + " " + Destination + "/" + std::to_string(DestTON) + "/" +
                     std::to_string(DestNPI) + " " + Originator + "/" + std::to_string(OrigTON) + "/" +
                     std::to_string(OrigNPI) + " " + std::to_string(SMStatus) + " " + std::to_string(FailureReason));
  };
  ASSERT_EQ(Vane.Connect("127.0.0.1", Centre->Port()), 0);
  ASSERT_EQ(Vane.InitializeSession("tlvn", "secret", 1, 1, ""), 0);
  // No disconnect is asked for; the centre ends the session itself.
  ASSERT_TRUE(WaitForReports(1)) << "the centre closes after the third delivery";
  EXPECT_EQ(Reasons, std::vector<int32_t>{drClosed});
  // The second entry is a receipt delivered through OnStatusReportReceived, not a message.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "message 7000/0/1 4915551234/1/1 4869203F 2 050003010201",  // Ω has no ANSI octet
                        "receipt m2 4915551234/1/1 Shop/5/0 2 196650",
                        "message 7001/0/0 555/2/9 68656C6C6F20776F726C64 0 ",
                    }));
  ExpectCleanConversation();
}

TEST_F(SmppPeer, EnquireLinkOnAnIdleLinkUntilTheCentreCloses) {
  if (!Start("idle")) return;
  // A short interval makes enquire_link go out while the link is idle, until the centre closes.
  Vane.SetKeepAliveInterval(100);
  ASSERT_EQ(Vane.Connect("127.0.0.1", Centre->Port()), 0);
  ASSERT_EQ(Vane.InitializeSession("tlvn", "secret", 1, 1, ""), 0);
  ASSERT_TRUE(WaitForReports(1));
  EXPECT_EQ(Reasons, std::vector<int32_t>{drClosed});
  ExpectCleanConversation();
}

TEST_F(SmppPeer, AnswersTheCentresRequestsAndEndsTheSessionOnUnbind) {
  if (!Start("requests")) return;
  std::vector<std::string> texts;
  Vane.OnMessageReceived = [&](TObject*, const std::string&, uint8_t, uint8_t, const std::string&, uint8_t, uint8_t,
                               const std::u16string& SMText, TbcEncodingType,
                               const std::string&) { texts.push_back(WideToAnsi(SMText)); };
  ASSERT_EQ(Vane.Connect("127.0.0.1", Centre->Port()), 0);
  ASSERT_EQ(Vane.InitializeSession("tlvn", "secret", 1, 1, ""), 0);
  ASSERT_TRUE(WaitForReports(1)) << "unbind ends the session";
  // Lets the component finish closing after the report before its state is checked.
  PumpFor(50ms);
  EXPECT_EQ(Reasons, std::vector<int32_t>{drClosed});
  EXPECT_EQ(Vane.State(), rsNotConnected);
  std::string payload = "Longer than short_message:";
  // 50 words after the prefix, e.g. "... word1 word2 ... word50".
  for (int word = 1; word <= 50; ++word) payload += " word" + std::to_string(word);
  // The centre's other requests in this scenario must not reach OnMessageReceived.
  EXPECT_EQ(texts, std::vector<std::string>{payload}) << "only the delivery reaches the application";
  ExpectCleanConversation();
}

}  // namespace
