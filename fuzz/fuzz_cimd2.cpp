// CIMD2: bytes from a centre through framing, classification and decoders.
#include "FrameFuzz.h"
#include "bcTellvaneCIMD2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Besides the shared framing and response checks, each frame, and the whole input, goes through
  // the CIMD2 decoders of received messages and status reports. Their outputs are scratch and
  // never read.
  FuzzFrames<TbcSMSCMessageCIMD2>(std::span(Data, Size), [](const TbcSMSCMessageCIMD2& Msg) {
    std::string destination, originator, header;
    std::u16string text;
    TbcEncodingType encoding;
    TDateTime stamp, messageStamp;
    uint8_t status;
    int32_t reason;
    Msg.DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
    Msg.DecodeStatusReportMsg(messageStamp, destination, status, reason, stamp);
  });
  return 0;
}
