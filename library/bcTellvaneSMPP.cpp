/*
 * Implements an SMPP client over the TbcTellvane session base. TbcSMSCMessageSMPP builds and
 * parses PDUs, each a 16-octet big-endian header (length, command_id, status, sequence) followed
 * by a body. Bind, submit_sm and enquire_link requests are encoded through the base's Request and
 * StartSession, and their responses are decoded into ResultCode and MessageID. Incoming deliver_sm
 * PDUs are read in place, classified as a message or a status report, and passed to
 * OnMessageReceived or OnStatusReportReceived. Other incoming requests are answered through
 * OtherMessageIn. Every request encoder draws its sequence number from SequenceCounter through
 * GetSequenceNumber.
 */
#include "bcTellvaneSMPP.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "bcCodePage.h"
#include "bcFields.h"

namespace {

using bcFields::BigEndianAt;

// command_id values.
constexpr uint32_t kResponseBit = 0x80000000;
// generic_nack has exactly the response bit and nothing else, so it reads as a response to command
// 0; GetMessageType and Answers compare against it by equality.
constexpr uint32_t kGenericNack = 0x80000000;
constexpr uint32_t kBindReceiver = 0x00000001;
constexpr uint32_t kBindTransmitter = 0x00000002;
constexpr uint32_t kSubmitSm = 0x00000004;
constexpr uint32_t kDeliverSm = 0x00000005;
constexpr uint32_t kUnbind = 0x00000006;
constexpr uint32_t kBindTransceiver = 0x00000009;
constexpr uint32_t kEnquireLink = 0x00000015;
constexpr uint32_t kAlertNotification = 0x00000102;

// command_status of a generic_nack to a request the driver does not handle.
constexpr uint32_t kInvalidCommandId = 0x00000003;

// Four 32-bit words: command_length, command_id, command_status, sequence_number.
constexpr int kHeaderSize = 16;
// GetSequenceNumber wraps from this value back to 1, so it never hands out 0; RequestId and
// Answers use 0 to mean "no request".
constexpr uint32_t kLastSequenceNumber = 0x7FFFFFFF;

// esm_class bits.
constexpr uint8_t kEsmReceipt = 0x04;
constexpr uint8_t kEsmAcknowledgement = 0x20;
constexpr uint8_t kEsmUserDataHeader = 0x40;

// Written to registered_delivery when soRequestStatusReport is set; otherwise 0 is written.
constexpr uint8_t kRegisteredDeliveryAll = 0x11;

// Optional parameters read from deliver_sm.
constexpr int kReceiptedMessageId = 0x001E;
constexpr int kNetworkErrorCode = 0x0423;
constexpr int kMessagePayload = 0x0424;
constexpr int kMessageState = 0x0427;

// command_id is the second header word, at offset 4.
uint32_t CommandIdOf(const TbcSMSCMessage& Msg) { return BigEndianAt(Msg.Data, 4); }

// Only the last two decimal digits of the magnitude are written: 2024 gives "24", -5 gives "05",
// 123 gives "23".
void AppendTwoDigits(std::string& Text, int Value) {
  Value = std::abs(Value) % 100;
  Text += static_cast<char>('0' + Value / 10);
  Text += static_cast<char>('0' + Value % 10);
}

// A receipt's "err" value: a decimal integer, -1 when it is none.
int32_t ErrorCodeOf(std::string_view Value) {
  int32_t result = -1;
  const char* first = Value.data();
  const char* last = first + Value.size();
  if (first != last && *first == '+') ++first;
  auto [end, error] = std::from_chars(first, last, result);
  return error == std::errc() && end == last && first != last ? result : -1;
}

// An exact, case-sensitive match against the receipt stat names; any other text, including empty,
// gives 7, the same as "UNKNOWN".
uint8_t MessageStateOf(std::string_view Stat) {
  static const std::pair<const char*, uint8_t> kStates[] = {
      {"DELIVRD", 2}, {"EXPIRED", 3}, {"DELETED", 4}, {"UNDELIV", 5}, {"ACCEPTD", 6}, {"UNKNOWN", 7}, {"REJECTD", 8},
  };
  for (const auto& [name, state] : kStates)
    if (Stat == name) return state;
  return 7;
}

// Space and every control octet count as blank; octets of 0x80 and above do not, because of the
// unsigned cast.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && IsBlankOrControl(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlankOrControl(Text.back())) Text.remove_suffix(1);
  return Text;
}

