// The blocking TCP client: connecting, ports out of range, error numbers,
// sending, waiting and closing under a blocked reader.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "FakeCentre.h"
#include "TestProtocol.h"
#include "bcTcpClient.h"

using namespace std::chrono_literals;

namespace {

// Returns the whole buffer's size; FakeCentre takes it as its one constructor argument.
size_t WholeBuffer(const Bytes& Buffer) { return Buffer.size(); }

TEST(WinsockErrors, SystemErrorsMapToWindowsSocketsNumbers) {
  const struct {
    int System;
    int32_t Winsock;
  } cases[] = {
      {0, 0},         {EINTR, 10004},      {ECONNRESET, 10054},   {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061},
      {EPIPE, 10053}, {EADDRINUSE, 10048}, {EHOSTUNREACH, 10065}, {ENOTCONN, 10057},  {EDOM, 10107},
  };
  // Each case maps an errno value to its Windows Sockets number, 0 staying 0; streaming the system
  // value names a failing case.
  for (const auto& c : cases) EXPECT_EQ(WinsockErrorOf(c.System), c.Winsock) << c.System;
}

class TcpClientTest : public ::testing::Test {
 protected:
  // Points the client at the centre on loopback and succeeds only once the centre has also seen
  // the client arrive, so a test can rely on both ends afterwards.
  bool Connect() {
    Client.SetRemoteHost("127.0.0.1");
    Client.SetRemotePort(std::to_string(Centre.Port()));
    return Client.Connect() && Centre.WaitForClient();
  }
  // Declared before Client, so the centre is built first and destroyed last.
  FakeCentre Centre{WholeBuffer};
  TbcTcpClient Client;
};

TEST_F(TcpClientTest, ConnectSendAndReceive) {
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(Client.Connected());
  // A second Connect while connected returns true without dialling again, which the accepted count
  // of 1 confirms.
  EXPECT_TRUE(Client.Connect()) << "true at once while connected";
  EXPECT_EQ(Centre.ClientsAccepted(), 1u);
  EXPECT_EQ(Client.SendBuf("ping", 4), 4);
  EXPECT_EQ(Centre.NextFrame(), ToBytes("ping"));
  Centre.Send(ToBytes("pong"));
  // Waits for the reply first, so ReceiveBuf finds its four bytes already there.
  ASSERT_TRUE(Client.WaitForData(2000));
  char buffer[4];
  EXPECT_EQ(Client.ReceiveBuf(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "pong");
}

TEST_F(TcpClientTest, ChangingAnEndpointClosesTheSocketAndAnEqualValueDoesNot) {
  ASSERT_TRUE(Connect());
  // Setting the port to the value it already has leaves the connection open; only a changed value
  // closes it, even a host name that may reach the same machine.
  Client.SetRemotePort(std::to_string(Centre.Port()));
  EXPECT_TRUE(Client.Connected());
  Client.SetRemoteHost("localhost");
  EXPECT_FALSE(Client.Connected());
  EXPECT_TRUE(Centre.WaitForClientClosed());
}

TEST_F(TcpClientTest, BindsToTheLocalAddressFirst) {
  Client.SetLocalHost("127.0.0.1");
  ASSERT_TRUE(Connect());
  Client.Close();
  Client.SetLocalHost("192.0.2.1");  // not an address of this machine
  EXPECT_FALSE(Client.Connect());
  // The bind to an address this machine lacks fails before any dial, with WSAEADDRNOTAVAIL.
  EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);
}

TEST_F(TcpClientTest, FailedConnectsNeverReportZero) {
  const struct {
    const char* Host;
    const char* Port;
    int32_t Error;
  } cases[] = {
      {"no-such-host.invalid", "80", WSAHOST_NOT_FOUND},
      {"127.0.0.1", "not-a-port", WSATYPE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    TbcTcpClient client;
    client.SetRemoteHost(c.Host);
    client.SetRemotePort(c.Port);
    EXPECT_FALSE(client.Connect());
    // Each failure sets its own error; a resolver failure must not leave 0.
    EXPECT_EQ(WSAGetLastError(), c.Error) << c.Host << ":" << c.Port;
  }
}

// Port numbers out of range would be cut to 16 bits by the resolver: the
// centre's port + 65536 would dial the centre itself.
class PortRangeTest : public TcpClientTest {
 protected:
  // A port shifted by 65536 reads the same in 16 bits: with the centre on 40000, 40000 + 65536 =
  // 105536 would wrap back to 40000.
  std::string Shifted(int Offset) const { return std::to_string(Centre.Port() + Offset); }
  // How many clients the centre accepted before a probe that connects after
  // them: connections are accepted in order, so once the probe's bytes come
  // in, any earlier one has been counted.
  size_t AcceptedBeforeAProbe() {
    TbcTcpClient probe;
    probe.SetRemoteHost("127.0.0.1");
    probe.SetRemotePort(std::to_string(Centre.Port()));
    EXPECT_TRUE(probe.Connect());
    EXPECT_EQ(probe.SendBuf("probe", 5), 5);
    EXPECT_EQ(Centre.NextFrame(), ToBytes("probe"));
    // Subtracts one for the probe itself.
    return Centre.ClientsAccepted() - 1;
  }
};

TEST_F(PortRangeTest, TheClientRefusesPortsOutOfRangeAndDialsNothing) {
  const std::string port = std::to_string(Centre.Port());
  const struct {
    std::string Remote, Local;
  } cases[] = {
      {Shifted(65536), ""}, {Shifted(-65536), ""}, {"0", ""},    {"-1", ""}, {"", ""},
      {"99999999999", ""},  {port, "65536"},       {port, "-1"},
  };
  // Each case is refused with WSAEADDRNOTAVAIL and the client stays unconnected, whether the bad
  // port is the remote or the local one.
  for (const auto& c : cases) {
    TbcTcpClient client;
    client.SetRemoteHost("127.0.0.1");
    client.SetRemotePort(c.Remote);
    client.SetLocalPort(c.Local);
    EXPECT_FALSE(client.Connect()) << c.Remote << " from " << c.Local;
    EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL) << c.Remote << " from " << c.Local;
    EXPECT_FALSE(client.Connected());
  }
  // None of the refused ports reached the centre, not even the shifted ones that would wrap to its
  // port.
  EXPECT_EQ(AcceptedBeforeAProbe(), 0u);

  // A local port of "0" is in range and means any port, so this connect succeeds.
  Client.SetLocalPort("0");  // any
  EXPECT_TRUE(Connect());
}

TEST_F(PortRangeTest, TheComponentReturnsAddressNotAvailable) {
  const int32_t port = Centre.Port();
  const struct {
    int32_t Remote, Local;
  } cases[] = {
      {port + 65536, 0}, {port - 65536, 0}, {0, 0}, {-1, 0}, {port, 65536}, {port, -1},
  };
  for (const auto& c : cases) {
    TTestVane vane;
    // ConnectEx returns the error number itself, 0 on success, rather than a flag.
    EXPECT_EQ(vane.ConnectEx("", c.Local, "127.0.0.1", c.Remote), WSAEADDRNOTAVAIL) << c.Remote << " from " << c.Local;
    EXPECT_EQ(vane.State(), rsNotConnected) << c.Remote << " from " << c.Local;
  }
  TTestVane vane;
  // The plain Connect applies the same range check as ConnectEx.
  EXPECT_EQ(vane.Connect("127.0.0.1", port + 65536), WSAEADDRNOTAVAIL);
  EXPECT_EQ(vane.State(), rsNotConnected);
  EXPECT_EQ(AcceptedBeforeAProbe(), 0u);

  EXPECT_EQ(vane.ConnectEx("127.0.0.1", 0, "127.0.0.1", port), 0) << "local port 0 is any port";
  EXPECT_EQ(vane.State(), rsConnected);
}

TEST_F(TcpClientTest, SendingToAClosedPeerFailsWithoutSignal) {
  ASSERT_TRUE(Connect());
  Centre.ResetClient();
  const std::string block(65536, 'x');
  int result = 0;
  // Repeats 64 KiB sends, at most 100, until one fails: sends can still be accepted locally before
  // the reset is noticed.
  for (int i = 0; i < 100 && result >= 0; ++i) result = Client.SendBuf(block.data(), static_cast<int>(block.size()));
  EXPECT_EQ(result, -1);  // and the process is still alive: no SIGPIPE
  EXPECT_NE(WSAGetLastError(), 0);
}

TEST_F(TcpClientTest, WaitForDataTimesOutAndSeesTheEndOfTheStream) {
  ASSERT_TRUE(Connect());
  // A 20 ms wait with nothing arriving fails with WSAETIMEDOUT.
  EXPECT_FALSE(Client.WaitForData(20));
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  Centre.CloseClient();
  // After the centre's orderly close the wait fails too, but without an error, which tells an end
  // of stream from a time-out or a reset.
  EXPECT_FALSE(Client.WaitForData(2000));
  EXPECT_EQ(WSAGetLastError(), 0) << "an orderly close records no error";
}

TEST_F(TcpClientTest, ResetIsReportedAsAnError) {
  ASSERT_TRUE(Connect());
  Centre.ResetClient();
  EXPECT_FALSE(Client.WaitForData(2000));
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

// A reset right behind bytes that a longer peek reads ahead: the system tells
// of the reset once, during that peek, and the wait after the bytes must
// still report it (not an orderly close).
TEST_F(TcpClientTest, ResetBehindPendingBytesIsReportedOnceTheyAreTaken) {
  ASSERT_TRUE(Connect());
  Centre.Send(Bytes{1, 2, 3});
  ASSERT_TRUE(Client.WaitForData(2000));
  Centre.ResetClient();
  Bytes buffer(64);
  // Each 64-octet peek returns only the 3 pending octets; repeating it checks that the reset seen
  // during a peek is neither lost nor reported early.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Client.PeekBuf(buffer.data(), 64), 3);
  ASSERT_EQ(Client.ReceiveBuf(buffer.data(), 3), 3);
  // With the bytes taken, the reset noticed during the peeks must now surface as WSAECONNRESET.
  EXPECT_FALSE(Client.WaitForData(2000));
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(TcpClientTest, CloseWakesABlockedReaderWithInterrupted) {
  ASSERT_TRUE(Connect());
  int32_t error = -1;
  bool result = true;
  std::thread reader([&] {
    result = Client.WaitForData(-1);
    error = WSAGetLastError();
  });
  std::this_thread::sleep_for(20ms);  // let the reader block (the close must wake it either way)
  // Closing from another thread must end the reader's indefinite wait with WSAEINTR.
  Client.Close();
  reader.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(error, WSAEINTR);
  EXPECT_FALSE(Client.WaitForData(-1)) << "a reader coming back after the close";
  EXPECT_EQ(WSAGetLastError(), WSAEINTR);
  // After the close there is no socket at all, so sending reports WSAENOTSOCK rather than an
  // interrupt.
  EXPECT_EQ(Client.SendBuf("x", 1), -1);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(TcpClientTest, PeekDoesNotConsumeAndAShortPeekWaitsForNewBytes) {
  ASSERT_TRUE(Connect());
  Centre.Send(ToBytes("abc"));
  ASSERT_TRUE(Client.WaitForData(2000));
  char buffer[8] = {};
  EXPECT_EQ(Client.PeekBuf(buffer, 3), 3);
  // A longer peek still returns only the 3 octets there are.
  EXPECT_EQ(Client.PeekBuf(buffer, 8), 3);
  EXPECT_FALSE(Client.WaitForData(20)) << "the short peek saw every pending byte";
  Centre.Send(ToBytes("defgh"));
  ASSERT_TRUE(Client.WaitForData(2000));
  // Now all 8 octets are pending, and the receive takes them in order.
  EXPECT_EQ(Client.PeekBuf(buffer, 8), 8);
  EXPECT_EQ(Client.ReceiveBuf(buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
}

}  // namespace
