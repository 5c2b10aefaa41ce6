/*
 * Implements the tests' own length-prefixed protocol on both sides: free functions build the
 * centre's frames and cut them from the stream, TTestMessage encodes the client's requests and
 * decodes replies into ResultCode, Stamp and Text, and TTestVane drives the library's session with
 * it. Each request locks the outgoing message, encodes into it, then passes the lock to the
 * matching Internal call of TbcTellvane.
 */
#include "TestProtocol.h"

#include <algorithm>

Bytes TestFrame(uint8_t Kind, const Bytes& Body) {
  const size_t size = 3 + Body.size();
  Bytes frame(size);
  // The length counts the 3 header octets as well: a 5-octet body gives 8, written as 08 00.
  frame[0] = static_cast<uint8_t>(size);
  frame[1] = static_cast<uint8_t>(size >> 8);
  frame[2] = Kind;
  std::copy(Body.begin(), Body.end(), frame.begin() + 3);
  return frame;
}

Bytes TestResponse(TReceiveMessageType Type, int32_t Result, uint32_t Stamp) {
  Bytes body;
  for (int shift = 0; shift < 32; shift += 8)
    body.push_back(static_cast<uint8_t>(static_cast<uint32_t>(Result) >> shift));
  for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<uint8_t>(Stamp >> shift));
  return TestFrame(Type, body);
}

Bytes TestDelivery(TReceiveMessageType Type, const std::string& Text) { return TestFrame(Type, ToBytes(Text)); }

size_t TestFrameLength(const Bytes& Buffer) {
  // With fewer than two octets the length cannot be read yet, so 0 waits for more.
  if (Buffer.size() < 2) return 0;
  const size_t size = Buffer[0] | Buffer[1] << 8;
  return size < 3 ? Buffer.size() : size;  // garbage: hand the test all of it
}

int TTestMessage::MessageSizeOf(std::span<const uint8_t> Header) const { return Header[0] | Header[1] << 8; }

TReceiveMessageType TTestMessage::GetMessageType() const {
  // Kinds beyond mtNack, and frames too short to have a kind, read as mtUnknown.
  if (Data.size() < 3 || Data[2] > mtNack) return mtUnknown;
  return static_cast<TReceiveMessageType>(Data[2]);
}

void TTestMessage::EncodeRequest(uint8_t Kind, const std::string& Body) { Data = TestFrame(Kind, ToBytes(Body)); }

void TTestMessage::EncodeResponseMsg(const TbcSMSCMessage& Msg) {
  int pos = 3;
  // Echoes the received frame's body back under tkAck: pos starts after the 3-octet header, and
  // the length leaves the header out.
  EncodeRequest(tkAck, Msg.GetString(pos, static_cast<int>(Msg.Data.size()) - 3));
}

void TTestMessage::DecodeResponse() {
  int pos = 3;
  ResultCode = static_cast<int32_t>(GetLongWord(pos));
  // Only a frame of at least 11 octets (header, result, stamp) carries a stamp; a shorter response
  // leaves Stamp as it was.
  if (Data.size() >= 11) Stamp = GetLongWord(pos);
}

void TTestMessage::DecodeReceiveMsg() {
  int pos = 3;
  Text = GetString(pos, static_cast<int>(Data.size()) - 3);
}

TTestVane::TTestVane(TComponent* AOwner, TbcSMSCMessageClass Class) : TbcTellvane(AOwner, Class, "test") {}

int32_t TTestVane::InitializeSession() {
  int32_t result = InternalInitializeSession();
  if (result != 0) return result;
  result = Login();
  // The state moves to rsLoggedIn only after a successful login; a failure's code is returned
  // unchanged.
  if (result == 0) SetState(rsLoggedIn);
  return result;
}

int32_t TTestVane::Login() {
  if (ForeignCaller("Login")) return rcNotAllowed;
  auto lock = LockOutMessage();
  OutMessageAs<TTestMessage>().EncodeRequest(tkLogin);
  return InternalLogin(lock);
}

int32_t TTestVane::SubmitMessage(const std::string& Text, uint32_t* Stamp) {
  if (ForeignCaller("SubmitMessage")) return rcNotAllowed;
  auto lock = LockOutMessage();
  OutMessageAs<TTestMessage>().EncodeRequest(tkSubmit, Text);
  TResponse response;
  const int32_t result = InternalSubmitMessage(lock, &response);
  if (Stamp != nullptr) *Stamp = static_cast<const TTestMessage&>(*response).Stamp;
  return result;
}

int32_t TTestVane::RequestDelivery() {
  if (ForeignCaller("RequestDelivery")) return rcNotAllowed;
  auto lock = LockOutMessage();
  OutMessageAs<TTestMessage>().EncodeRequest(tkRequestDelivery);
  return InternalRequestDelivery(lock);
}

int32_t TTestVane::Alive() {
  const int32_t result = TbcTellvane::Alive();
  AliveResults.Add(result);
  return result;
}

bool TTestVane::MessageReceived(TbcSMSCMessage& Msg) {
  auto& message = static_cast<TTestMessage&>(Msg);
  message.DecodeReceiveMsg();
  // The message is decoded even without a handler, and then returning false tells the core it was
  // not handled.
  if (!OnMessageReceived) return false;
  OnMessageReceived(this, message.Text);
  return true;
}

bool TTestVane::StatusReportReceived(TbcSMSCMessage& Msg) {
  auto& message = static_cast<TTestMessage&>(Msg);
  message.DecodeStatusReportMsg();
  if (!OnStatusReportReceived) return false;
  OnStatusReportReceived(this, message.Text);
  return true;
}
