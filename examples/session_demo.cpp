// A whole session against a centre on loopback that speaks the test
// protocol: connect, log in, submit, receive a message, disconnect.
#include <cstdio>

#include "TestProtocol.h"

using namespace std::chrono_literals;

int main() {
  FakeCentre centre(TestFrameLength);
  centre.SetResponder([](const Bytes& Frame) -> std::vector<Bytes> {
    // The third byte of each frame is taken as the operation kind. A login gets one positive
    // response, and a submission gets its response followed by a delivery. Any other kind stays
    // unanswered.
    switch (Frame[2]) {
      case tkLogin: return {TestResponse(mtLoginRsp, 0)};
      case tkSubmit: return {TestResponse(mtSubmitRsp, 0, 1), TestDelivery(mtDeliver, "hello back")};
      default: return {};
    }
  });

  TTestVane vane;
  bool received = false, disconnected = false;
  vane.OnMessageReceived = [&](TObject*, const std::string& Text) {
    std::printf("message received: %s\n", Text.c_str());
    received = true;
  };
  vane.OnDisconnected = [&](TObject*, int32_t Reason) {
    std::printf("disconnected, reason %d\n", Reason);
    disconnected = true;
  };

  // Each result code is only printed, so the session goes on after a failed step; the exit status
  // rests on the two flags the events set.
  std::printf("connect to 127.0.0.1:%u: %d\n", centre.Port(), vane.Connect("127.0.0.1", centre.Port()));
  std::printf("initialize session: %d\n", vane.InitializeSession());
  std::printf("submit: %d\n", vane.SubmitMessage("hello"));
  PumpUntil([&] { return received; }, 5s);
  // The events fire only while this thread pumps, so the disconnection report is pumped for after
  // Disconnect.
  vane.Disconnect();
  PumpUntil([&] { return disconnected; }, 5s);
  return received && disconnected ? 0 : 1;
}
