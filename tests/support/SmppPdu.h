// Builders and readers of SMPP PDUs for the tests, written apart from the
// library's codec so that the two check each other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FakeCentre.h"

namespace smpptest {

inline void Put32(Bytes& Out, uint32_t Value) {
  for (int shift = 24; shift >= 0; shift -= 8) Out.push_back(static_cast<uint8_t>(Value >> shift));
}

// Concatenation.
inline Bytes operator+(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

inline uint32_t Get32(const Bytes& In, size_t Offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | (Offset + i < In.size() ? In[Offset + i] : 0u);
  return value;
}

inline void PutC(Bytes& Out, const std::string& Text) {
  Out.insert(Out.end(), Text.begin(), Text.end());
  Out.push_back(0);
}

// A whole PDU from its header fields and body.
inline Bytes Pdu(uint32_t CommandId, uint32_t Status, uint32_t Sequence, const Bytes& Body = {}) {
  Bytes out;
  Put32(out, static_cast<uint32_t>(16 + Body.size()));
  Put32(out, CommandId);
  Put32(out, Status);
  Put32(out, Sequence);
  out.insert(out.end(), Body.begin(), Body.end());
  return out;
}

inline Bytes CBody(const std::string& Text) {
  Bytes body;
  PutC(body, Text);
  return body;
}

inline Bytes Tlv(uint16_t Tag, const Bytes& Value) {
  Bytes out{static_cast<uint8_t>(Tag >> 8), static_cast<uint8_t>(Tag), static_cast<uint8_t>(Value.size() >> 8),
            static_cast<uint8_t>(Value.size())};
  out.insert(out.end(), Value.begin(), Value.end());
  return out;
}

// The fields of a deliver_sm that the driver reads.
struct DeliverSm {
  std::string Source = "4912345";
  uint8_t SourceTON = 1, SourceNPI = 1;
  std::string Destination = "7777";
  uint8_t DestTON = 0, DestNPI = 1;
  uint8_t EsmClass = 0;
  uint8_t DataCoding = 0;
  Bytes ShortMessage;
  Bytes Options;  // optional parameters, already encoded

  DeliverSm& Text(const std::string& Value) {
    ShortMessage.assign(Value.begin(), Value.end());
    return *this;
  }

  Bytes Build(uint32_t Sequence = 1) const {
    Bytes body;
    PutC(body, "");  // service_type
    body.push_back(SourceTON);
    body.push_back(SourceNPI);
    PutC(body, Source);
    body.push_back(DestTON);
    body.push_back(DestNPI);
    PutC(body, Destination);
    body.push_back(EsmClass);
    body.push_back(0);  // protocol_id
    body.push_back(0);  // priority_flag
    PutC(body, "");     // schedule_delivery_time
    PutC(body, "");     // validity_period
    body.push_back(0);  // registered_delivery
    body.push_back(0);  // replace_if_present_flag
    body.push_back(DataCoding);
    body.push_back(0);  // sm_default_msg_id
    body.push_back(static_cast<uint8_t>(ShortMessage.size()));
    body.insert(body.end(), ShortMessage.begin(), ShortMessage.end());
    body.insert(body.end(), Options.begin(), Options.end());
    return Pdu(0x00000005, 0, Sequence, body);
  }
};

// Framer for the fake centre: the command_length of the first PDU (a length
// below the header is passed on as a 16-octet frame of its own).
inline size_t SmppFrameLength(const Bytes& Buffer) {
  if (Buffer.size() < 16) return 0;
  const size_t length = std::max<size_t>(Get32(Buffer, 0), 16);
  return Buffer.size() >= length ? length : 0;
}

}  // namespace smpptest
