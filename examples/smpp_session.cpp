// A whole SMPP 3.4 session: connect, bind as transceiver, submit one message,
// receive what the centre delivers through the message pump, disconnect.
//
//   smpp_session host port [system_id [password]]   (default tlvn, secret)
//
// Exit status 0 when every step succeeded and a message came back, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExampleSession.h"
#include "bcTellvaneSMPP.h"

using namespace std::chrono_literals;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s host port [system_id [password]]\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1];
  const int port = std::atoi(argv[2]);
  const std::string systemId = argc > 3 ? argv[3] : "tlvn", password = argc > 4 ? argv[4] : "secret";

  TbcTellvaneSMPP vane;
  bool received = false, disconnected = false;
  vane.OnMessageReceived = [&](TObject*, const std::string&, uint8_t, uint8_t, const std::string& Originator, uint8_t,
                               uint8_t, const std::u16string& Text, TbcEncodingType, const std::string&) {
    std::printf("message from %s: %s\n", Originator.c_str(), Narrow(Text).c_str());
    received = true;
  };
  vane.OnDisconnected = [&](TObject*, int32_t Reason) {
    std::printf("disconnected (reason %d)\n", Reason);
    disconnected = true;
  };

  std::printf("SMPP session with %s:%d as %s\n", host.c_str(), port, systemId.c_str());
  bool ok = Step("connect", vane.Connect(host, port)) &&
            Step("bind_transceiver", vane.InitializeSession(systemId, password, 1, 1, ""));
  if (ok) {
    std::string messageId;
    ok = Step("submit_sm", vane.SubmitMessage("31622222222", 1, 1, "31611111111", 1, 1, u"Hello from smpp_session",
                                              et7BitText, "", {}, messageId));
    if (ok) std::printf("message id %s\n", messageId.c_str());
  }
  if (ok && !PumpUntil([&] { return received; }, 5s)) {
    std::printf("no message from the centre within 5 s\n");
    ok = false;
  }
  if (vane.State() != rsNotConnected) {
    vane.Disconnect();
    PumpUntil([&] { return disconnected; }, 5s);
  }
  std::printf("%s\n", ok ? "session done" : "session FAILED");
  return ok ? 0 : 1;
}