// The next "name:value" token of a receipt text at Position (1-based), as
// views into Text. Name and Value change only when the token has a colon.
bool NextField(std::string_view Text, int& Position, std::string_view& Name, std::string_view& Value) {
  const int length = static_cast<int>(Text.size());
  // Returns false once Position has reached the text's length.
  if (Position < 1 || Position >= length) return false;
  const std::string_view rest = Text.substr(static_cast<size_t>(Position - 1));
  const size_t blank = rest.find(' ');
  std::string_view token = rest;
  if (blank != std::string_view::npos) {
    // The token keeps its trailing blank, and Trimmed strips it from Value.
    token = rest.substr(0, blank + 1);
    Position += static_cast<int>(token.size());
  } else {
    Position = length;
  }
  const size_t colon = token.find(':');
  if (colon != std::string_view::npos) {
    Name = token.substr(0, colon);
    Value = Trimmed(token.substr(colon + 1));
  }
  return true;
}

// Reads a PDU's octets in place: octets past the end read as zero, strings
// and octet strings are cut at the end.
class TPduReader {
 public:
  // Holds only a reference, so the vector must outlive the reader and every view it returns.
  explicit TPduReader(const std::vector<uint8_t>& Bytes, size_t Pos) : FBytes(Bytes), FPos(Pos) {}
  size_t Pos() const { return FPos; }
  void Skip(size_t Count) { FPos += Count; }
  // FPos advances even past the end, so every later read also lands past the end and yields zero
  // or empty.
  uint8_t Byte() {
    const uint8_t value = FPos < FBytes.size() ? FBytes[FPos] : 0;
    ++FPos;
    return value;
  }
  // strnlen is bounded by what remains. With no NUL, the rest is taken and FPos stops at the end.
  // With "ab\0" left, length is 2 and FPos advances by 3.
  std::string_view CString() {
    if (FPos >= FBytes.size()) return {};
    const auto* from = reinterpret_cast<const char*>(FBytes.data()) + FPos;
    const size_t length = strnlen(from, FBytes.size() - FPos);
    FPos += length == FBytes.size() - FPos ? length : length + 1;
    return {from, length};
  }
  // FPos moves by the full Count while the span is clipped to what exists; from is clamped so that
  // data() plus from stays within the vector.
  std::span<const uint8_t> Octets(size_t Count) {
    const size_t from = std::min(FPos, FBytes.size());
    FPos += Count;
    return {FBytes.data() + from, std::min(Count, FBytes.size() - from)};
  }

 private:
  const std::vector<uint8_t>& FBytes;
  size_t FPos;
};

}  // namespace

// ---------------------------------------------------------------------------
// Unit routines

namespace bcTellvaneSMPP {

// Builds the 16-character "YYMMDDhhmmsstnnp" form. With UtcOffsetMinutes 120, quarters is -8,
// which writes "08" and then '+'. With -300, it writes "20-". With 0, it writes "00-". With 50,
// truncation gives "03+".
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
  // The tenths digit, 0 to 9 for milliseconds below 1000.
  text += static_cast<char>('0' + parts.MilliSecond / 100);
  // Quarter hours of UTC minus local time, truncated toward zero.
  const int32_t quarters = -UtcOffsetMinutes / 15;
  AppendTwoDigits(text, quarters);
  text += quarters < 0 ? '+' : '-';
  return text;
}

// The offset is taken for Value's own moment, not for the current time.
std::string DateTimeToAbsoluteTimeStr(TDateTime Value) { return AbsoluteTimeStr(Value, LocalUtcOffsetMinutes(Value)); }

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

// Appends to whatever Out already holds, the decoded header octets first and then the body. It
// returns only the count this call added, which EncodeSubmitMsg writes as sm_length.
size_t AppendSubmitUserData(std::vector<uint8_t>& Out, std::u16string_view SMText, TbcEncodingType Encoding,
                            std::string_view UserDataHeader) {
  const size_t start = Out.size();
  AppendHexStrAsBin(UserDataHeader, Out);
  AppendBodyOctets(SMText, Encoding, Out);
  return Out.size() - start;
}

