// Blocking TCP client socket on POSIX sockets.
//
// Errors are reported in Windows Sockets numbering because callers pass them
// on as result codes and disconnection reasons. WSAGetLastError() gives the
// calling thread's last error; the mapping from the system's errors is:
//
//   10004 WSAEINTR          interrupted (also: the socket was closed by
//                           another thread during a wait)
//   10009 WSAEBADF          10013 WSAEACCES         10014 WSAEFAULT
//   10022 WSAEINVAL         10024 WSAEMFILE         10035 WSAEWOULDBLOCK
//   10036 WSAEINPROGRESS    10037 WSAEALREADY       10038 WSAENOTSOCK
//   10040 WSAEMSGSIZE       10042 WSAENOPROTOOPT    10043 WSAEPROTONOSUPPORT
//   10045 WSAEOPNOTSUPP     10047 WSAEAFNOSUPPORT   10048 WSAEADDRINUSE
//   10049 WSAEADDRNOTAVAIL  10050 WSAENETDOWN       10051 WSAENETUNREACH
//   10052 WSAENETRESET      10053 WSAECONNABORTED (also a broken pipe)
//   10054 WSAECONNRESET     10055 WSAENOBUFS        10056 WSAEISCONN
//   10057 WSAENOTCONN       10058 WSAESHUTDOWN      10060 WSAETIMEDOUT
//   10061 WSAECONNREFUSED   10064 WSAEHOSTDOWN      10065 WSAEHOSTUNREACH
//   10107 WSASYSCALLFAILURE any other system error
//   11001 WSAHOST_NOT_FOUND 11002 WSATRY_AGAIN      11003 WSANO_RECOVERY
//   11004 WSANO_DATA        10109 WSATYPE_NOT_FOUND (bad port text)
//
// One thread reads (peek, receive, wait); any thread may send or
// close. Closing shuts the connection down both ways, so that a thread blocked
// on the socket wakes at once; the descriptor is released only when no call
// uses it any more, so its number is never reused under a running call.
#pragma once

#include "bcExport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

enum WinsockError : int32_t {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEMSGSIZE = 10040,
  WSAENOPROTOOPT = 10042,
  WSAEPROTONOSUPPORT = 10043,
  WSAEOPNOTSUPP = 10045,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAEHOSTDOWN = 10064,
  WSAEHOSTUNREACH = 10065,
  WSASYSCALLFAILURE = 10107,
  WSATYPE_NOT_FOUND = 10109,
  WSAHOST_NOT_FOUND = 11001,
  WSATRY_AGAIN = 11002,
  WSANO_RECOVERY = 11003,
  WSANO_DATA = 11004,
};

// The calling thread's last socket error.
TLVN_API int32_t WSAGetLastError();
// The Windows Sockets number of a system error number.
TLVN_API int32_t WinsockErrorOf(int SystemError);

class TLVN_API TbcTcpClient {
 public:
  TbcTcpClient();
  ~TbcTcpClient();
  TbcTcpClient(const TbcTcpClient&) = delete;
  TbcTcpClient& operator=(const TbcTcpClient&) = delete;

  // Setting a value different from the current one closes an open socket.
  const std::string& LocalHost() const { return FLocalHost; }
  void SetLocalHost(const std::string& Value);
  const std::string& LocalPort() const { return FLocalPort; }
  void SetLocalPort(const std::string& Value);
  const std::string& RemoteHost() const { return FRemoteHost; }
  void SetRemoteHost(const std::string& Value);
  const std::string& RemotePort() const { return FRemotePort; }
  void SetRemotePort(const std::string& Value);

  // Connects to RemoteHost:RemotePort (IPv4 or IPv6), binding first to
  // LocalHost:LocalPort when either is set. True at once when still connected.
  // On failure WSAGetLastError() is never 0. A port is a number or a service
  // name; a remote port number outside 1..65535 or a local one outside
  // 0..65535 (0: any) fails with WSAEADDRNOTAVAIL, and nothing is dialled.
  bool Connect();
  // Shut down both ways and close; nothing on a closed socket.
  void Close();
  bool Connected() const;

  // Sends every byte; never raises SIGPIPE. The count sent, or -1.
  int SendBuf(const void* Buffer, int Count, int Flags = 0);
  // Copies up to Count pending bytes without consuming them; the count, or -1.
  int PeekBuf(void* Buffer, int Count);
  // The bytes received and not yet taken, which a peek of at most that many
  // copies without a system call. For the reading thread, as PeekBuf.
  int BufferedCount() const;
  // Takes Count bytes, waiting for them; the count taken, or -1.
  int ReceiveBuf(void* Buffer, int Count);
  // Waits until data can be read, at most TimeOut milliseconds (-1: no
  // limit). True only when at least one byte can be peeked. False on an
  // error, on a closed socket, when the peer has closed the connection, and
  // on time-out. A wait on a socket that another thread has closed fails with
  // WSAEINTR, whether it began before the close or after it. After a peek
  // that found fewer bytes than it asked for, the wait is for bytes that
  // arrive after that peek, so a reader waiting for the rest of a frame
  // sleeps instead of spinning.
  bool WaitForData(int TimeOut = -1);

 private:
  struct TSocket;
  std::shared_ptr<TSocket> Socket() const;
  void SetEndpoint(std::string& Field, const std::string& Value);
  static bool FillReadAhead(TSocket& S, size_t Wanted);
  bool WaitForDataOnce(int TimeOut);

  std::string FLocalHost, FLocalPort, FRemoteHost, FRemotePort;
  mutable std::mutex FLock;  // guards FSocket
  std::shared_ptr<TSocket> FSocket;
  std::atomic<bool> FClosedLocally{false};  // the last connection was closed by Close()
};
