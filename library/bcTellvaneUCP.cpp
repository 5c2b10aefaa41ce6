#include "bcTellvaneUCP.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "bcCodePage.h"
#include "bcFields.h"
#include "buSMSCEncGSM.h"

namespace {

using namespace bcFields;

constexpr char kSeparator = '/';
// Transaction references run 01..99, 00 and round again.
constexpr int32_t kTRNCount = 100;
// Hexadecimal of "Keep-Alive", the text of the call-input keep-alive.
constexpr const char* kKeepAliveText = "4B6565702D416C697665";

// Header layout: STX TRN(1-2) "/" LEN(4-8) "/" O|R(10) "/" OT(12-13) "/".
constexpr int kTRNAt = 1, kLENAt = 4, kORAt = 10, kOTAt = 12, kFirstFieldAt = 15;

// The fields of operations 5x (51 submit, 52 deliver, 53 notification) by
// their number, the same in every one of them.
enum T5xField : size_t {
  fAdC = 1,
  fOAdC,
  fAC,
  fNRq,
  fNAdC,
  fNT,
  fNPID,
  fLRq,
  fLRAd,
  fLPID,
  fDD,
  fDDT,
  fVP,
  fRPID,
  fSCTS,
  fDst,
  fRsn,
  fDSCTS,
  fMT,
  fNB,
  fMsg,
  fMMS,
  fPR,
  fDCs,
  fMCLs,
  fRPI,
  fCPg,
  fRPLy,
  fOTOA,
  fHPLMN,
  fXSer,
  fRES4,
  fRES5,
};
constexpr size_t k5xFieldCount = fRES5;
// Fields indexed by number (index 0 unused); an absent field is empty.
using T5xFields = std::array<std::string, k5xFieldCount + 1>;

constexpr int kOpCallInput = 1, kOpAlert = 31, kOpSubmit = 51, kOpDeliver = 52, kOpNotification = 53, kOpSession = 60;

// The identity of an operation, matched by its result: TRN and OT together
// (the marker bit keeps it from 0, which stands for no request).
uint32_t OperationId(int32_t TRN, int32_t OT) {
  return 1u << 16 | static_cast<uint32_t>(OT) << 8 | static_cast<uint32_t>(TRN);
}

// What an extra-services field (XSer) of a received message says.
struct TExtraServices {
  std::string UserDataHeader;
  std::optional<TbcEncodingType> Encoding;
};

// Entries of type (2 hex digits), length N (2 hex digits) and N octets
// (2N hex digits, fewer when the text ends).
TExtraServices ReadExtraServices(std::string_view XSer) {
  TExtraServices result;
  size_t at = 0;
  auto pairAt = [&](size_t At) { return At + 2 <= XSer.size() ? HexOctetOrZero(XSer.substr(At, 2)) : uint8_t{0}; };
  while (XSer.size() - at >= 2) {
    const uint8_t type = pairAt(at);
    const uint8_t length = pairAt(at + 2);
    at = std::min(at + 4, XSer.size());
    std::string octets;
    for (; octets.size() < length && at + 2 <= XSer.size(); at += 2) octets += static_cast<char>(pairAt(at));
    if (octets.size() < length) at = XSer.size();  // the text ended inside the entry
    if (type == 0x01) {
      result.UserDataHeader = octets;
    } else if (type == 0x02 && !octets.empty()) {
      // A reserved alphabet leaves the encoding as it stands.
      if (auto encoding = EncodingOfAlphabet(static_cast<uint8_t>(octets[0]))) result.Encoding = *encoding;
    }
  }
  return result;
}

// The fields of an operation 5x from Pos on.
T5xFields Read5xFields(const TbcSMSCMessageUCP& Frame, int Pos) {
  T5xFields fields;
  for (size_t field = fAdC; field <= k5xFieldCount; ++field) Frame.GetParam(Pos, fields[field]);
  return fields;
}

// LEN has five digits: a longer frame would reach the centre with a wrong
// length, so the component refuses the arguments that would make one.
bool FitsLength(const TbcSMSCMessageUCP& Frame) {
  return Frame.Data.size() <= static_cast<size_t>(Frame.GetMaxMessageSize());
}

// Every keep-alive carries the session address; the call input is the longer.
bool FitsKeepAlive(const std::string& Address) {
  TbcSMSCMessageUCP keepAlive;
  keepAlive.EncodeAliveMsg(Address, uoFantomCallInput);
  return FitsLength(keepAlive);
}

}  // namespace

