/*
 * Runs a loopback test centre on its own thread. The constructor binds and listens, then starts
 * Run, which polls a wake pipe, the listening socket and the current client. Received bytes are
 * cut into frames by the framer; each frame goes to the responder, whose answers are sent, and is
 * then queued for NextFrame. Test threads call Send, CloseClient and ResetClient concurrently.
 * FSendLock is always taken before FLock, and the centre's thread holds both whenever it closes a
 * client descriptor, so no send writes to a descriptor that is being closed.
 */
#include "FakeCentre.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

Bytes ToBytes(const std::string& Text) { return Bytes(Text.begin(), Text.end()); }
std::string ToText(const Bytes& Data) { return std::string(Data.begin(), Data.end()); }

// For example, 'a' 'b' STX '1' ETX gives 2 for the leading garbage; once that is removed it gives
// 3. A buffer holding only STX '1' gives 0.
size_t StxEtxFrameLength(const Bytes& Buffer) {
  if (Buffer.empty()) return 0;
  if (Buffer[0] != kSTX) {
    for (size_t i = 1; i < Buffer.size(); ++i)
      if (Buffer[i] == kSTX) return i;
    return Buffer.size();
  }
  for (size_t i = 1; i < Buffer.size(); ++i)
    if (Buffer[i] == kETX) return i + 1;
  return 0;
}

Bytes StxEtxFrame(const std::string& Text) {
  Bytes frame;
  frame.reserve(Text.size() + 2);
  frame.push_back(kSTX);
  frame.insert(frame.end(), Text.begin(), Text.end());
  frame.push_back(kETX);
  return frame;
}

