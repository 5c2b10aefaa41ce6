// SEMA: bytes from a centre through framing, classification and decoders.
#include "FrameFuzz.h"
#include "bcTellvaneSEMA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Each frame, and the whole input, is also decoded as a received SEMA message and as a status
  // report. The destination, originator and stamp outputs are shared, so the second call
  // overwrites them.
  FuzzFrames<TbcSMSCMessageSEMA>(std::span(Data, Size), [](const TbcSMSCMessageSEMA& Msg) {
    std::string id, destination, originator, header;
    uint8_t destTON, destNPI, origTON, origNPI, status;
    std::u16string text;
    TbcEncodingType encoding;
    TDateTime stamp, messageStamp;
    int32_t reason;
    Msg.DecodeReceiveMsg(destination, destTON, destNPI, originator, origTON, origNPI, text, encoding, header, stamp);
    Msg.DecodeStatusReportMsg(id, messageStamp, destination, originator, origTON, origNPI, status, reason, stamp);
  });
  return 0;
}