// ---------------------------------------------------------------------------
// Unit routines

namespace bcTellvaneUCP {

TDateTime TimeStrToDateTime(const std::string& Text) { return DateTimeFromPairs(Text, TDateOrder::DayFirst); }

std::string EncodeAlphaNumericOriginator(const std::string& Originator) {
  int32_t septets = 0;
  const std::vector<uint8_t> packed = BinCompose({}, StrToBin(Originator), true, septets);
  return HexOctet(static_cast<uint8_t>(packed.size() * 2)) + BinToHexStr(packed);
}

bool FitsAlphaNumericOriginator(const std::string& Originator) {
  int32_t septets = 0;
  return BinCompose({}, StrToBin(Originator), true, septets).size() <= 127;
}

bool IsValidAddress(const std::string& Address) {
  for (char c : Address)
    if (c < 0x20 || c > 0x7E || c == kSeparator) return false;
  return true;
}

bool IsValidHexText(const std::string& Text) {
  if (Text.size() % 2 != 0) return false;
  for (char c : Text)
    if (HexDigitValue(c) < 0) return false;
  return true;
}

}  // namespace bcTellvaneUCP

using namespace bcTellvaneUCP;

// ---------------------------------------------------------------------------
// Frame layer

void TbcSMSCMessageUCP::AddHeader(int32_t TRN, char OR, int32_t OT) {
  AddString(Padded(TRN, 2));
  AddChar(kSeparator);
  AddString("00000");
  AddChar(kSeparator);
  AddChar(OR);
  AddChar(kSeparator);
  AddString(Padded(OT, 2));
  AddChar(kSeparator);
}

void TbcSMSCMessageUCP::UpdateLength(int32_t LEN) {
  if (Data.size() < kLENAt + 5) return;
  for (int i = 4; i >= 0; --i, LEN /= 10) Data[kLENAt + i] = static_cast<uint8_t>('0' + LEN % 10);
}

int32_t TbcSMSCMessageUCP::Function21() const {
  return Data.empty() ? 0 : LowByteSum(std::span<const uint8_t>(Data).subspan(1));
}

void TbcSMSCMessageUCP::AddParam(const std::string& Value) {
  AddString(Value);
  AddChar(kSeparator);
}

void TbcSMSCMessageUCP::AddIntegerParam(int32_t Value) { AddParam(std::to_string(Value)); }

void TbcSMSCMessageUCP::GetHeader(int& Pos, int32_t& TRN, int32_t& LEN, char& OR, int32_t& OT) const {
  TRN = DecimalAt(Data, kTRNAt, 2);
  LEN = DecimalAt(Data, kLENAt, 5);
  OR = Data.size() > kORAt ? static_cast<char>(Data[kORAt]) : '\0';
  OT = DecimalAt(Data, kOTAt, 2);
  Pos = kFirstFieldAt;
}

void TbcSMSCMessageUCP::GetParam(int& Pos, std::string& Value) const {
  const size_t from = std::min(static_cast<size_t>(std::max(Pos, 0)), Data.size());
  const auto* begin = reinterpret_cast<const char*>(Data.data()) + from;
  // An empty buffer may have no storage at all: memchr must not see its null.
  const auto* separator =
      from < Data.size() ? static_cast<const char*>(std::memchr(begin, kSeparator, Data.size() - from)) : nullptr;
  const size_t length = separator != nullptr ? static_cast<size_t>(separator - begin) : Data.size() - from;
  Value.assign(begin, length);  // the field at once, not a character at a time
  Pos = std::max(static_cast<int>(from + length), Pos) + 1;
}

