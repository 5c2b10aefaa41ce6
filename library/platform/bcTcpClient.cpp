#include "bcTcpClient.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace {

thread_local int32_t tLastError = 0;

// What one receive asks for: some frames at once, while an idle connection
// keeps little memory (a larger frame grows the read-ahead as it needs).
constexpr size_t kReadChunk = 4 * 1024;

void SetSystemError(int SystemError) { tLastError = WinsockErrorOf(SystemError); }

int32_t ResolverError(int Code) {
  switch (Code) {
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return WSANO_DATA;
#endif
    case EAI_AGAIN:
      return WSATRY_AGAIN;
    case EAI_FAIL:
      return WSANO_RECOVERY;
    case EAI_SERVICE:
      return WSATYPE_NOT_FOUND;
    case EAI_FAMILY:
      return WSAEAFNOSUPPORT;
    case EAI_MEMORY:
      return WSAENOBUFS;
    case EAI_SYSTEM:
      return errno != 0 ? WinsockErrorOf(errno) : WSASYSCALLFAILURE;
    default:
      return WSANO_RECOVERY;
  }
}

struct TAddresses {
  addrinfo* List = nullptr;
  ~TAddresses() {
    if (List != nullptr) freeaddrinfo(List);
  }
};

// A port text that is a number (leading blanks and a sign allowed, as the
// resolver reads it; empty is 0), its value capped at kPortCap; nothing for a
// service name, which is left to the resolver.
constexpr long kPortCap = 1L << 20;
std::optional<long> PortNumber(const std::string& Port) {
  size_t i = 0;
  while (i < Port.size() && std::isspace(static_cast<unsigned char>(Port[i]))) ++i;
  const bool negative = i < Port.size() && Port[i] == '-';
  if (i < Port.size() && (Port[i] == '-' || Port[i] == '+')) ++i;
  long value = 0;
  for (; i < Port.size(); ++i) {
    if (Port[i] < '0' || Port[i] > '9') return std::nullopt;
    value = std::min(value * 10 + (Port[i] - '0'), kPortCap);
  }
  return negative ? -value : value;
}

// A service name, or a port number from Lowest to 65535.
bool PortInRange(const std::string& Port, long Lowest) {
  const std::optional<long> number = PortNumber(Port);
  return !number || (*number >= Lowest && *number <= 65535);
}

// Resolves a host and port text; an empty port means any port (0).
int32_t Resolve(const std::string& Host, const std::string& Port, int Family, bool Passive, TAddresses& Out) {
  addrinfo hints{};
  hints.ai_family = Family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = Passive ? AI_PASSIVE : 0;
  const std::string port = Port.empty() ? "0" : Port;
  int rc = getaddrinfo(Host.empty() ? nullptr : Host.c_str(), port.c_str(), &hints, &Out.List);
  return rc == 0 ? 0 : ResolverError(rc);
}

}  // namespace

int32_t WSAGetLastError() { return tLastError; }

int32_t WinsockErrorOf(int SystemError) {
  switch (SystemError) {
    case 0:
      return 0;
    case EINTR:
      return WSAEINTR;
    case EBADF:
      return WSAEBADF;
    case EACCES:
    case EPERM:
      return WSAEACCES;
    case EFAULT:
      return WSAEFAULT;
    case EINVAL:
      return WSAEINVAL;
    case EMFILE:
    case ENFILE:
      return WSAEMFILE;
    case EAGAIN:
      return WSAEWOULDBLOCK;
    case EINPROGRESS:
      return WSAEINPROGRESS;
    case EALREADY:
      return WSAEALREADY;
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EMSGSIZE:
      return WSAEMSGSIZE;
    case ENOPROTOOPT:
      return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
      return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP:
      return WSAEOPNOTSUPP;
    case EAFNOSUPPORT:
      return WSAEAFNOSUPPORT;
    case EADDRINUSE:
      return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
      return WSAEADDRNOTAVAIL;
    case ENETDOWN:
      return WSAENETDOWN;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case ENETRESET:
      return WSAENETRESET;
    case ECONNABORTED:
    case EPIPE:
      return WSAECONNABORTED;
    case ECONNRESET:
      return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
      return WSAENOBUFS;
    case EISCONN:
      return WSAEISCONN;
    case ENOTCONN:
      return WSAENOTCONN;
    case ESHUTDOWN:
      return WSAESHUTDOWN;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case EHOSTDOWN:
      return WSAEHOSTDOWN;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
    default:
      return WSASYSCALLFAILURE;
  }
}

// One connection. Reading keeps a read-ahead buffer so that a peek can see a
// frame larger than the kernel's receive buffer, and so that a reader can
// sleep until bytes arrive that it has not seen yet.
struct TbcTcpClient::TSocket {
  // The first chunk is reserved on the connecting thread: an idle reader
  // then allocates nothing (no malloc arena of its own).
  explicit TSocket(int Fd) : Fd(Fd) { ReadAhead.reserve(kReadChunk); }
  ~TSocket() { close(Fd); }

