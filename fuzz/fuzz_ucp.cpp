// UCP/EMI: bytes from a centre through framing, classification and decoders.
#include "FrameFuzz.h"
#include "bcTellvaneUCP.h"

// Both decoders run on every frame the harness hands over, whatever its type, so each must cope
// with frames meant for the other; the decoded outputs are simply discarded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzFrames<TbcSMSCMessageUCP>(std::span(Data, Size), [](const TbcSMSCMessageUCP& Msg) {
    std::string destination, originator, header;
    std::u16string text;
    TbcEncodingType encoding;
    TDateTime stamp, messageStamp;
    uint8_t status;
    int32_t reason;
    Msg.DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
    Msg.DecodeStatusReportMsg(messageStamp, destination, originator, status, reason, stamp);
  });
  return 0;
}
