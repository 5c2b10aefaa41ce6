// A minimal length-prefixed protocol of the tests' own, to exercise the
// connection core without any real driver.
//
// Frame: length (2 octets, little-endian, the whole frame), kind (1 octet),
// then the body. The centre's frames carry a TReceiveMessageType as kind; a
// response's body is its result code (4 octets) and a stamp (4 octets); a
// delivery's body is its text. The client's frames use the kinds below.
#pragma once

#include <functional>
#include <string>

#include "AliveRecorder.h"
#include "FakeCentre.h"
#include "bcTellvane.h"

enum TestKind : uint8_t {
  tkLogin = 0x81,
  tkSubmit = 0x82,
  tkAlive = 0x83,
  tkRequestDelivery = 0x84,
  tkAck = 0x85,
};

Bytes TestFrame(uint8_t Kind, const Bytes& Body = {});
Bytes TestResponse(TReceiveMessageType Type, int32_t Result, uint32_t Stamp = 0);
Bytes TestDelivery(TReceiveMessageType Type, const std::string& Text);
// Framer for the fake centre.
size_t TestFrameLength(const Bytes& Buffer);

class TTestMessage : public TbcSMSCMessage {
 public:
  uint32_t Stamp = 0;  // a response field, kept from the last response that carried one
  std::string Text;    // a delivery's text, after decoding

  int GetHeaderSize() const override { return 3; }
  int MessageSizeOf(std::span<const uint8_t> Header) const override;
  int GetMaxMessageSize() const override { return 4096; }
  TReceiveMessageType GetMessageType() const override;

  void EncodeRequest(uint8_t Kind, const std::string& Body = {});
  void EncodeAliveMsg() override { EncodeRequest(tkAlive); }
  void EncodeResponseMsg(const TbcSMSCMessage& Msg) override;
  void DecodeResponse();
  void DecodeSubmitRspMsg() override { DecodeResponse(); }
  void DecodeLoginRspMsg() override { DecodeResponse(); }
  void DecodeAliveRspMsg() override { DecodeResponse(); }
  void DecodeRequestDeliveryRspMsg() override { DecodeResponse(); }
  void DecodeReceiveMsg() override;
  void DecodeStatusReportMsg() override { DecodeReceiveMsg(); }
};

// A driver of the test protocol.
class TTestVane : public TbcTellvane {
 public:
  explicit TTestVane(TComponent* AOwner = nullptr, TbcSMSCMessageClass Class = MessageClassOf<TTestMessage>());
  ~TTestVane() override { Shutdown(); }

  std::function<void(TObject*, const std::string&)> OnMessageReceived;
  std::function<void(TObject*, const std::string&)> OnStatusReportReceived;

  int32_t InitializeSession() override;  // starts the session and logs in
  int32_t Login() override;
  int32_t SubmitMessage(const std::string& Text, uint32_t* Stamp = nullptr);
  int32_t RequestDelivery() override;
  // The core's keep-alive, its result added to AliveResults.
  int32_t Alive() override;
  bool MessageReceived(TbcSMSCMessage& Msg) override;
  bool StatusReportReceived(TbcSMSCMessage& Msg) override;

  using TbcTellvane::InternalInitializeSession;
  using TbcTellvane::SubmitMessage;

  // What every Alive returned, the keep-alive thread's included.
  ResultLog AliveResults;
};