// Predicts the size without building anything: two hex characters per header octet, so an odd
// trailing character is not counted.
size_t SubmitUserDataSize(std::u16string_view SMText, TbcEncodingType Encoding, std::string_view UserDataHeader) {
  return UserDataHeader.size() / 2 + BodyOctetCount(SMText, Encoding);
}

std::vector<uint8_t> SubmitUserData(const std::u16string& SMText, TbcEncodingType Encoding,
                                    const std::string& UserDataHeader) {
  std::vector<uint8_t> data;
  AppendSubmitUserData(data, SMText, Encoding, UserDataHeader);
  return data;
}

// MaxLength excludes the terminator. An embedded NUL is refused because AddCString would end the
// string there.
bool FitsCString(const std::string& Value, size_t MaxLength) {
  return Value.size() <= MaxLength && Value.find('\0') == std::string::npos;
}

}  // namespace bcTellvaneSMPP

// ---------------------------------------------------------------------------
// PDU layer

uint16_t TbcSMSCMessageSMPP::ChangeByteOrderWord(uint16_t Value) {
  // The SMPP overloads below swap before writing and after reading, around the base class's word
  // routines.
  return static_cast<uint16_t>(Value << 8 | Value >> 8);
}

uint32_t TbcSMSCMessageSMPP::ChangeByteOrderLongWord(uint32_t Value) {
  return (Value & 0xFFu) << 24 | (Value & 0xFF00u) << 8 | (Value >> 8 & 0xFF00u) | Value >> 24;
}

void TbcSMSCMessageSMPP::AddWord(uint16_t Value) { TbcSMSCMessage::AddWord(ChangeByteOrderWord(Value)); }

void TbcSMSCMessageSMPP::AddLongWord(uint32_t Value) { TbcSMSCMessage::AddLongWord(ChangeByteOrderLongWord(Value)); }

uint16_t TbcSMSCMessageSMPP::GetWord(int& Pos) const { return ChangeByteOrderWord(TbcSMSCMessage::GetWord(Pos)); }

uint32_t TbcSMSCMessageSMPP::GetLongWord(int& Pos) const {
  return ChangeByteOrderLongWord(TbcSMSCMessage::GetLongWord(Pos));
}

void TbcSMSCMessageSMPP::AddCString(const std::string& Value) {
  AddString(Value);
  AddByte(0);
}

// Reads up to the next NUL and leaves Pos just past it, or at the end when there is none. For Pos
// out of range, it returns empty and leaves Pos unchanged.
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

// Pos is reset to 0 whatever the caller passed, and is left at 16.
TMsgHeaderSMPP TbcSMSCMessageSMPP::GetHeader(int& Pos) const {
  Pos = 0;
  TMsgHeaderSMPP header;
  header.command_length = GetLongWord(Pos);
  header.command_id = GetLongWord(Pos);
  header.command_status = GetLongWord(Pos);
  header.sequence_number = GetLongWord(Pos);
  return header;
}

// Returns the current number and then advances the counter, so each request encoder uses a fresh
// one.
uint32_t TbcSMSCMessageSMPP::GetSequenceNumber() {
  const uint32_t number = SequenceCounter;
  SequenceCounter = number == kLastSequenceNumber ? 1 : number + 1;
  return number;
}