int TbcSMSCMessageUCP::MessageSizeOf(std::span<const uint8_t> Header) const {
  const int32_t length = DecimalAt(Header, kLENAt, 5);
  return length < 0 ? 1 : length + 2;  // one byte at a time until a header makes sense
}

TFrameScan TbcSMSCMessageUCP::ScanFrame(std::span<const uint8_t> Bytes) const {
  if (Bytes.size() >= static_cast<size_t>(GetHeaderSize()) && DecimalAt(Bytes, kLENAt, 5) < 0) return {.Skip = 1};
  return TbcSMSCMessage::ScanFrame(Bytes);
}

TReceiveMessageClass TbcSMSCMessageUCP::GetMessageClass() const {
  return Data.size() > kORAt && Data[kORAt] == 'R' ? mtResponse : mtMessage;
}

TReceiveMessageType TbcSMSCMessageUCP::GetMessageType() const {
  int pos;
  int32_t trn, len, ot;
  char kind;
  GetHeader(pos, trn, len, kind, ot);
  if (GetMessageClass() == mtResponse) {
    switch (ot) {
      case kOpCallInput:
      case kOpAlert:
        return mtAliveRsp;
      case kOpSubmit:
        return mtSubmitRsp;
      case kOpSession:
        return mtLoginRsp;
      default:
        return mtUnknown;
    }
  }
  switch (ot) {
    case kOpCallInput:
    case kOpDeliver:
      return mtDeliver;
    case kOpNotification:
      return mtStatusReport;
    default:
      return mtUnknown;
  }
}

int32_t TbcSMSCMessageUCP::GetTRN() {
  const int32_t trn = TRNCounter;
  TRNCounter = (TRNCounter + 1) % kTRNCount;
  return trn;
}

uint32_t TbcSMSCMessageUCP::RequestId() const {
  int pos;
  int32_t trn, len, ot;
  char kind;
  GetHeader(pos, trn, len, kind, ot);
  return kind == 'O' && trn >= 0 && ot >= 0 ? OperationId(trn, ot) : 0;
}

bool TbcSMSCMessageUCP::Answers(uint32_t RequestId) const {
  int pos;
  int32_t trn, len, ot;
  char kind;
  GetHeader(pos, trn, len, kind, ot);
  return RequestId != 0 && kind == 'R' && trn >= 0 && ot >= 0 && OperationId(trn, ot) == RequestId;
}

void TbcSMSCMessageUCP::StartFrame(int32_t TRN, char OR, int32_t OT) {
  Data.clear();
  AddByte(kSTX);
  AddHeader(TRN, OR, OT);
}

void TbcSMSCMessageUCP::FinishFrame() {
  UpdateLength(static_cast<int32_t>(Data.size()) + 1);  // the two checksum digits less STX
  FinishTextFrame(Data, 1);                             // the checksum leaves STX out
}

void TbcSMSCMessageUCP::EncodeResponseMsg(const TbcSMSCMessage& Msg) {
  TbcSMSCMessageUCP received;
  received.Data = Msg.Data;
  int pos;
  int32_t trn, len, ot;
  char kind;
  received.GetHeader(pos, trn, len, kind, ot);
  StartFrame(std::max(trn, 0), 'R', std::max(ot, 0));  // an unreadable TRN is answered as 00
  AddParam("A");
  if (ot != kOpCallInput) AddParam("");  // MVP of the 5x results
  AddParam("");                          // SM
  FinishFrame();
}

// ---------------------------------------------------------------------------
// Results from the centre

