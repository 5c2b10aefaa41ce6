// A scriptable short message centre on loopback for the tests: accepts one
// client at a time, cuts what it receives into frames with a protocol's
// framer, answers frames through a responder, and lets a test push frames,
// trickle them byte by byte, send garbage, stay silent, close or reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& Text);
std::string ToText(const Bytes& Data);

// Text protocols framed by STX and ETX (UCP, CIMD2).
constexpr uint8_t kSTX = 0x02, kETX = 0x03;
// Length of the first complete STX..ETX frame at the start of Buffer; 0 while
// it is incomplete. Bytes before an STX come as a frame of their own.
size_t StxEtxFrameLength(const Bytes& Buffer);
// STX, Text, ETX.
Bytes StxEtxFrame(const std::string& Text);

class FakeCentre {
 public:
  // Length of the first complete frame at the start of Buffer; 0 while it is
  // incomplete. Bytes that can never begin a frame may be given as a frame of
  // their own (the test then sees them).
  using Framer = std::function<size_t(const Bytes& Buffer)>;
  // Frames to send in answer to a received frame (runs on the centre's thread).
  using Responder = std::function<std::vector<Bytes>(const Bytes& Frame)>;

  // Port 0 takes a free port (see Port()).
  explicit FakeCentre(Framer FrameOf, const std::string& Address = "127.0.0.1", uint16_t Port = 0);
  ~FakeCentre();
  FakeCentre(const FakeCentre&) = delete;
  FakeCentre& operator=(const FakeCentre&) = delete;

  uint16_t Port() const { return FPort; }
  void SetResponder(Responder R);

  bool WaitForClient(std::chrono::milliseconds TimeOut = std::chrono::seconds(5));
  // The next frame received from the client, in order.
  std::optional<Bytes> NextFrame(std::chrono::milliseconds TimeOut = std::chrono::seconds(5));
  // True when no frame arrives within TimeOut (use short time-outs).
  bool NoFrameWithin(std::chrono::milliseconds TimeOut);
  size_t FramesReceived();
  size_t ClientsAccepted();

  void Send(const Bytes& Data);
  // Sends one byte at a time, waiting Gap between them.
  void Trickle(const Bytes& Data, std::chrono::milliseconds Gap = std::chrono::milliseconds(1));
  void CloseClient();
  // Closes with a reset (the client sees an error, not an orderly end).
  void ResetClient();
  // Waits until the client has closed its side.
  bool WaitForClientClosed(std::chrono::milliseconds TimeOut = std::chrono::seconds(5));

 private:
  void Run();
  void Accept();
  void ReadClient();
  void ResetNow();

  Framer FFrameOf;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  uint16_t FPort = 0;
  std::thread FThread;

  std::mutex FLock;
  std::condition_variable FChanged;
  Responder FResponder;
  int FClient = -1;
  std::mutex FSendLock;
  bool FStop = false;
  bool FClientClosed = false;
  bool FResetRequested = false;
  size_t FAccepted = 0;
  size_t FReceived = 0;
  Bytes FInput;
  std::deque<Bytes> FFrames;
};