  size_t Pending() const { return Tail - Head; }
  const uint8_t* PendingData() const { return ReadAhead.data() + Head; }
  void Consume(size_t Count) {
    Head += Count;
    if (Head == Tail) Head = Tail = 0;
  }
  // Room for at least Count more bytes behind the pending ones.
  uint8_t* Space(size_t Count) {
    if (Head > 0 && ReadAhead.size() - Tail < Count) {
      std::memmove(ReadAhead.data(), ReadAhead.data() + Head, Pending());
      Tail -= Head;
      Head = 0;
    }
    if (ReadAhead.size() - Tail < Count) ReadAhead.resize(Tail + Count);
    return ReadAhead.data() + Tail;
  }
  // Receives into the read-ahead; the result of recv.
  ssize_t ReceiveMore(size_t Count, int Flags) {
    ssize_t n = recv(Fd, Space(Count), Count, Flags);
    if (n > 0) Tail += static_cast<size_t>(n);
    return n;
  }

  const int Fd;
  std::atomic<bool> ClosedLocally{false};
  // Reader's side, used by the one reading thread only. The buffer only
  // grows; Head..Tail is what is pending.
  std::vector<uint8_t> ReadAhead;
  size_t Head = 0, Tail = 0;
  bool Starved = false;  // the last peek found fewer bytes than it asked for
  bool Eof = false;
  // A receive error met while reading ahead behind pending bytes: the system
  // reports it once, so it is kept for the wait that follows those bytes.
  int ReadError = 0;
};

TbcTcpClient::TbcTcpClient() = default;

TbcTcpClient::~TbcTcpClient() { Close(); }

void TbcTcpClient::SetEndpoint(std::string& Field, const std::string& Value) {
  if (Field == Value) return;
  Close();
  Field = Value;
}

void TbcTcpClient::SetLocalHost(const std::string& Value) { SetEndpoint(FLocalHost, Value); }
void TbcTcpClient::SetLocalPort(const std::string& Value) { SetEndpoint(FLocalPort, Value); }
void TbcTcpClient::SetRemoteHost(const std::string& Value) { SetEndpoint(FRemoteHost, Value); }
void TbcTcpClient::SetRemotePort(const std::string& Value) { SetEndpoint(FRemotePort, Value); }

std::shared_ptr<TbcTcpClient::TSocket> TbcTcpClient::Socket() const {
  std::lock_guard lock(FLock);
  return FSocket;
}

bool TbcTcpClient::Connected() const {
  auto socket = Socket();
  return socket && !socket->ClosedLocally.load();
}

bool TbcTcpClient::Connect() {
  if (Connected()) return true;
  Close();

  // The resolver cuts a port number to 16 bits (70000 would dial 4464), so
  // one out of range is refused before anything is dialled. A local port
  // may be 0: any.
  if (!PortInRange(FRemotePort, 1) || !PortInRange(FLocalPort, 0)) {
    tLastError = WSAEADDRNOTAVAIL;
    return false;
  }
  TAddresses remote;
  if (int32_t rc = Resolve(FRemoteHost, FRemotePort, AF_UNSPEC, false, remote); rc != 0) {
    tLastError = rc;
    return false;
  }
  const bool bindFirst = !FLocalHost.empty() || (!FLocalPort.empty() && FLocalPort != "0");
  int32_t error = WSAHOST_NOT_FOUND;
  for (addrinfo* ai = remote.List; ai != nullptr; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      error = WinsockErrorOf(errno);
      continue;
    }
    auto socketGuard = std::make_shared<TSocket>(fd);  // closes fd on every failure path
    if (bindFirst) {
      TAddresses local;
      if (int32_t rc = Resolve(FLocalHost, FLocalPort, ai->ai_family, true, local); rc != 0 || !local.List) {
        error = rc != 0 ? rc : WSAEADDRNOTAVAIL;
        continue;
      }
      if (bind(fd, local.List->ai_addr, local.List->ai_addrlen) != 0) {
        error = WinsockErrorOf(errno);
        continue;
      }
    }
    int rc;
    do {
      rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      error = WinsockErrorOf(errno);
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // frames are small and answered at once
    std::lock_guard lock(FLock);
    FSocket = std::move(socketGuard);
    FClosedLocally.store(false);
    tLastError = 0;
    return true;
  }
  tLastError = error != 0 ? error : WSASYSCALLFAILURE;
  return false;
}

void TbcTcpClient::Close() {
  std::shared_ptr<TSocket> socket;
  {
    std::lock_guard lock(FLock);
    if (!FSocket) return;
    // Flagged before the socket goes, so that a reader who finds no socket
    // knows why.
    FClosedLocally.store(true);
    FSocket->ClosedLocally.store(true);
    socket = std::move(FSocket);
  }
  shutdown(socket->Fd, SHUT_RDWR);  // wakes a thread blocked on it; close follows when the last user lets go
}

