#include "bcTellvaneSMPP.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "bcCodePage.h"

namespace {

// command_id values.
constexpr uint32_t kResponseBit = 0x80000000;
constexpr uint32_t kGenericNack = 0x80000000;
constexpr uint32_t kBindReceiver = 0x00000001;
constexpr uint32_t kBindTransmitter = 0x00000002;
constexpr uint32_t kSubmitSm = 0x00000004;
constexpr uint32_t kDeliverSm = 0x00000005;
constexpr uint32_t kBindTransceiver = 0x00000009;
constexpr uint32_t kEnquireLink = 0x00000015;

constexpr int kHeaderSize = 16;
constexpr uint32_t kLastSequenceNumber = 0x7FFFFFFF;

// esm_class bits.
constexpr uint8_t kEsmReceipt = 0x04;
constexpr uint8_t kEsmAcknowledgement = 0x20;
constexpr uint8_t kEsmUserDataHeader = 0x40;

constexpr uint8_t kRegisteredDeliveryAll = 0x11;

// Optional parameters read from deliver_sm.
constexpr int kReceiptedMessageId = 0x001E;
constexpr int kNetworkErrorCode = 0x0423;
constexpr int kMessageState = 0x0427;

// A big-endian 32-bit value at Offset of Bytes; octets past the end read as 0.
uint32_t BigEndianAt(std::span<const uint8_t> Bytes, size_t Offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value = value << 8 | (Offset + i < Bytes.size() ? Bytes[Offset + i] : 0u);
  return value;
}

void AppendTwoDigits(std::string& Text, int Value) {
  Value = std::abs(Value) % 100;
  Text += static_cast<char>('0' + Value / 10);
  Text += static_cast<char>('0' + Value % 10);
}

// A receipt's "err" value: a decimal integer, -1 when it is none.
int32_t ErrorCodeOf(const std::string& Value) {
  int32_t result = -1;
  const char* first = Value.data();
  const char* last = first + Value.size();
  if (first != last && *first == '+') ++first;
  auto [end, error] = std::from_chars(first, last, result);
  return error == std::errc() && end == last && first != last ? result : -1;
}

uint8_t MessageStateOf(const std::string& Stat) {
  static const std::pair<const char*, uint8_t> kStates[] = {
      {"DELIVRD", 2}, {"EXPIRED", 3}, {"DELETED", 4}, {"UNDELIV", 5},
      {"ACCEPTD", 6}, {"UNKNOWN", 7}, {"REJECTD", 8},
  };
  for (const auto& [name, state] : kStates)
    if (Stat == name) return state;
  return 7;
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trimmed(const std::string& Text) {
  auto first = std::find_if_not(Text.begin(), Text.end(), IsBlankOrControl);
  auto last = std::find_if_not(Text.rbegin(), Text.rend(), IsBlankOrControl).base();
  return first < last ? std::string(first, last) : std::string();
}

}  // namespace

// ---------------------------------------------------------------------------
// Unit routines

namespace bcTellvaneSMPP {

std::string AbsoluteTimeStr(TDateTime Value, int32_t UtcOffsetMinutes) {
  const TDateTimeParts parts = DecodeDateTime(Value);
  std::string text;
  text.reserve(16);
  AppendTwoDigits(text, parts.Year % 100);
  AppendTwoDigits(text, parts.Month);
  AppendTwoDigits(text, parts.Day);
  AppendTwoDigits(text, parts.Hour);
  AppendTwoDigits(text, parts.Minute);
  AppendTwoDigits(text, parts.Second);
  text += static_cast<char>('0' + parts.MilliSecond / 100);
  // Quarter hours of UTC minus local time, truncated toward zero.
  const int32_t quarters = -UtcOffsetMinutes / 15;
  AppendTwoDigits(text, quarters);
  text += quarters < 0 ? '+' : '-';
  return text;
}

std::string DateTimeToAbsoluteTimeStr(TDateTime Value) {
  // The offset of this moment, not of the local time now: in the hour that
  // the end of daylight time repeats, the local time alone names two offsets.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return AbsoluteTimeStr(Value, static_cast<int32_t>(local.tm_gmtoff / 60));
}

std::string DateTimeToRelativeTimeStr(TDateTime Value) {
  constexpr int64_t kMsPerDay = 86400000;
  const int64_t total = Value > 0 ? std::llround(Value * kMsPerDay) : 0;
  const int64_t days = std::min<int64_t>(total / kMsPerDay, 31);
  const int64_t seconds = total % kMsPerDay / 1000;
  std::string text = "0000";
  AppendTwoDigits(text, static_cast<int>(days));
  AppendTwoDigits(text, static_cast<int>(seconds / 3600));
  AppendTwoDigits(text, static_cast<int>(seconds / 60 % 60));
  AppendTwoDigits(text, static_cast<int>(seconds % 60));
  text += "000R";
  return text;
}

std::vector<uint8_t> SubmitUserData(const std::u16string& SMText, TbcEncodingType Encoding,
                                    const std::string& UserDataHeader) {
  std::vector<uint8_t> body;
  switch (Encoding) {
    case et8BitHexadecimal:
      body = HexStrToBin(WideToAnsi(SMText));
      break;
    case etUCS2Text:
      body = WideStringToBin(SMText);
      break;
    default:
      body = StrToBin(WideToAnsi(SMText));
      break;
  }
  int32_t length = 0;
  return BinCompose(HexStrToBin(UserDataHeader), body, false, length);
}

bool FitsCString(const std::string& Value, size_t MaxLength) {
  return Value.size() <= MaxLength && Value.find('\0') == std::string::npos;
}

}  // namespace bcTellvaneSMPP

// ---------------------------------------------------------------------------
// PDU layer

uint16_t TbcSMSCMessageSMPP::ChangeByteOrderWord(uint16_t Value) {
  return static_cast<uint16_t>(Value << 8 | Value >> 8);
}

uint32_t TbcSMSCMessageSMPP::ChangeByteOrderLongWord(uint32_t Value) {
  return (Value & 0xFFu) << 24 | (Value & 0xFF00u) << 8 | (Value >> 8 & 0xFF00u) | Value >> 24;
}

void TbcSMSCMessageSMPP::AddWord(uint16_t Value) { TbcSMSCMessage::AddWord(ChangeByteOrderWord(Value)); }

void TbcSMSCMessageSMPP::AddLongWord(uint32_t Value) {
  TbcSMSCMessage::AddLongWord(ChangeByteOrderLongWord(Value));
}

uint16_t TbcSMSCMessageSMPP::GetWord(int& Pos) const {
  return ChangeByteOrderWord(TbcSMSCMessage::GetWord(Pos));
}

uint32_t TbcSMSCMessageSMPP::GetLongWord(int& Pos) const {
  return ChangeByteOrderLongWord(TbcSMSCMessage::GetLongWord(Pos));
}

void TbcSMSCMessageSMPP::AddCString(const std::string& Value) {
  AddString(Value);
  AddByte(0);
}

std::string TbcSMSCMessageSMPP::GetCString(int& Pos) const {
  if (Pos < 0 || static_cast<size_t>(Pos) >= Data.size()) return {};
  const auto from = Data.begin() + Pos;
  const auto nul = std::find(from, Data.end(), 0);
  std::string value(from, nul);
  Pos = static_cast<int>((nul == Data.end() ? nul : nul + 1) - Data.begin());
  return value;
}

void TbcSMSCMessageSMPP::AddHeader(const TMsgHeaderSMPP& Header) {
  AddLongWord(Header.command_length);
  AddLongWord(Header.command_id);
  AddLongWord(Header.command_status);
  AddLongWord(Header.sequence_number);
}

TMsgHeaderSMPP TbcSMSCMessageSMPP::GetHeader(int& Pos) const {
  Pos = 0;
  TMsgHeaderSMPP header;
  header.command_length = GetLongWord(Pos);
  header.command_id = GetLongWord(Pos);
  header.command_status = GetLongWord(Pos);
  header.sequence_number = GetLongWord(Pos);
  return header;
}

uint32_t TbcSMSCMessageSMPP::GetSequenceNumber() {
  const uint32_t number = SequenceCounter;
  SequenceCounter = number == kLastSequenceNumber ? 1 : number + 1;
  return number;
}

bool TbcSMSCMessageSMPP::GetTLV(const std::vector<uint8_t>& Bytes, int& Pos, int& Tag,
                                std::vector<uint8_t>& Value) {
  if (Pos < 0 || Bytes.size() < 4 || static_cast<size_t>(Pos) > Bytes.size() - 4) return false;
  const size_t at = static_cast<size_t>(Pos);
  Tag = Bytes[at] << 8 | Bytes[at + 1];
  const size_t length = static_cast<size_t>(Bytes[at + 2] << 8 | Bytes[at + 3]);
  const size_t from = at + 4;
  const size_t available = std::min(length, Bytes.size() - from);
  Value.assign(Bytes.begin() + static_cast<std::ptrdiff_t>(from),
               Bytes.begin() + static_cast<std::ptrdiff_t>(from + available));
  Pos = static_cast<int>(from + length);
  return true;
}

int TbcSMSCMessageSMPP::MessageSizeOf(std::span<const uint8_t> Header) const {
  const uint32_t length = BigEndianAt(Header, 0);
  if (length < kHeaderSize) return 0;
  return length > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

TReceiveMessageType TbcSMSCMessageSMPP::GetMessageType() const {
  switch (BigEndianAt(Data, 4)) {
    case kDeliverSm:
      return mtDeliver;
    case kGenericNack:
      return mtNack;
    case kBindReceiver | kResponseBit:
    case kBindTransmitter | kResponseBit:
    case kBindTransceiver | kResponseBit:
      return mtLoginRsp;
    case kSubmitSm | kResponseBit:
      return mtSubmitRsp;
    case kEnquireLink | kResponseBit:
      return mtAliveRsp;
    default:
      return mtUnknown;
  }
}

uint32_t TbcSMSCMessageSMPP::RequestId() const {
  if (Data.size() < kHeaderSize || (BigEndianAt(Data, 4) & kResponseBit) != 0) return 0;
  return BigEndianAt(Data, 12);
}

bool TbcSMSCMessageSMPP::Answers(uint32_t RequestId) const {
  return RequestId != 0 && Data.size() >= kHeaderSize && BigEndianAt(Data, 12) == RequestId;
}

// ---------------------------------------------------------------------------
// Requests and responses built

namespace {

// Builds one PDU: the header with a zero length, the body, then the length.
template <class TBody>
void BuildPdu(TbcSMSCMessageSMPP& Msg, uint32_t CommandId, uint32_t SequenceNumber, TBody&& Body) {
  Msg.Data.clear();
  Msg.AddHeader(TMsgHeaderSMPP{0, CommandId, 0, SequenceNumber});
  Body();
  const uint32_t length = static_cast<uint32_t>(Msg.Data.size());
  for (int i = 0; i < 4; ++i) Msg.Data[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
}

}  // namespace

void TbcSMSCMessageSMPP::EncodeLoginMsg(const std::string& SystemID, const std::string& Password, uint8_t AddrTON,
                                        uint8_t AddrNPI, const std::string& SystemType, TbcBindModeSMPP BindMode,
                                        uint8_t InterfaceVersion) {
  uint32_t command = kBindTransceiver;
  if (BindMode == bmTransmitter) command = kBindTransmitter;
  if (BindMode == bmReceiver) command = kBindReceiver;
  BuildPdu(*this, command, GetSequenceNumber(), [&] {
    AddCString(SystemID);
    AddCString(Password);
    AddCString(SystemType);
    AddByte(InterfaceVersion);
    AddByte(AddrTON);
    AddByte(AddrNPI);
    AddCString("");  // address_range
  });
}

void TbcSMSCMessageSMPP::EncodeSubmitMsg(const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
                                         const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                                         const std::u16string& SMText, TbcEncodingType Encoding,
                                         const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                                         TDateTime DeliveryTime, TDateTime ValidityPeriod) {
  auto timeText = [&](TbcSubmitOption Absolute, TbcSubmitOption Relative, TDateTime Value) {
    if (Options.Contains(Absolute)) return bcTellvaneSMPP::DateTimeToAbsoluteTimeStr(Value);
    if (Options.Contains(Relative)) return bcTellvaneSMPP::DateTimeToRelativeTimeStr(Value);
    return std::string();
  };
  const std::vector<uint8_t> userData = bcTellvaneSMPP::SubmitUserData(SMText, Encoding, UserDataHeader);
  BuildPdu(*this, kSubmitSm, GetSequenceNumber(), [&] {
    AddCString("");  // service_type
    AddByte(OrigTON);
    AddByte(OrigNPI);
    AddCString(Originator);
    AddByte(DestTON);
    AddByte(DestNPI);
    AddCString(Destination);
    AddByte(UserDataHeader.empty() ? 0x00 : kEsmUserDataHeader);
    AddByte(0x00);  // protocol_id
    AddByte(0x00);  // priority_flag
    AddCString(timeText(soDeliveryTimeAbsolute, soDeliveryTimeRelative, DeliveryTime));
    AddCString(timeText(soValidityPeriodAbsolute, soValidityPeriodRelative, ValidityPeriod));
    AddByte(Options.Contains(soRequestStatusReport) ? kRegisteredDeliveryAll : 0x00);
    AddByte(0x00);  // replace_if_present_flag
    AddByte(DataCodingByte(Encoding, Options));
    AddByte(0x00);  // sm_default_msg_id
    AddByte(static_cast<uint8_t>(userData.size()));
    AddByteDynArray(userData);
  });
}

void TbcSMSCMessageSMPP::EncodeAliveMsg() {
  Data.clear();
  AddHeader(TMsgHeaderSMPP{kHeaderSize, kEnquireLink, 0, GetSequenceNumber()});
}

void TbcSMSCMessageSMPP::EncodeResponseMsg(const TbcSMSCMessage& Msg) {
  const uint32_t command = BigEndianAt(Msg.Data, 4) | kResponseBit;
  BuildPdu(*this, command, BigEndianAt(Msg.Data, 12), [&] { AddCString(""); });  // message_id
}

void TbcSMSCMessageSMPP::DecodeLoginRspMsg() {
  int pos = 0;
  ResultCode = static_cast<int32_t>(GetHeader(pos).command_status);
  GetCString(pos);  // system_id, not used
}

void TbcSMSCMessageSMPP::DecodeSubmitRspMsg() {
  int pos = 0;
  ResultCode = static_cast<int32_t>(GetHeader(pos).command_status);
  MessageID = GetCString(pos);
}

void TbcSMSCMessageSMPP::DecodeAliveRspMsg() { ResultCode = 0; }

// ---------------------------------------------------------------------------
// deliver_sm

bool TbcSMSCMessageSMPP::GetFieldValue(const std::string& Text, int& Position, std::string& Name,
                                       std::string& Value) {
  const int length = static_cast<int>(Text.size());
  if (Position < 1 || Position >= length) return false;
  const std::string rest = Text.substr(static_cast<size_t>(Position - 1));
  const size_t blank = rest.find(' ');
  std::string token;
  if (blank != std::string::npos) {
    token = rest.substr(0, blank + 1);
    Position += static_cast<int>(token.size());
  } else {
    token = rest;
    Position = length;
  }
  const size_t colon = token.find(':');
  if (colon != std::string::npos) {
    Name = token.substr(0, colon);
    Value = Trimmed(token.substr(colon + 1));
  }
  return true;
}

void TbcSMSCMessageSMPP::DecodeReceiveMsg(TReceiveMessageType& MessageType, std::string& MessageID,
                                          std::string& Destination, uint8_t& DestTON, uint8_t& DestNPI,
                                          std::string& Originator, uint8_t& OrigTON, uint8_t& OrigNPI,
                                          std::u16string& SMText, TbcEncodingType& Encoding,
                                          std::string& UserDataHeader, uint8_t& SMStatus,
                                          int32_t& FailureReason) const {
  int pos = 0;
  GetHeader(pos);
  GetCString(pos);  // service_type
  OrigTON = GetByte(pos);
  OrigNPI = GetByte(pos);
  Originator = GetCString(pos);
  DestTON = GetByte(pos);
  DestNPI = GetByte(pos);
  Destination = GetCString(pos);
  const uint8_t esmClass = GetByte(pos);
  pos += 2;         // protocol_id, priority_flag
  GetCString(pos);  // schedule_delivery_time
  GetCString(pos);  // validity_period
  pos += 2;         // registered_delivery, replace_if_present_flag
  const uint8_t dataCoding = GetByte(pos);
  pos += 1;  // sm_default_msg_id
  const uint8_t smLength = GetByte(pos);
  const std::vector<uint8_t> userData = GetByteDynArray(pos, smLength);

  MessageType = (esmClass & (kEsmReceipt | kEsmAcknowledgement)) != 0 ? mtStatusReport : mtDeliver;
  Encoding = dataCoding == 0x02 || dataCoding == 0x04 ? et8BitHexadecimal
             : dataCoding == 0x08                     ? etUCS2Text
                                                      : et7BitText;

  std::vector<uint8_t> header, body;
  BinSplit(userData, false, (esmClass & kEsmUserDataHeader) != 0, smLength, header, body);
  UserDataHeader = header.empty() ? std::string() : BinToHexStr(header);
  switch (Encoding) {
    case et8BitHexadecimal:
      SMText = AnsiToWide(BinToHexStr(body));
      break;
    case etUCS2Text:
      SMText = BinToWideString(body);
      break;
    default:
      SMText = AnsiToWide(BinToStr(body));
      break;
  }

  MessageID.clear();
  SMStatus = 0;
  FailureReason = -1;

  // The receipt text: a text naming id, stat and err once each is a receipt.
  const std::string text = WideToAnsi(SMText);
  std::string name, value;
  int position = 1, fields = 3;
  while (GetFieldValue(text, position, name, value)) {
    if (name == "id") {
      MessageID = value;
      --fields;
    } else if (name == "stat") {
      SMStatus = MessageStateOf(value);
      --fields;
    } else if (name == "err") {
      FailureReason = ErrorCodeOf(value);
      --fields;
    }
  }
  if (fields == 0) MessageType = mtStatusReport;

  // Optional parameters override the text.
  std::vector<uint8_t> options;
  if (static_cast<size_t>(pos) < Data.size()) options.assign(Data.begin() + pos, Data.end());
  int at = 0, tag = 0;
  std::vector<uint8_t> tlv;
  while (GetTLV(options, at, tag, tlv)) {
    if (tag == kReceiptedMessageId) {
      MessageID.assign(tlv.begin(), tlv.empty() ? tlv.end() : tlv.end() - 1);
    } else if (tag == kNetworkErrorCode && tlv.size() >= 3) {
      FailureReason = tlv[0] << 16 | tlv[1] << 8 | tlv[2];
    } else if (tag == kMessageState && !tlv.empty()) {
      SMStatus = tlv[0];
    }
  }

  if (MessageType == mtStatusReport) {
    std::swap(Destination, Originator);
    std::swap(DestTON, OrigTON);
    std::swap(DestNPI, OrigNPI);
  }
}

// ---------------------------------------------------------------------------
// TbcTellvaneSMPP

namespace {

using namespace bcTellvaneSMPP;

bool BindArgumentsFit(const std::string& SystemID, const std::string& Password, const std::string& SystemType) {
  return FitsCString(SystemID, kMaxSystemID) && FitsCString(Password, kMaxPassword) &&
         FitsCString(SystemType, kMaxSystemType);
}

}  // namespace

TbcTellvaneSMPP::TbcTellvaneSMPP(TComponent* AOwner)
    : TbcTellvane(AOwner, MessageClassOf<TbcSMSCMessageSMPP>(), "smpp") {}

int32_t TbcTellvaneSMPP::Login(const std::string& SystemID, const std::string& Password, uint8_t AddrTON,
                               uint8_t AddrNPI, const std::string& SystemType, TbcBindModeSMPP BindMode,
                               uint8_t InterfaceVersion) {
  if (!BindArgumentsFit(SystemID, Password, SystemType)) return rcArgumentRefused;
  auto lock = LockOutMessage();
  GetOutputMessage().EncodeLoginMsg(SystemID, Password, AddrTON, AddrNPI, SystemType, BindMode, InterfaceVersion);
  return InternalLogin(lock);
}

int32_t TbcTellvaneSMPP::InitializeSession(const std::string& SystemID, const std::string& Password,
                                           uint8_t AddrTON, uint8_t AddrNPI, const std::string& SystemType) {
  return InitializeSessionEx(SystemID, Password, AddrTON, AddrNPI, SystemType, bmTransceiver, 0x34);
}

int32_t TbcTellvaneSMPP::InitializeSessionEx(const std::string& SystemID, const std::string& Password,
                                             uint8_t AddrTON, uint8_t AddrNPI, const std::string& SystemType,
                                             TbcBindModeSMPP BindMode, uint8_t InterfaceVersion) {
  if (!BindArgumentsFit(SystemID, Password, SystemType)) return rcArgumentRefused;
  int32_t result = InternalInitializeSession();
  if (State() == rsInitialized) {
    result = Login(SystemID, Password, AddrTON, AddrNPI, SystemType, BindMode, InterfaceVersion);
    if (result == rcSuccess) SetState(rsLoggedIn);
  }
  return result;
}

int32_t TbcTellvaneSMPP::SubmitMessage(const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
                                       const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                                       const std::u16string& SMText, TbcEncodingType Encoding,
                                       const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                                       std::string& MessageID) {
  return SubmitMessageEx(Destination, DestTON, DestNPI, Originator, OrigTON, OrigNPI, SMText, Encoding,
                         UserDataHeader, Options, 0, 0, MessageID);
}

int32_t TbcTellvaneSMPP::SubmitMessageEx(const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
                                         const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                                         const std::u16string& SMText, TbcEncodingType Encoding,
                                         const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                                         TDateTime DeliveryTime, TDateTime ValidityPeriod, std::string& MessageID) {
  if (!FitsCString(Destination, kMaxAddress) || !FitsCString(Originator, kMaxAddress) ||
      SubmitUserData(SMText, Encoding, UserDataHeader).size() > kMaxUserData) {
    MessageID = WideToAnsi(FLastMessageID);
    return rcArgumentRefused;
  }
  TResponse response;
  int32_t result;
  {
    auto lock = LockOutMessage();
    GetOutputMessage().EncodeSubmitMsg(Destination, DestTON, DestNPI, Originator, OrigTON, OrigNPI, SMText,
                                       Encoding, UserDataHeader, Options, DeliveryTime, ValidityPeriod);
    result = InternalSubmitMessage(lock, &response);
  }
  FLastMessageID = AnsiToWide(static_cast<const TbcSMSCMessageSMPP&>(*response).MessageID);
  MessageID = WideToAnsi(FLastMessageID);
  return result;
}

int32_t TbcTellvaneSMPP::Alive() {
  auto lock = LockOutMessage();
  GetOutputMessage().EncodeAliveMsg();
  return InternalAlive(lock);
}

bool TbcTellvaneSMPP::MessageReceived(TbcSMSCMessage& Msg) {
  const auto* deliver = dynamic_cast<const TbcSMSCMessageSMPP*>(&Msg);
  if (deliver == nullptr) return false;
  TReceiveMessageType type = mtDeliver;
  std::string messageID, destination, originator, userDataHeader;
  uint8_t destTON = 0, destNPI = 0, origTON = 0, origNPI = 0, smStatus = 0;
  std::u16string text;
  TbcEncodingType encoding = et7BitText;
  int32_t failureReason = -1;
  deliver->DecodeReceiveMsg(type, messageID, destination, destTON, destNPI, originator, origTON, origNPI, text,
                            encoding, userDataHeader, smStatus, failureReason);
  if (type == mtStatusReport) {
    if (!OnStatusReportReceived) return false;
    OnStatusReportReceived(this, messageID, destination, destTON, destNPI, originator, origTON, origNPI, smStatus,
                           failureReason);
    return true;
  }
  if (!OnMessageReceived) return false;
  OnMessageReceived(this, destination, destTON, destNPI, originator, origTON, origNPI, text, encoding,
                    userDataHeader);
  return true;
}