bool TbcSMSCMessageUCP::DecodeResult(int& Pos, bool SubmitResult) {
  std::string ack;
  GetParam(Pos, ack);
  const bool positive = SubmitResult ? ack == "A" : ack != "N";
  if (positive) {
    ResultCode = rcSuccess;
    return true;
  }
  std::string code;
  GetParam(Pos, code);
  const int32_t ec = DecimalOrMinusOne(code);
  // A refusal without a readable error code must not pass for success.
  ResultCode = ec < 0 ? rcNegativeAck : ec;
  return false;
}

void TbcSMSCMessageUCP::DecodeLoginRspMsg() {
  int pos = kFirstFieldAt;
  DecodeResult(pos, false);
}

void TbcSMSCMessageUCP::DecodeAliveRspMsg() {
  int pos = kFirstFieldAt;
  DecodeResult(pos, false);
}

void TbcSMSCMessageUCP::DecodeSubmitRspMsg() {
  int pos = kFirstFieldAt;
  if (!DecodeResult(pos, true)) return;
  std::string validity, systemMessage;
  GetParam(pos, validity);
  GetParam(pos, systemMessage);
  // SM: "recipient:DDMMYYhhmmss"
  const size_t colon = systemMessage.find(':');
  if (colon != std::string::npos && colon + 1 < systemMessage.size())
    TimeStamp = TimeStrToDateTime(systemMessage.substr(colon + 1));
}

// ---------------------------------------------------------------------------
// Operations to the centre

void TbcSMSCMessageUCP::EncodeLoginMsg(const std::string& Address, uint8_t TON, uint8_t NPI,
                                       const std::string& Password) {
  StartFrame(GetTRN(), 'O', kOpSession);
  AddStringParam(Address);                   // OAdC
  AddIntegerParam(TON);                      // OTON
  AddIntegerParam(NPI);                      // ONPI
  AddParam("1");                             // STYP: open session
  AddStringParam(StrToHexStr(Password));     // PWD
  AddParam("");                              // NPWD
  AddParam("0100");                          // VERS
  for (int i = 0; i < 5; ++i) AddParam("");  // LAdC, LTON, LNPI, OPID, RES1
  FinishFrame();
}

void TbcSMSCMessageUCP::EncodeSubmitMsg(const std::string& Destination, const std::string& Originator,
                                        const std::u16string& SMText, TbcEncodingType Encoding,
                                        const std::string& UserDataHeader, TbcSubmitOptionSet Options) {
  std::string text;
  switch (Encoding) {
    case et7BitText:
      text = StrToHexStr(ASCIIToGSMAlphabet(WideToAnsi(SMText), gsmaExtended));
      break;
    case et8BitHexadecimal:
      text = WideToAnsi(SMText);
      break;
    case etUCS2Text:
      text = WideStringToHexStr(SMText);
      break;
  }
  std::string extraServices;
  if (!UserDataHeader.empty()) extraServices += "01" + UserDataHeader;  // its first octet is the entry's length
  const uint8_t dataCoding = DataCodingByte(Encoding, Options);
  if (dataCoding != 0) extraServices += "0201" + HexOctet(dataCoding);
  const bool alphanumeric = IsAlphaNumeric(Originator);

  T5xFields fields;
  fields[fAdC] = Destination;
  fields[fOAdC] = alphanumeric ? EncodeAlphaNumericOriginator(Originator) : Originator;
  if (Options.Contains(soRequestStatusReport)) fields[fNRq] = "1";
  fields[fNT] = "7";  // all notifications
  fields[fMT] = Encoding == et7BitText ? "3" : "4";
  if (Encoding != et7BitText) fields[fNB] = std::to_string(text.size() / 2 * 8);
  fields[fMsg] = text;  // AMsg, or TMsg
  if (alphanumeric) fields[fOTOA] = "5039";
  fields[fXSer] = extraServices;
  StartFrame(GetTRN(), 'O', kOpSubmit);
  for (size_t field = fAdC; field <= k5xFieldCount; ++field) AddParam(fields[field]);
  FinishFrame();
}