// A TLV is a 2-octet tag, a 2-octet length (both big-endian) and the value. Pos advances by the
// declared length even when the value is cut short. With 10 octets, Pos 0 and length 20, Value
// holds 6 octets and Pos becomes 24, so the next call returns false.
bool TbcSMSCMessageSMPP::GetTLV(const std::vector<uint8_t>& Bytes, int& Pos, int& Tag, std::vector<uint8_t>& Value) {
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

// Takes the total PDU length from the first header word. A length shorter than a header gives 0,
// and a length beyond INT_MAX is capped.
int TbcSMSCMessageSMPP::MessageSizeOf(std::span<const uint8_t> Header) const {
  const uint32_t length = BigEndianAt(Header, 0);
  if (length < kHeaderSize) return 0;
  return length > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

// Only deliver_sm and the responses this driver waits for are named. Incoming requests such as
// enquire_link or unbind fall to mtUnknown.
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

// Gives the sequence number of a request PDU, or 0 for a response or a PDU shorter than a header.
uint32_t TbcSMSCMessageSMPP::RequestId() const {
  if (Data.size() < kHeaderSize || (BigEndianAt(Data, 4) & kResponseBit) != 0) return 0;
  return BigEndianAt(Data, 12);
}

// RequestId 0 never matches, which keeps a 0 from RequestId from pairing with anything.
bool TbcSMSCMessageSMPP::Answers(uint32_t RequestId) const {
  if (RequestId == 0 || Data.size() < kHeaderSize) return false;
  const uint32_t sequence = BigEndianAt(Data, 12);
  // A generic_nack numbered 0: the centre could not read the header of some
  // request, so it answers every one that waits.
  return sequence == RequestId || (sequence == 0 && BigEndianAt(Data, 4) == kGenericNack);
}

// ---------------------------------------------------------------------------
// Requests and responses built

namespace {

// Builds one PDU: the header with a zero length, the body, then the length.
template <class TBody>
void BuildPdu(TbcSMSCMessageSMPP& Msg, uint32_t CommandId, uint32_t SequenceNumber, TBody&& Body) {
  // Body is a callable that appends to Msg.Data. The length is patched into the first four octets
  // afterwards, big-endian; a 16-octet PDU gets 00 00 00 10.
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
  // Any BindMode other than transmitter or receiver binds as a transceiver.
  uint32_t command = kBindTransceiver;
  if (BindMode == bmTransmitter) command = kBindTransmitter;
  if (BindMode == bmReceiver) command = kBindReceiver;
  // The sequence number is drawn before the body is built.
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
  // When both options are given, absolute wins. With neither, an empty C-string is written, so the
  // field holds only its NUL.
  auto timeText = [&](TbcSubmitOption Absolute, TbcSubmitOption Relative, TDateTime Value) {
    if (Options.Contains(Absolute)) return bcTellvaneSMPP::DateTimeToAbsoluteTimeStr(Value);
    if (Options.Contains(Relative)) return bcTellvaneSMPP::DateTimeToRelativeTimeStr(Value);
    return std::string();
  };
  BuildPdu(*this, kSubmitSm, GetSequenceNumber(), [&] {
    AddCString("");  // service_type
    AddByte(OrigTON);
    AddByte(OrigNPI);
    AddCString(Originator);
    AddByte(DestTON);
    AddByte(DestNPI);
    AddCString(Destination);
    // Sets the esm_class user-data-header flag whenever a header is supplied.
    AddByte(UserDataHeader.empty() ? 0x00 : kEsmUserDataHeader);
    AddByte(0x00);  // protocol_id
    AddByte(0x00);  // priority_flag
    AddCString(timeText(soDeliveryTimeAbsolute, soDeliveryTimeRelative, DeliveryTime));
    AddCString(timeText(soValidityPeriodAbsolute, soValidityPeriodRelative, ValidityPeriod));
    AddByte(Options.Contains(soRequestStatusReport) ? kRegisteredDeliveryAll : 0x00);
    AddByte(0x00);  // replace_if_present_flag
    AddByte(DataCodingByte(Encoding, Options));
    AddByte(0x00);  // sm_default_msg_id
    // Reserves the sm_length octet and back-fills it once the user data is written. The cast keeps
    // the low 8 bits; SubmitMessageEx checks SubmitUserDataSize against kMaxUserData before
    // encoding.
    const size_t smLength = Data.size();
    AddByte(0);
    const size_t written = bcTellvaneSMPP::AppendSubmitUserData(Data, SMText, Encoding, UserDataHeader);
    Data[smLength] = static_cast<uint8_t>(written);
  });
}

// The length is fixed at 16, since no body follows.
void TbcSMSCMessageSMPP::EncodeHeaderOnly(uint32_t CommandId, uint32_t Status, uint32_t SequenceNumber) {
  Data.clear();
  AddHeader(TMsgHeaderSMPP{kHeaderSize, CommandId, Status, SequenceNumber});
}

void TbcSMSCMessageSMPP::EncodeAliveMsg() { EncodeHeaderOnly(kEnquireLink, 0, GetSequenceNumber()); }

// Echoes the request's sequence number, with the response bit added to its command_id. The body is
// a single empty message_id.
void TbcSMSCMessageSMPP::EncodeResponseMsg(const TbcSMSCMessage& Msg) {
  const uint32_t command = BigEndianAt(Msg.Data, 4) | kResponseBit;
  BuildPdu(*this, command, BigEndianAt(Msg.Data, 12), [&] { AddCString(""); });  // message_id
}

// Returns true when the out message now holds an answer to send, and false when nothing should be
// sent yet.
bool TbcSMSCMessageSMPP::EncodeAnswerMsg(const TbcSMSCMessage& Request) {
  const uint32_t command = CommandIdOf(Request);
  const uint32_t sequence = BigEndianAt(Request.Data, 12);
  switch (command) {
    case kEnquireLink:
    case kUnbind:
      EncodeHeaderOnly(command | kResponseBit, 0, sequence);
      return true;
    case kDeliverSm:          // answered once the application has taken it
    case kAlertNotification:  // SMPP 3.4 defines no response to it
      return false;
    default:
      if ((command & kResponseBit) != 0) return false;  // a response that no request waits for
      EncodeHeaderOnly(kGenericNack, kInvalidCommandId, sequence);
      return true;
  }
}

// ResultCode is the header's command_status; the system_id is read past and discarded.
void TbcSMSCMessageSMPP::DecodeLoginRspMsg() {
  int pos = 0;
  ResultCode = static_cast<int32_t>(GetHeader(pos).command_status);
  GetCString(pos);  // system_id, not used
}

// MessageID is the body's message_id, or empty when the body is missing.
void TbcSMSCMessageSMPP::DecodeSubmitRspMsg() {
  int pos = 0;
  ResultCode = static_cast<int32_t>(GetHeader(pos).command_status);
  MessageID = GetCString(pos);
}

// Sets ResultCode to 0 without reading the header.
void TbcSMSCMessageSMPP::DecodeAliveRspMsg() { ResultCode = 0; }

// ---------------------------------------------------------------------------
// deliver_sm

namespace {

// The optional parameters of a deliver_sm that the driver reads, as views
// into the PDU; of a tag sent twice the last counts.
struct TDeliverOptions {
  std::optional<std::span<const uint8_t>> MessagePayload;
  std::optional<std::string_view> ReceiptedMessageId;
  std::optional<int32_t> NetworkErrorCode;
  std::optional<uint8_t> MessageState;
};

// Each step needs four header octets from at. The value is clipped to what remains, and at moves
// by the declared length, so a truncated last TLV ends the loop.
TDeliverOptions ReadDeliverOptions(std::span<const uint8_t> Options) {
  TDeliverOptions result;
  for (size_t at = 0; Options.size() >= 4 && at <= Options.size() - 4;) {
    const int tag = Options[at] << 8 | Options[at + 1];
    const size_t length = static_cast<size_t>(Options[at + 2] << 8 | Options[at + 3]);
    const std::span<const uint8_t> value = Options.subspan(at + 4, std::min(length, Options.size() - at - 4));
    at += 4 + length;
    if (tag == kMessagePayload) {
      result.MessagePayload = value;
    } else if (tag == kReceiptedMessageId) {
      // A C-octet string; its NUL is dropped, any other last octet is kept.
      std::string_view id(reinterpret_cast<const char*>(value.data()), value.size());
      if (!id.empty() && id.back() == '\0') id.remove_suffix(1);
      result.ReceiptedMessageId = id;
    } else if (tag == kNetworkErrorCode && value.size() >= 3) {
      // The three octets are joined into one number: 03 00 2A gives 0x03002A.
      result.NetworkErrorCode = value[0] << 16 | value[1] << 8 | value[2];
    } else if (tag == kMessageState && !value.empty()) {
      result.MessageState = value[0];
    }
  }
  return result;
}

}  // namespace

// name.data() stays null unless NextField found a colon, so Name and Value are overwritten only
// for a named token. Returns false once the text is used up.
bool TbcSMSCMessageSMPP::GetFieldValue(const std::string& Text, int& Position, std::string& Name, std::string& Value) {
  std::string_view name, value;
  if (!NextField(Text, Position, name, value)) return false;
  if (name.data() != nullptr) {
    Name.assign(name);
    Value.assign(value);
  }
  return true;
}

namespace {

// The fields of a deliver_sm, as views into the PDU.
struct TDeliverFields {
  // Zero defaults are what a truncated PDU leaves in place.
  uint8_t OrigTON = 0, OrigNPI = 0, DestTON = 0, DestNPI = 0, EsmClass = 0, DataCoding = 0;
  std::string_view Originator, Destination;
  // short_message, or message_payload when short_message is empty.
  std::span<const uint8_t> UserData;
  TDeliverOptions Options;
};

// Walks the deliver_sm body in wire order. Because the reader yields zero or empty past the end, a
// truncated PDU decodes with defaults instead of failing.
TDeliverFields ReadDeliverFields(const std::vector<uint8_t>& Pdu) {
  TDeliverFields fields;
  TPduReader in(Pdu, kHeaderSize);
  in.CString();  // service_type
  fields.OrigTON = in.Byte();
  fields.OrigNPI = in.Byte();
  fields.Originator = in.CString();
  fields.DestTON = in.Byte();
  fields.DestNPI = in.Byte();
  fields.Destination = in.CString();
  fields.EsmClass = in.Byte();
  in.Skip(2);    // protocol_id, priority_flag
  in.CString();  // schedule_delivery_time
  in.CString();  // validity_period
  in.Skip(2);    // registered_delivery, replace_if_present_flag
  fields.DataCoding = in.Byte();
  in.Skip(1);  // sm_default_msg_id
  const uint8_t smLength = in.Byte();
  const std::span<const uint8_t> shortMessage = in.Octets(smLength);
  // Every octet after short_message is read as optional parameters.
  fields.Options = ReadDeliverOptions(in.Octets(Pdu.size() > in.Pos() ? Pdu.size() - in.Pos() : 0));
  // A body too long for short_message comes in message_payload instead.
  fields.UserData = smLength == 0 && fields.Options.MessagePayload ? *fields.Options.MessagePayload : shortMessage;
  return fields;
}

// SMPP's data_coding is no GSM data coding scheme: 0x02 and 0x04 are octets,
// 0x08 UCS2, and every other value is read as text.
TbcEncodingType EncodingOfDataCoding(uint8_t DataCoding) {
  if (DataCoding == 0x02 || DataCoding == 0x04) return et8BitHexadecimal;
  return DataCoding == 0x08 ? etUCS2Text : et7BitText;
}

// Reads a receipt text ("id:... stat:... err:...") into the fields it names
// (MessageID empty, SMStatus 0 and FailureReason -1 when it names none); true
// when it names id, stat and err once each, which makes it a receipt.
bool ReadReceiptText(std::u16string_view SMText, std::string& MessageID, uint8_t& SMStatus, int32_t& FailureReason) {
  // The text as octets: on the stack for a short_message, on the heap only
  // for a longer message_payload.
  char shortScratch[2 * 255];
  // 510 octets cover any short_message decoded text; longer text gets a heap buffer of
  // SMText.size() octets.
  std::unique_ptr<char[]> longScratch;
  char* ansi = shortScratch;
  if (SMText.size() > sizeof shortScratch) {
    longScratch = std::make_unique<char[]>(SMText.size());
    ansi = longScratch.get();
  }
  // WideToAnsi's return value is the count written into ansi, which bounds the view.
  const std::string_view text(ansi, WideToAnsi(SMText, ansi));
  MessageID.clear();
  SMStatus = 0;
  FailureReason = -1;
  std::string_view name, value;
  // fields counts down from 3, one for each id, stat or err token seen. "id:1 stat:DELIVRD err:0"
  // reaches 0. A fourth such token makes it negative, and the result is then false.
  int position = 1, fields = 3;
  while (NextField(text, position, name, value)) {
    if (name == "id") {
      MessageID.assign(value);
      --fields;
    } else if (name == "stat") {
      SMStatus = MessageStateOf(value);
      --fields;
    } else if (name == "err") {
      FailureReason = ErrorCodeOf(value);
      --fields;
    }
  }
  return fields == 0;
}

// The header (with its length octet) that begins user data flagged with one.
size_t UserDataHeaderSize(std::span<const uint8_t> UserData, uint8_t EsmClass) {
  if ((EsmClass & kEsmUserDataHeader) == 0 || UserData.empty()) return 0;
  return std::min<size_t>(UserData[0] + 1u, UserData.size());
}

}  // namespace

void TbcSMSCMessageSMPP::DecodeReceiveMsg(TReceiveMessageType& MessageType, std::string& MessageID,
                                          std::string& Destination, uint8_t& DestTON, uint8_t& DestNPI,
                                          std::string& Originator, uint8_t& OrigTON, uint8_t& OrigNPI,
                                          std::u16string& SMText, TbcEncodingType& Encoding,
                                          std::string& UserDataHeader, uint8_t& SMStatus,
                                          int32_t& FailureReason) const {
  // Read in place: the only buffers written are the caller's strings.
  const TDeliverFields fields = ReadDeliverFields(Data);
  OrigTON = fields.OrigTON;
  OrigNPI = fields.OrigNPI;
  Originator.assign(fields.Originator);
  DestTON = fields.DestTON;
  DestNPI = fields.DestNPI;
  Destination.assign(fields.Destination);

  // Encoding follows data_coding alone, whatever esm_class says.
  Encoding = EncodingOfDataCoding(fields.DataCoding);
  const size_t headerSize = UserDataHeaderSize(fields.UserData, fields.EsmClass);
  UserDataHeader.clear();
  // Hex of the header octets, length octet included; empty when there is none.
  AppendHexStr(fields.UserData.data(), headerSize, UserDataHeader);
  BodyOctetsToText(fields.UserData.subspan(headerSize), Encoding, SMText);

  // The text is parsed for ordinary messages too, so MessageID, SMStatus and FailureReason are
  // always reset, to defaults when the text is no receipt.
  const bool receipt = ReadReceiptText(SMText, MessageID, SMStatus, FailureReason);
  // Either esm_class flag marks a status report even when the text cannot be parsed.
  const bool acknowledged = (fields.EsmClass & (kEsmReceipt | kEsmAcknowledgement)) != 0;
  MessageType = acknowledged || receipt ? mtStatusReport : mtDeliver;
  // Optional parameters override the text.
  const TDeliverOptions& options = fields.Options;
  if (options.ReceiptedMessageId) MessageID.assign(*options.ReceiptedMessageId);
  if (options.NetworkErrorCode) FailureReason = *options.NetworkErrorCode;
  if (options.MessageState) SMStatus = *options.MessageState;

  // A receipt goes from the message's destination to its originator.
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

// Checks each bind string against its length limit before a bind is attempted.
bool BindArgumentsFit(const std::string& SystemID, const std::string& Password, const std::string& SystemType) {
  return FitsCString(SystemID, kMaxSystemID) && FitsCString(Password, kMaxPassword) &&
         FitsCString(SystemType, kMaxSystemType);
}

}  // namespace

// Registers TbcSMSCMessageSMPP as the message class together with the "smpp" name.
TbcTellvaneSMPP::TbcTellvaneSMPP(TComponent* AOwner)
    : TbcTellvane(AOwner, MessageClassOf<TbcSMSCMessageSMPP>(), "smpp") {}

// Refused arguments return before anything is encoded, so no bind_* PDU goes out. Request is given
// the response type to wait for and the encoder to run.
int32_t TbcTellvaneSMPP::Login(const std::string& SystemID, const std::string& Password, uint8_t AddrTON,
                               uint8_t AddrNPI, const std::string& SystemType, TbcBindModeSMPP BindMode,
                               uint8_t InterfaceVersion) {
  if (ForeignCaller("Login")) return rcNotAllowed;
  if (!BindArgumentsFit(SystemID, Password, SystemType)) return rcArgumentRefused;
  return Request<TbcSMSCMessageSMPP>(mtLoginRsp, [&](TbcSMSCMessageSMPP& Out) {
    Out.EncodeLoginMsg(SystemID, Password, AddrTON, AddrNPI, SystemType, BindMode, InterfaceVersion);
  });
}

int32_t TbcTellvaneSMPP::InitializeSession(const std::string& SystemID, const std::string& Password, uint8_t AddrTON,
                                           uint8_t AddrNPI, const std::string& SystemType) {
  // Binds as a transceiver with interface_version 0x34.
  return InitializeSessionEx(SystemID, Password, AddrTON, AddrNPI, SystemType, bmTransceiver, 0x34);
}

int32_t TbcTellvaneSMPP::InitializeSessionEx(const std::string& SystemID, const std::string& Password, uint8_t AddrTON,
                                             uint8_t AddrNPI, const std::string& SystemType, TbcBindModeSMPP BindMode,
                                             uint8_t InterfaceVersion) {
  // Checked here as well, so a refusal comes back before StartSession runs; Login checks again
  // inside.
  if (!BindArgumentsFit(SystemID, Password, SystemType)) return rcArgumentRefused;
  return StartSession(
      [&] { return Login(SystemID, Password, AddrTON, AddrNPI, SystemType, BindMode, InterfaceVersion); });
}

int32_t TbcTellvaneSMPP::SubmitMessage(const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
                                       const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                                       const std::u16string& SMText, TbcEncodingType Encoding,
                                       const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                                       std::string& MessageID) {
  // Zero times are passed, which take effect only when an absolute or relative time option is set.
  return SubmitMessageEx(Destination, DestTON, DestNPI, Originator, OrigTON, OrigNPI, SMText, Encoding, UserDataHeader,
                         Options, 0, 0, MessageID);
}

int32_t TbcTellvaneSMPP::SubmitMessageEx(const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
                                         const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                                         const std::u16string& SMText, TbcEncodingType Encoding,
                                         const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                                         TDateTime DeliveryTime, TDateTime ValidityPeriod, std::string& MessageID) {
  if (ForeignCaller("SubmitMessage")) return rcNotAllowed;
  if (!FitsCString(Destination, kMaxAddress) || !FitsCString(Originator, kMaxAddress) ||
      SubmitUserDataSize(SMText, Encoding, UserDataHeader) > kMaxUserData) {
    // On refusal, MessageID reports the previous FLastMessageID, which is left unchanged.
    MessageID = WideToAnsi(FLastMessageID);
    return rcArgumentRefused;
  }
  const int32_t result = Request<TbcSMSCMessageSMPP>(
      mtSubmitRsp,
      [&](TbcSMSCMessageSMPP& Out) {
        Out.EncodeSubmitMsg(Destination, DestTON, DestNPI, Originator, OrigTON, OrigNPI, SMText, Encoding,
                            UserDataHeader, Options, DeliveryTime, ValidityPeriod);
      },
      [&](const TbcSMSCMessageSMPP& Response) { FLastMessageID = AnsiToWide(Response.MessageID); });
  MessageID = WideToAnsi(FLastMessageID);
  return result;
}

int32_t TbcTellvaneSMPP::Alive() {
  if (ForeignCaller("Alive")) return rcNotAllowed;
  // Sends enquire_link and waits for its response.
  return Request<TbcSMSCMessageSMPP>(mtAliveRsp, [](TbcSMSCMessageSMPP& Out) { Out.EncodeAliveMsg(); });
}

// The out message stays locked while the answer is encoded and sent. Returns false when nothing
// was answered, and true only after answering an unbind.
bool TbcTellvaneSMPP::OtherMessageIn(const TbcSMSCMessage& Msg) {
  auto lock = LockOutMessage();
  if (!OutMessageAs<TbcSMSCMessageSMPP>().EncodeAnswerMsg(Msg)) return false;
  MessageOut(lock);
  return CommandIdOf(Msg) == kUnbind;  // answered, the session ends
}

bool TbcTellvaneSMPP::MessageReceived(TbcSMSCMessage& Msg) {
  // Returns false for a message that is not an SMPP message.
  const auto* deliver = MessageAs<TbcSMSCMessageSMPP>(Msg);
  if (deliver == nullptr) return false;
  TReceiveMessageType type = mtDeliver;
  std::string messageID, destination, originator, userDataHeader;
  uint8_t destTON = 0, destNPI = 0, origTON = 0, origNPI = 0, smStatus = 0;
  std::u16string text;
  TbcEncodingType encoding = et7BitText;
  int32_t failureReason = -1;
  // The PDU is decoded before any handler check, so it is parsed even when no handler is assigned.
  deliver->DecodeReceiveMsg(type, messageID, destination, destTON, destNPI, originator, origTON, origNPI, text,
                            encoding, userDataHeader, smStatus, failureReason);
  if (type == mtStatusReport) {
    // Returns false when no handler fits the report; true means a handler was called.
    if (!OnStatusReportReceived) return false;
    OnStatusReportReceived(this, messageID, destination, destTON, destNPI, originator, origTON, origNPI, smStatus,
                           failureReason);
    return true;
  }
  if (!OnMessageReceived) return false;
  OnMessageReceived(this, destination, destTON, destNPI, originator, origTON, origNPI, text, encoding, userDataHeader);
  return true;
}