FakeCentre::FakeCentre(Framer FrameOf, const std::string& Address, uint16_t Port) : FFrameOf(std::move(FrameOf)) {
  // Any colon in Address selects IPv6.
  const bool v6 = Address.find(':') != std::string::npos;
  FListen = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage addr{};
  socklen_t len;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(Port);
    inet_pton(AF_INET6, Address.c_str(), &a->sin6_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_port = htons(Port);
    inet_pton(AF_INET, Address.c_str(), &a->sin_addr);
    len = sizeof *a;
  }
  if (bind(FListen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(FListen, 8) != 0)
    throw std::runtime_error("fake centre cannot listen on " + Address);
  // With Port 0 the system picks the port; reading it back here makes Port() return the real one.
  getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
  FPort =
      ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  // The pipe lets other threads wake the poll in Run, which otherwise waits without a time-out;
  // the thread starts last, after each field it reads has been set.
  if (pipe2(FWake, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  FThread = std::thread([this] { Run(); });
}

FakeCentre::~FakeCentre() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  // FStop alone does not end a blocked poll; the byte wakes it, and Run then sees FStop.
  char c = 0;
  [[maybe_unused]] auto n = write(FWake[1], &c, 1);
  FThread.join();
  if (FClient >= 0) close(FClient);
  close(FListen);
  close(FWake[0]);
  close(FWake[1]);
}

void FakeCentre::SetResponder(Responder R) {
  std::lock_guard lock(FLock);
  FResponder = std::move(R);
}

void FakeCentre::Run() {
  for (;;) {
    int client;
    {
      std::lock_guard lock(FLock);
      if (FStop) return;
      client = FClient;
    }
    pollfd fds[3] = {{FWake[0], POLLIN, 0}, {FListen, POLLIN, 0}, {client, POLLIN, 0}};
    // The client slot is polled only while a client is connected; its descriptor is closed only on
    // this thread, so the copy read under FLock stays valid during the poll.
    poll(fds, client >= 0 ? 3 : 2, -1);
    // The wake byte is handled first and the loop restarts, so a stop or reset takes effect before
    // more input is read.
    if (fds[0].revents != 0) {
      char c;
      [[maybe_unused]] auto n = read(FWake[0], &c, 1);
      bool reset;
      {
        std::lock_guard lock(FLock);
        reset = FResetRequested;
      }
      if (reset) ResetNow();
      continue;
    }
    if (fds[1].revents & POLLIN) Accept();
    if (client >= 0 && fds[2].revents != 0) ReadClient();
  }
}

void FakeCentre::Accept() {
  int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::lock_guard send_lock(FSendLock);
  std::lock_guard lock(FLock);
  // A new connection replaces the old client and drops its unread input.
  if (FClient >= 0) close(FClient);
  FClient = fd;
  FClientClosed = false;
  FInput.clear();
  ++FAccepted;
  FChanged.notify_all();
}

void FakeCentre::ReadClient() {
  uint8_t buffer[65536];
  int fd;
  {
    std::lock_guard lock(FLock);
    fd = FClient;
  }
  ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  // Zero is an orderly end and a negative value is an error; either closes the client, but only if
  // it is still the current descriptor.
  if (n <= 0) {
    std::lock_guard send_lock(FSendLock);
    std::lock_guard lock(FLock);
    if (FClient == fd) {
      close(FClient);
      FClient = -1;
      FClientClosed = true;
      FChanged.notify_all();
    }
    return;
  }
  std::vector<Bytes> frames;
  Responder responder;
  {
    std::lock_guard lock(FLock);
    FInput.insert(FInput.end(), buffer, buffer + n);
    // A framer result of 0 means incomplete and stops the cutting; the rest stays in FInput for
    // the next read. The responder is copied under the lock so that SetResponder may replace it
    // meanwhile.
    while (!FInput.empty()) {
      size_t size = FFrameOf(FInput);
      if (size == 0 || size > FInput.size()) break;
      frames.emplace_back(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(size));
      FInput.erase(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(size));
    }
    responder = FResponder;
  }
  // Answers go out before the frame is queued, so a test that gets a frame from NextFrame knows
  // its answer was already sent. The responder runs without FLock, so it can call Send.
  for (auto& frame : frames) {
    if (responder) {
      for (auto& answer : responder(frame)) Send(answer);
    }
    std::lock_guard lock(FLock);
    FFrames.push_back(frame);
    ++FReceived;
    FChanged.notify_all();
  }
}

bool FakeCentre::WaitForClient(std::chrono::milliseconds TimeOut) {
  std::unique_lock lock(FLock);
  return FChanged.wait_for(lock, TimeOut, [&] { return FClient >= 0; });
}

std::optional<Bytes> FakeCentre::NextFrame(std::chrono::milliseconds TimeOut) {
  std::unique_lock lock(FLock);
  if (!FChanged.wait_for(lock, TimeOut, [&] { return !FFrames.empty(); })) return std::nullopt;
  Bytes frame = std::move(FFrames.front());
  FFrames.pop_front();
  return frame;
}

bool FakeCentre::NoFrameWithin(std::chrono::milliseconds TimeOut) {
  std::unique_lock lock(FLock);
  // A frame that is already queued makes this false at once.
  return !FChanged.wait_for(lock, TimeOut, [&] { return !FFrames.empty(); });
}

size_t FakeCentre::FramesReceived() {
  std::lock_guard lock(FLock);
  return FReceived;
}

size_t FakeCentre::ClientsAccepted() {
  std::lock_guard lock(FLock);
  return FAccepted;
}

void FakeCentre::Send(const Bytes& Data) {
  std::lock_guard send_lock(FSendLock);
  int fd;
  {
    std::lock_guard lock(FLock);
    fd = FClient;
  }
  if (fd < 0) return;
  size_t sent = 0;
  // Partial sends are resumed; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and an error
  // drops the rest without a report. FSendLock is held throughout, so frames from two senders do
  // not interleave.
  while (sent < Data.size()) {
    ssize_t n = send(fd, Data.data() + sent, Data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void FakeCentre::Trickle(const Bytes& Data, std::chrono::milliseconds Gap) {
  for (uint8_t byte : Data) {
    Send(Bytes{byte});
    std::this_thread::sleep_for(Gap);  // pacing the wire, not synchronising the test
  }
}

void FakeCentre::CloseClient() {
  std::lock_guard send_lock(FSendLock);
  std::lock_guard lock(FLock);
  // Uses shutdown rather than close, so the descriptor stays valid; the centre's thread then reads
  // the end of stream and closes it.
  if (FClient >= 0) shutdown(FClient, SHUT_RDWR);
}

void FakeCentre::ResetClient() {
  {
    std::lock_guard lock(FLock);
    if (FClient < 0) return;
    // The reset itself is done on the centre's thread; this call waits, without a time-out, until
    // ResetNow clears the flag. With no client there is nothing to wait for.
    FResetRequested = true;
  }
  char c = 0;
  [[maybe_unused]] auto n = write(FWake[1], &c, 1);
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [&] { return !FResetRequested; });
}

// On the centre's thread, so that no call uses the descriptor while it closes.
void FakeCentre::ResetNow() {
  std::lock_guard send_lock(FSendLock);
  std::lock_guard lock(FLock);
  if (FClient >= 0) {
    linger l{1, 0};
    setsockopt(FClient, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(FClient);  // with a zero linger time, close sends a reset
    FClient = -1;
    FClientClosed = true;
  }
  FResetRequested = false;
  FChanged.notify_all();
}

// Once set by an end of stream or a reset, this stays true until the next Accept clears it.
bool FakeCentre::WaitForClientClosed(std::chrono::milliseconds TimeOut) {
  std::unique_lock lock(FLock);
  return FChanged.wait_for(lock, TimeOut, [&] { return FClientClosed; });
}