void TbcSMSCMessageUCP::EncodeAliveMsg(const std::string& Address, TbcKeepAliveOperationUCP Operation) {
  if (Operation == uoFantomCallInput) {
    StartFrame(GetTRN(), 'O', kOpCallInput);
    AddParam("");              // AdC
    AddStringParam(Address);   // OAdC
    AddParam("");              // AC
    AddParam("3");             // MT: alphanumeric
    AddParam(kKeepAliveText);  // AMsg
  } else {
    StartFrame(GetTRN(), 'O', kOpAlert);
    AddStringParam(Address);  // AdC
    AddParam("0100");         // PID
  }
  FinishFrame();
}

// ---------------------------------------------------------------------------
// Operations from the centre

void TbcSMSCMessageUCP::DecodeReceiveMsg(std::string& Destination, std::string& Originator, std::u16string& SMText,
                                         TbcEncodingType& Encoding, std::string& UserDataHeader,
                                         TDateTime& TimeStamp) const {
  Encoding = et7BitText;
  UserDataHeader.clear();
  SMText.clear();
  int pos;
  int32_t trn, len, ot;
  char kind;
  GetHeader(pos, trn, len, kind, ot);
  if (ot == kOpCallInput) {
    std::string accessCode, mt, message;
    GetParam(pos, Destination);  // AdC
    GetParam(pos, Originator);   // OAdC
    GetParam(pos, accessCode);   // AC
    GetParam(pos, mt);
    GetParam(pos, message);
    if (!mt.empty() && mt[0] == '2')
      SMText = AnsiToWide(message);  // NMsg: digits
    else if (!mt.empty() && mt[0] == '3')
      SMText = AnsiToWide(HexStrToStr(message));  // AMsg
    TimeStamp = Now();
    return;
  }

  const T5xFields fields = Read5xFields(*this, pos);
  Destination = fields[fAdC];
  Originator = fields[fOAdC];
  TimeStamp = TimeStrToDateTime(fields[fSCTS]);
  const std::string& message = fields[fMsg];
  const char type = fields[fMT].empty() ? '\0' : fields[fMT][0];
  if (type == '4') Encoding = et8BitHexadecimal;
  const TExtraServices extra = ReadExtraServices(fields[fXSer]);
  UserDataHeader = extra.UserDataHeader;

  if (type == '2') {
    // A numeric message stays the digits it is, whatever the data coding says.
    SMText = AnsiToWide(message);
    return;
  }
  if (extra.Encoding) Encoding = *extra.Encoding;
  if (type != '3' && type != '4') return;  // no text of a kind the driver reads
  switch (Encoding) {
    case et7BitText:
      SMText = AnsiToWide(HexStrToStr(message));
      break;
    case et8BitHexadecimal:
      SMText = AnsiToWide(message);
      break;
    case etUCS2Text:
      SMText = HexStrToWideString(message);
      break;
  }
}

void TbcSMSCMessageUCP::DecodeStatusReportMsg(TDateTime& MessageTimeStamp, std::string& Destination,
                                              std::string& Originator, uint8_t& SMStatus, int32_t& FailureReason,
                                              TDateTime& TimeStamp) const {
  int pos;
  int32_t trn, len, ot;
  char kind;
  GetHeader(pos, trn, len, kind, ot);
  const T5xFields fields = Read5xFields(*this, pos);
  // The notification is addressed to the notified message's originator.
  Originator = fields[fAdC];
  Destination = fields[fOAdC];
  MessageTimeStamp = TimeStrToDateTime(fields[fSCTS]);
  const int32_t status = DecimalOrMinusOne(fields[fDst]);
  SMStatus = status < 0 ? 255 : static_cast<uint8_t>(status & 0xFF);
  FailureReason = DecimalOrMinusOne(fields[fRsn]);  // -1 when absent
  TimeStamp = TimeStrToDateTime(fields[fDSCTS]);
}

// ---------------------------------------------------------------------------
// The component

TbcTellvaneUCP::TbcTellvaneUCP(TComponent* AOwner) : TbcTellvane(AOwner, MessageClassOf<TbcSMSCMessageUCP>(), "ucp") {}

