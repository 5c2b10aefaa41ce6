// A UCP/EMI test centre on 127.0.0.1 for trying a client by hand:
//
//   ucp_test_centre [port]        (default 5001; 0: any free port)
//
// It answers open session (60), submit (51), alert (31) and call input (01)
// positively, with a time stamp in the results to 60 and 51; after each
// submission it also sends one delivered message (52) back to the submitter
// and one delivery notification (53) for the submission. It prints every
// frame it receives and sends, and runs until it is killed. One client at a
// time: a new connection replaces the previous one.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "UcpCentre.h"

using namespace std::chrono_literals;

namespace {

std::string Printable(const Bytes& Frame) {
  std::string text;
  for (uint8_t byte : Frame) {
    if (byte == 0x02)
      text += "<STX>";
    else if (byte == 0x03)
      text += "<ETX>";
    else if (byte < 0x20 || byte > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", byte);
      text += hex;
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

std::string NowStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return UcpTimeStamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

int nextTRN = 0;  // the centre's own operations; only the centre's thread uses it

int NextTRN() { return nextTRN = (nextTRN + 1) % 100; }

// The frame as it may be shown: the password of a session management
// operation (60) is masked.
Bytes Shown(const Bytes& Frame) {
  const auto op = ParseUcpFrame(Frame);
  if (!op || op->OR != 'O' || op->OT != 60) return Frame;
  Bytes shown = Frame;
  // TRN, LEN, O/R, OT, then OAdC, OTON, ONPI, STYP, PWD: the password is the ninth item.
  size_t item = 0, at = 1;
  while (at < shown.size() && item < 8)
    if (shown[at++] == '/') ++item;
  for (; at < shown.size() && shown[at] != '/'; ++at) shown[at] = '*';
  return shown;
}

std::vector<Bytes> Answer(const Bytes& Frame) {
  std::printf("received: %s\n", Printable(Shown(Frame)).c_str());
  const auto op = ParseUcpFrame(Frame);
  if (!op || op->OR != 'O') return {};
  const std::string stamp = NowStamp();
  std::vector<Bytes> answers;
  switch (op->OT) {
    case 60:
      answers.push_back(UcpAck(op->TRN, 60, op->Field(1) + ":" + stamp));
      break;
    case 31:
    case 1:
      answers.push_back(UcpAck(op->TRN, op->OT));
      break;
    case 51: {
      const std::string recipient = op->Field(1), submitter = op->Field(2);
      answers.push_back(UcpAck(op->TRN, 51, recipient + ":" + stamp));
      answers.push_back(UcpDeliver({.TRN = NextTRN(),
                                    .AdC = submitter,
                                    .OAdC = recipient,
                                    .SCTS = stamp,
                                    .MT = "3",
                                    .Msg = UcpHex("Hello from the UCP test centre")}));
      // Notified to the submitter, from the recipient: delivered (Dst 0).
      answers.push_back(UcpNotify({.TRN = NextTRN(),
                                   .AdC = submitter,
                                   .OAdC = recipient,
                                   .SCTS = stamp,
                                   .Dst = "0",
                                   .Rsn = "000",
                                   .DSCTS = NowStamp()}));
      break;
    }
    default:
      break;  // other operations stay unanswered
  }
  for (const auto& answer : answers) std::printf("sent:     %s\n", Printable(answer).c_str());
  std::fflush(stdout);
  return answers;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long port = 5001;
  if (argc > 1) {
    char* end = nullptr;
    port = std::strtol(argv[1], &end, 10);
    if (argc > 2 || *end != '\0' || port < 0 || port > 65535) {
      std::fprintf(stderr, "usage: %s [port]   (0-65535, default 5001; 0: any free port)\n", argv[0]);
      return 2;
    }
  }
  try {
    FakeCentre centre(UcpFrameLength, "127.0.0.1", static_cast<uint16_t>(port));
    centre.SetResponder(Answer);
    std::printf("UCP test centre listening on 127.0.0.1:%u\n", centre.Port());
    for (;;) centre.NextFrame(1h);  // the responder prints; this only drains the received frames
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ucp_test_centre: %s\n", error.what());
    return 1;
  }
}
