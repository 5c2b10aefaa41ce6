// Provisional: the public interface compiles; the codec and the session
// follow.
#include "bcTellvaneUCP.h"

namespace bcTellvaneUCP {
TDateTime TimeStrToDateTime(const std::string&) { return 0; }
std::string EncodeAlphaNumericOriginator(const std::string&) { return {}; }
bool IsValidAddress(const std::string&) { return true; }
bool IsValidHexText(const std::string&) { return true; }
}  // namespace bcTellvaneUCP

void TbcSMSCMessageUCP::AddHeader(int32_t, char, int32_t) {}
void TbcSMSCMessageUCP::UpdateLength(int32_t) {}
int32_t TbcSMSCMessageUCP::Function21() const { return 0; }
void TbcSMSCMessageUCP::AddParam(const std::string&) {}
void TbcSMSCMessageUCP::AddIntegerParam(int32_t) {}
void TbcSMSCMessageUCP::GetHeader(int& Pos, int32_t& TRN, int32_t& LEN, char& OR, int32_t& OT) const {
  Pos = 15;
  TRN = LEN = OT = -1;
  OR = 0;
}
void TbcSMSCMessageUCP::GetParam(int& Pos, std::string& Value) const {
  ++Pos;
  Value.clear();
}
int TbcSMSCMessageUCP::GetMessageSize() const { return 1; }
TReceiveMessageClass TbcSMSCMessageUCP::GetMessageClass() const { return mtMessage; }
TReceiveMessageType TbcSMSCMessageUCP::GetMessageType() const { return mtUnknown; }
void TbcSMSCMessageUCP::EncodeResponseMsg(const TbcSMSCMessage&) {}
void TbcSMSCMessageUCP::DecodeAliveRspMsg() { ResultCode = 0; }
void TbcSMSCMessageUCP::DecodeSubmitRspMsg() { ResultCode = 0; }
void TbcSMSCMessageUCP::DecodeLoginRspMsg() { ResultCode = 0; }
void TbcSMSCMessageUCP::EncodeLoginMsg(const std::string&, uint8_t, uint8_t, const std::string&) {}
void TbcSMSCMessageUCP::EncodeSubmitMsg(const std::string&, const std::string&, const std::u16string&,
                                        TbcEncodingType, const std::string&, TbcSubmitOptionSet) {}
void TbcSMSCMessageUCP::EncodeAliveMsg(const std::string&, TbcKeepAliveOperationUCP) {}
void TbcSMSCMessageUCP::DecodeReceiveMsg(std::string&, std::string&, std::u16string&, TbcEncodingType&,
                                         std::string&, TDateTime&) const {}
void TbcSMSCMessageUCP::DecodeStatusReportMsg(TDateTime&, std::string&, std::string&, uint8_t&, int32_t&,
                                              TDateTime&) const {}
void TbcSMSCMessageUCP::StartFrame(int32_t, char, int32_t) {}
void TbcSMSCMessageUCP::FinishFrame() {}
bool TbcSMSCMessageUCP::DecodeResult(int&, bool) { return true; }

TbcTellvaneUCP::TbcTellvaneUCP(TComponent* AOwner)
    : TbcTellvane(AOwner, MessageClassOf<TbcSMSCMessageUCP>(), "ucp") {}
std::string TbcTellvaneUCP::Address() const {
  std::lock_guard<std::mutex> guard(FAddressLock);
  return FAddress;
}
int32_t TbcTellvaneUCP::InitializeSession(const std::string&, uint8_t, uint8_t, const std::string&, bool) {
  return rcNotAllowed;
}
int32_t TbcTellvaneUCP::Login(const std::string&, uint8_t, uint8_t, const std::string&) { return rcNotAllowed; }
int32_t TbcTellvaneUCP::SubmitMessage(const std::string&, const std::string&, const std::u16string&,
                                      TbcEncodingType, const std::string&, TbcSubmitOptionSet, TDateTime& TimeStamp) {
  TimeStamp = FLastTimeStamp;
  return rcNotAllowed;
}
int32_t TbcTellvaneUCP::Alive() { return rcNotAllowed; }
bool TbcTellvaneUCP::MessageReceived(TbcSMSCMessage&) { return false; }
bool TbcTellvaneUCP::StatusReportReceived(TbcSMSCMessage&) { return false; }
