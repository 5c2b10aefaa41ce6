// A whole UCP/EMI session: connect, open the session with a password, submit
// one message asking for a delivery notification, receive what the centre
// sends back through the message pump, disconnect.
//
//   ucp_session [host [port]]      (default 127.0.0.1 5001, the UCP test centre)
//
// Exit status 0 when every step succeeded and a message came back, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExampleSession.h"
#include "bcTellvaneUCP.h"

using namespace std::chrono_literals;

int main(int argc, char** argv) {
  const std::string host = argc > 1 ? argv[1] : "127.0.0.1";
  const int port = argc > 2 ? std::atoi(argv[2]) : 5001;
  const std::string me = "31611111111", peer = "31622222222";

  TbcTellvaneUCP vane;
  bool received = false, disconnected = false;
  vane.OnMessageReceived = [&](TObject*, const std::string&, const std::string& Originator, const std::u16string& Text,
                               TbcEncodingType, const std::string&, TDateTime) {
    std::printf("message from %s: %s\n", Originator.c_str(), Narrow(Text).c_str());
    received = true;
  };
  vane.OnStatusReportReceived = [&](TObject*, TDateTime, const std::string& Destination, const std::string&,
                                    uint8_t Status, int32_t, TDateTime) {
    std::printf("notification for %s: status %u\n", Destination.c_str(), Status);
  };
  vane.OnDisconnected = [&](TObject*, int32_t Reason) {
    std::printf("disconnected (reason %d)\n", Reason);
    disconnected = true;
  };

  std::printf("UCP session with %s:%d\n", host.c_str(), port);
  bool ok = Step("connect", vane.Connect(host, port)) &&
            Step("open session (60)", vane.InitializeSession(me, 1, 1, "secret", true));
  if (ok) {
    TDateTime stamp = 0;
    ok = Step("submit (51)",
              vane.SubmitMessage(peer, me, u"Hello from ucp_session", et7BitText, "", {soRequestStatusReport}, stamp));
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