// The keep-alive thread reads this driver's fields: it must end first.
TbcTellvaneUCP::~TbcTellvaneUCP() { Shutdown(); }

std::string TbcTellvaneUCP::Address() const {
  std::lock_guard guard(FAddressLock);
  return FAddress;
}

int32_t TbcTellvaneUCP::InitializeSession(const std::string& Address, uint8_t TON, uint8_t NPI,
                                          const std::string& Password, bool UseAuthentication) {
  if (!IsValidAddress(Address) || !FitsKeepAlive(Address)) return rcArgumentRefused;
  {
    std::lock_guard guard(FAddressLock);
    FAddress = Address;
  }
  if (!UseAuthentication) return StartSession();
  return StartSession([&] { return Login(Address, TON, NPI, Password); });
}

bool TbcTellvaneUCP::PutOperation(TbcSMSCMessageUCP& Out, const std::function<void(TbcSMSCMessageUCP&)>& Encode) {
  TbcSMSCMessageUCP operation;
  operation.TRNCounter = Out.TRNCounter;
  Encode(operation);
  if (!FitsLength(operation)) return false;
  Out.Data = std::move(operation.Data);
  Out.TRNCounter = operation.TRNCounter;
  return true;
}

int32_t TbcTellvaneUCP::Login(const std::string& Address, uint8_t TON, uint8_t NPI, const std::string& Password) {
  if (!IsValidAddress(Address)) return rcArgumentRefused;
  return Request<TbcSMSCMessageUCP>(mtLoginRsp, [&](TbcSMSCMessageUCP& Out) {
    return PutOperation(Out, [&](TbcSMSCMessageUCP& Frame) { Frame.EncodeLoginMsg(Address, TON, NPI, Password); });
  });
}

int32_t TbcTellvaneUCP::SubmitMessage(const std::string& Destination, const std::string& Originator,
                                      const std::u16string& SMText, TbcEncodingType Encoding,
                                      const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                                      TDateTime& TimeStamp) {
  // An alphanumeric originator travels encoded, so only a numeric one reaches
  // the frame as it is, and that holds no separator.
  const bool refused = !IsValidAddress(Destination) || !IsValidHexText(UserDataHeader) ||
                       (Encoding == et8BitHexadecimal && !IsValidHexText(WideToAnsi(SMText))) ||
                       (IsAlphaNumeric(Originator) && !FitsAlphaNumericOriginator(Originator));
  if (refused) {
    TimeStamp = FLastTimeStamp;
    return rcArgumentRefused;
  }
  const int32_t result = Request<TbcSMSCMessageUCP>(
      mtSubmitRsp,
      [&](TbcSMSCMessageUCP& Out) {
        return PutOperation(Out, [&](TbcSMSCMessageUCP& Frame) {
          Frame.EncodeSubmitMsg(Destination, Originator, SMText, Encoding, UserDataHeader, Options);
        });
      },
      [&](const TbcSMSCMessageUCP& Response) { FLastTimeStamp = Response.TimeStamp; });
  TimeStamp = FLastTimeStamp;
  return result;
}

int32_t TbcTellvaneUCP::Alive() {
  const std::string address = Address();
  return Request<TbcSMSCMessageUCP>(mtAliveRsp,
                                    [&](TbcSMSCMessageUCP& Out) { Out.EncodeAliveMsg(address, KeepAliveOperation()); });
}

bool TbcTellvaneUCP::MessageReceived(TbcSMSCMessage& Msg) {
  return DecodeAndFire(Msg, &TbcSMSCMessageUCP::DecodeReceiveMsg, OnMessageReceived);
}

bool TbcTellvaneUCP::StatusReportReceived(TbcSMSCMessage& Msg) {
  return DecodeAndFire(Msg, &TbcSMSCMessageUCP::DecodeStatusReportMsg, OnStatusReportReceived);
}