int TbcTcpClient::SendBuf(const void* Buffer, int Count, int Flags) {
  auto socket = Socket();
  if (!socket) {
    tLastError = WSAENOTSOCK;
    return -1;
  }
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  int sent = 0;
  while (sent < Count) {
    ssize_t n = send(socket->Fd, bytes + sent, static_cast<size_t>(Count - sent), Flags | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetSystemError(errno);
      return -1;
    }
    sent += static_cast<int>(n);
  }
  return sent;
}

// Moves what the kernel holds into the read-ahead until Wanted bytes are
// pending or nothing more is there. False on a socket error.
bool TbcTcpClient::FillReadAhead(TSocket& S, size_t Wanted) {
  while (S.Pending() < Wanted && !S.Eof && S.ReadError == 0) {
    ssize_t n = S.ReceiveMore(std::max(kReadChunk, Wanted - S.Pending()), MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) {
      S.Eof = true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      S.ReadError = errno;
      SetSystemError(errno);
      return false;
    }
    break;
  }
  return true;
}

int TbcTcpClient::PeekBuf(void* Buffer, int Count) {
  auto socket = Socket();
  if (!socket) {
    tLastError = WSAENOTSOCK;
    return -1;
  }
  if (Count <= 0) return 0;
  const size_t wanted = static_cast<size_t>(Count);
  if (!FillReadAhead(*socket, wanted) && socket->Pending() == 0) return -1;
  socket->Starved = socket->Pending() < wanted;
  const size_t n = std::min(wanted, socket->Pending());
  std::memcpy(Buffer, socket->PendingData(), n);
  return static_cast<int>(n);
}

int TbcTcpClient::BufferedCount() const {
  auto socket = Socket();
  return socket ? static_cast<int>(socket->Pending()) : 0;
}

int TbcTcpClient::ReceiveBuf(void* Buffer, int Count) {
  auto socket = Socket();
  if (!socket) {
    tLastError = WSAENOTSOCK;
    return -1;
  }
  if (Count <= 0) return 0;
  auto* bytes = static_cast<uint8_t*>(Buffer);
  const size_t fromReadAhead = std::min(static_cast<size_t>(Count), socket->Pending());
  std::memcpy(bytes, socket->PendingData(), fromReadAhead);
  socket->Consume(fromReadAhead);
  size_t taken = fromReadAhead;
  while (taken < static_cast<size_t>(Count)) {
    ssize_t n = recv(socket->Fd, bytes + taken, static_cast<size_t>(Count) - taken, MSG_WAITALL);
    if (n > 0) {
      taken += static_cast<size_t>(n);
    } else if (n == 0) {
      socket->Eof = true;
      break;
    } else if (errno != EINTR) {
      SetSystemError(errno);
      return taken > 0 ? static_cast<int>(taken) : -1;
    }
  }
  if (taken > 0) socket->Starved = false;
  return static_cast<int>(taken);
}

bool TbcTcpClient::WaitForData(int TimeOut) {
  const bool ready = WaitForDataOnce(TimeOut);
  // A close by another thread while this one read can surface as any error
  // (a reset when the peer's data met the shut-down socket): it is still the
  // close that interrupted the wait.
  if (!ready && tLastError != WSAETIMEDOUT && FClosedLocally.load()) tLastError = WSAEINTR;
  return ready;
}

bool TbcTcpClient::WaitForDataOnce(int TimeOut) {
  auto socket = Socket();
  if (!socket) {
    // A reader that comes back to wait after another thread closed the
    // socket was interrupted by that close, as a reader already waiting is.
    tLastError = FClosedLocally.load() ? WSAEINTR : WSAENOTSOCK;
    return false;
  }
  for (;;) {
    if (socket->ClosedLocally.load()) {
      tLastError = WSAEINTR;
      return false;
    }
    if (socket->Pending() > 0 && !socket->Starved) return true;
    if (socket->ReadError != 0) {
      SetSystemError(socket->ReadError);
      return false;
    }
    if (socket->Eof) {
      tLastError = 0;
      return false;
    }
    if (TimeOut < 0) {
      // Without a time-out a blocking receive is the wait: one call instead of two.
      ssize_t got = socket->ReceiveMore(kReadChunk, 0);
      if (got > 0) {
        socket->Starved = false;
        return true;
      }
      if (got == 0) {
        socket->Eof = true;
        continue;  // reported above, as a local close or the peer's
      }
      if (errno == EINTR) continue;
      SetSystemError(errno);
      return false;
    }
    pollfd fd{socket->Fd, POLLIN, 0};
    int n = poll(&fd, 1, TimeOut);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetSystemError(errno);
      return false;
    }
    if (n == 0) {
      tLastError = WSAETIMEDOUT;
      return false;
    }
    if (socket->ClosedLocally.load()) continue;
    const size_t before = socket->Pending();
    if (!FillReadAhead(*socket, before + 1)) return false;
    if (socket->Pending() > before) {
      socket->Starved = false;
      return true;
    }
    // Readable without new bytes: end of stream (handled above) or a spurious wake-up.
  }
}
