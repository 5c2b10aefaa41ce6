// SMPP 3.4: bytes from a centre through framing, classification and decoders.
#include "FrameFuzz.h"
#include "bcTellvaneSMPP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzFrames<TbcSMSCMessageSMPP>(std::span(Data, Size), [](const TbcSMSCMessageSMPP& Msg) {
    TReceiveMessageType type;
    std::string id, destination, originator, header;
    uint8_t destTON, destNPI, origTON, origNPI, status;
    std::u16string text;
    TbcEncodingType encoding;
    int32_t reason;
    // The single receive decoder also classifies the frame through its type output.
    Msg.DecodeReceiveMsg(type, id, destination, destTON, destNPI, originator, origTON, origNPI, text, encoding, header,
                         status, reason);
    int pos = 0, tag;
    std::vector<uint8_t> value;
    // GetTLV runs until it refuses, walking pos through the raw frame as if it held only optional
    // parameters.
    while (TbcSMSCMessageSMPP::GetTLV(Msg.Data, pos, tag, value)) {
    }
    const std::string receipt(Msg.Data.begin(), Msg.Data.end());
    int position = 1;
    std::string name, field;
    // The frame is also read as receipt text, taking name and field pairs from position 1 until
    // GetFieldValue returns false.
    while (TbcSMSCMessageSMPP::GetFieldValue(receipt, position, name, field)) {
    }
  });
  return 0;
}
