#include "bcTellvaneCIMD2.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>
#include <utility>

#include "bcCodePage.h"
#include "bcFields.h"
#include "buSMSCEncGSM.h"

namespace {

using namespace bcFields;

constexpr uint8_t kTAB = 0x09;

// Header layout: STX, operation code (1-2), ":", packet number (4-6), TAB.
constexpr int kOpCodeAt = 1, kPacketNumberAt = 4, kFirstParamAt = 8;

constexpr int32_t kOpLogin = 1, kOpSubmit = 3, kOpDeliver = 20, kOpStatusReport = 23, kOpAlive = 40, kOpLoginRsp = 51,
                  kOpLogoutRsp = 52, kOpSubmitRsp = 53, kOpDeliveryRequestRsp = 55, kOpAliveRsp = 90,
                  kOpGeneralError = 98, kOpNack = 99;
// A response carries its request's operation code plus this.
constexpr int32_t kResponseOffset = 50;

// The identity of a request, matched by its response: operation code and
// packet number together (the marker bit keeps it from 0, which stands for
// no request).
uint32_t RequestIdOf(int32_t OpCode, int32_t PacketNumber) {
  return 1u << 16 | static_cast<uint32_t>(OpCode) << 8 | static_cast<uint32_t>(PacketNumber);
}

// A parameter that carries the caller's text: its code and the most its
// value may hold, which the argument checks apply to what the encoder writes.
struct TParameter {
  int32_t Code;
  size_t MaxLength;
  bool LineBreaks = false;  // message text may hold CR and LF
};
constexpr TParameter kUserIdentity{10, bcTellvaneCIMD2::kMaxUserIdentity}, kPassword{11, bcTellvaneCIMD2::kMaxPassword},
    kDestination{21, bcTellvaneCIMD2::kMaxAddress}, kOriginator{23, bcTellvaneCIMD2::kMaxAddress},
    kAlphanumericOriginator{27, bcTellvaneCIMD2::kMaxAlphanumericOriginator},
    kUserDataHeader{32, bcTellvaneCIMD2::kMaxUserDataHeader}, kUserData{33, bcTellvaneCIMD2::kMaxUserData, true},
    kUserDataBinary{34, bcTellvaneCIMD2::kMaxUserDataBinary};
// Parameters of the driver's own values.
constexpr int32_t kDataCoding = 30, kStatusReportRequest = 56, kServiceCentreTimeStamp = 60, kStatusCode = 61,
                  kStatusErrorCode = 62, kDischargeTime = 63, kErrorCode = 900;
// Status reports for every outcome of the submission.
constexpr int32_t kAllStatusReports = 63;

// The two characters after "_" that write a GSM code in 7-bit text.
struct TCombination {
  char Text[3];
  uint8_t Code;
};
constexpr TCombination kCombinations[] = {
    {"Oa", 0x00},  {"L-", 0x01},  {"Y-", 0x03}, {"e`", 0x04},  {"e'", 0x05}, {"u`", 0x06}, {"i`", 0x07},  {"o`", 0x08},
    {"C,", 0x09},  {"O/", 0x0B},  {"o/", 0x0C}, {"A*", 0x0E},  {"a*", 0x0F}, {"gd", 0x10}, {"--", 0x11},  {"gf", 0x12},
    {"gg", 0x13},  {"gl", 0x14},  {"go", 0x15}, {"gp", 0x16},  {"gi", 0x17}, {"gs", 0x18}, {"gt", 0x19},  {"gx", 0x1A},
    {"XX", 0x1B},  {"AE", 0x1C},  {"ae", 0x1D}, {"ss", 0x1E},  {"E'", 0x1F}, {"qq", 0x22}, {"ox", 0x24},  {"!!", 0x40},
    {"A\"", 0x5B}, {"O\"", 0x5C}, {"N~", 0x5D}, {"U\"", 0x5E}, {"so", 0x5F}, {"??", 0x60}, {"a\"", 0x7B}, {"o\"", 0x7C},
    {"n~", 0x7D},  {"u\"", 0x7E}, {"a`", 0x7F},
};
constexpr char kCombinationStart = '_';
constexpr size_t kCombinationLength = 3;
constexpr int kDefaultLevel = 0, kExtensionLevel = 1;
// The characters written in the protocol's own form; all others go as octets.
constexpr std::u16string_view kWrittenAsGSM = u"_[\\]^{|}~\u20AC";

// The code of the combination at Text[At], or -1 when none starts there.
int CombinationAt(std::string_view Text, size_t At) {
  if (At >= Text.size() || Text[At] != kCombinationStart || Text.size() - At < kCombinationLength) return -1;
  const std::string_view pair = Text.substr(At + 1, 2);
  for (const auto& c : kCombinations)
    if (pair == c.Text) return c.Code;
  return -1;
}

// How a GSM code is written: its combination, or the character that stands
// for itself.
std::string CodeAsText(uint8_t Code) {
  for (const auto& c : kCombinations)
    if (c.Code == Code) return std::string(1, kCombinationStart) + c.Text;
  const char16_t character = BuiltInGSMCharacter(kDefaultLevel, Code);
  return WideToAnsi(std::u16string_view(&character, 1));
}

// The extension character that the text at Text[At] (behind "_XX") writes,
// and how many octets that takes; nullopt when it writes none.
struct TExtension {
  char16_t Character;
  size_t Length;
};
std::optional<TExtension> ExtensionAt(std::string_view Text, size_t At, const std::u16string& Characters) {
  int code = CombinationAt(Text, At);
  size_t length = kCombinationLength;
  if (code < 0 && At < Text.size() && Text[At] != kCombinationStart) {
    code = BuiltInGSMCode(kDefaultLevel, Characters[At]);
    length = 1;
  }
  if (code < 0) return std::nullopt;
  const char16_t character = BuiltInGSMCharacter(kExtensionLevel, static_cast<uint8_t>(code));
  if (character == 0) return std::nullopt;
  return TExtension{character, length};
}

// The Count bytes of Data at From as a decimal number, or as many of them as
// Data still holds; -1 when there are none or any of them is no digit.
int32_t DecimalOrCutAt(std::span<const uint8_t> Data, size_t From, size_t Count) {
  if (From >= Data.size()) return -1;
  return DecimalAt(Data, From, std::min(Count, Data.size() - From));
}

bool IsControl(unsigned char C) { return C < 0x20 || C == 0x7F; }

bool FitsWith(const std::string& Value, size_t MaxLength, bool LineBreaks) {
  if (Value.size() > MaxLength) return false;
  return std::none_of(Value.begin(), Value.end(), [&](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return IsControl(byte) && !(LineBreaks && (byte == '\r' || byte == '\n'));
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Unit routines

namespace bcTellvaneCIMD2 {

TDateTime TimeStrToDateTime(const std::string& Text) { return DateTimeFromPairs(Text, TDateOrder::YearFirst); }

std::string WideToCIMD2Text(std::u16string_view Text) {
  std::string written;
  size_t plainFrom = 0;  // start of the characters that go as octets
  for (size_t i = 0; i < Text.size(); ++i) {
    if (kWrittenAsGSM.find(Text[i]) == std::u16string_view::npos) continue;
    written += WideToAnsi(Text.substr(plainFrom, i - plainFrom));
    plainFrom = i + 1;
    const int extension = BuiltInGSMCode(kExtensionLevel, Text[i]);
    if (extension >= 0) {
      written += CodeAsText(kGSMEscape) + CodeAsText(static_cast<uint8_t>(extension));
    } else {
      written += CodeAsText(static_cast<uint8_t>(BuiltInGSMCode(kDefaultLevel, Text[i])));
    }
  }
  return written + WideToAnsi(Text.substr(plainFrom));
}

std::u16string CIMD2TextToWide(std::string_view Text) {
  const std::u16string asWritten = AnsiToWide(Text);  // one code unit an octet
  std::u16string read;
  for (size_t i = 0; i < Text.size();) {
    const int code = CombinationAt(Text, i);
    if (code == kGSMEscape) {
      if (auto extension = ExtensionAt(Text, i + kCombinationLength, asWritten)) {
        read += extension->Character;
        i += kCombinationLength + extension->Length;
        continue;
      }
    } else if (code >= 0) {
      read += BuiltInGSMCharacter(kDefaultLevel, static_cast<uint8_t>(code));
      i += kCombinationLength;
      continue;
    }
    read += asWritten[i++];
  }
  return read;
}

bool FitsParameter(const std::string& Value, size_t MaxLength) { return FitsWith(Value, MaxLength, false); }

bool FitsText(const std::string& Value, size_t MaxLength) { return FitsWith(Value, MaxLength, true); }

}  // namespace bcTellvaneCIMD2

using bcTellvaneCIMD2::CIMD2TextToWide;
using bcTellvaneCIMD2::TimeStrToDateTime;
using bcTellvaneCIMD2::WideToCIMD2Text;

namespace {

bool Fits(const TParameter& Parameter, const std::string& Value) {
  return FitsWith(Value, Parameter.MaxLength, Parameter.LineBreaks);
}

// A parameter and the value written into it.
struct TParameterValue {
  const TParameter& Parameter;
  std::string Value;
};

const TParameter& OriginatorParameter(const std::string& Originator) {
  return IsAlphaNumeric(Originator) ? kAlphanumericOriginator : kOriginator;
}

// The parameter that carries a message body, and its value.
TParameterValue BodyParameter(const std::u16string& SMText, TbcEncodingType Encoding) {
  switch (Encoding) {
    case et8BitHexadecimal:
      return {kUserDataBinary, WideToAnsi(SMText)};
    case etUCS2Text:
      return {kUserDataBinary, WideStringToHexStr(SMText)};
    default:
      return {kUserData, WideToCIMD2Text(SMText)};
  }
}

// Calls OnParam with the code and value of each parameter of Frame, in order.
template <class TOnParam>
void ForEachParam(const TbcSMSCMessageCIMD2& Frame, TOnParam OnParam) {
  int pos;
  int32_t opCode, packetNumber, code;
  Frame.GetHeader(pos, opCode, packetNumber);
  std::string value;
  while (Frame.GetParam(pos, code, value)) OnParam(code, value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Frame layer

int32_t TbcSMSCMessageCIMD2::GetPacketNumber() {
  const int32_t number = PacketCounter;
  PacketCounter = (PacketCounter + 2) % 256;
  return number;
}

uint32_t TbcSMSCMessageCIMD2::RequestId() const {
  int pos;
  int32_t opCode, packetNumber;
  GetHeader(pos, opCode, packetNumber);
  const bool request = opCode >= 0 && opCode < kResponseOffset && packetNumber >= 0 && packetNumber <= 255;
  return request ? RequestIdOf(opCode, packetNumber) : 0;
}

bool TbcSMSCMessageCIMD2::Answers(uint32_t RequestId) const {
  if (RequestId == 0) return false;
  int pos;
  int32_t opCode, packetNumber;
  GetHeader(pos, opCode, packetNumber);
  if (packetNumber < 0 || packetNumber > 255) return false;
  // A general error or negative acknowledgement answers whatever request its
  // packet number names.
  if (opCode == kOpGeneralError || opCode == kOpNack) return (RequestId & 0xFF) == static_cast<uint32_t>(packetNumber);
  return opCode >= kResponseOffset && RequestIdOf(opCode - kResponseOffset, packetNumber) == RequestId;
}

int32_t TbcSMSCMessageCIMD2::CalculateCheckSum() const { return LowByteSum(Data); }

void TbcSMSCMessageCIMD2::AddHeader(int32_t OpCode, int32_t PacketNumber) {
  AddString(Padded(OpCode, 2));
  AddChar(':');
  AddString(Padded(PacketNumber, 3));
  AddByte(kTAB);
}

void TbcSMSCMessageCIMD2::AddParam(int32_t Code, const std::string& Value) {
  AddString(Padded(Code, 3));
  AddChar(':');
  AddString(Value);
  AddByte(kTAB);
}

void TbcSMSCMessageCIMD2::AddIntegerParam(int32_t Code, int32_t Value) { AddParam(Code, std::to_string(Value)); }

void TbcSMSCMessageCIMD2::GetHeader(int& Pos, int32_t& OpCode, int32_t& PacketNumber) const {
  OpCode = DecimalOrCutAt(Data, kOpCodeAt, 2);
  PacketNumber = DecimalOrCutAt(Data, kPacketNumberAt, 3);
  Pos = kFirstParamAt;
}

bool TbcSMSCMessageCIMD2::GetParam(int& Pos, int32_t& Code, std::string& Value) const {
  const size_t size = Data.size();
  if (Pos < 0 || static_cast<size_t>(Pos) >= size || size - static_cast<size_t>(Pos) < 3) return false;
  Code = DecimalAt(Data, static_cast<size_t>(Pos), 3);  // three bytes remain
  Pos += 3;
  if (Code < 0) return false;
  const size_t from = std::min(static_cast<size_t>(Pos) + 1, size);  // past ":"
  auto begin = Data.begin() + static_cast<std::ptrdiff_t>(from);
  auto tab = std::find(begin, Data.end(), kTAB);
  Value.assign(begin, tab);
  Pos = static_cast<int>(tab == Data.end() ? size : static_cast<size_t>(tab - Data.begin()) + 1);
  return true;
}

TFrameScan TbcSMSCMessageCIMD2::ScanFrame(std::span<const uint8_t> Bytes) const {
  const size_t limit = static_cast<size_t>(GetMaxMessageSize());
  size_t start = static_cast<size_t>(std::find(Bytes.begin(), Bytes.end(), kSTX) - Bytes.begin());
  if (start == Bytes.size()) return {.Skip = start};  // bytes before a frame's start belong to no frame
  for (size_t at = start + 1; at < Bytes.size() && at - start < limit; ++at) {
    if (Bytes[at] == kETX) return {.Skip = start, .Length = at - start + 1};
    if (Bytes[at] == kSTX) start = at;  // the frame before it never ended
  }
  // No ETX within the largest frame taken: this STX starts none. Dropping it
  // lets the search go on behind it, so later frames still arrive.
  if (Bytes.size() - start >= limit) return {.Skip = start + 1};
  return {.Skip = start};
}

TReceiveMessageType TbcSMSCMessageCIMD2::GetMessageType() const {
  int pos;
  int32_t opCode, packetNumber;
  GetHeader(pos, opCode, packetNumber);
  switch (opCode) {
    case kOpDeliver:
      return mtDeliver;
    case kOpStatusReport:
      return mtStatusReport;
    case kOpAlive:
      return mtAlive;
    case kOpLoginRsp:
      return mtLoginRsp;
    case kOpLogoutRsp:
      return mtLogoutRsp;
    case kOpSubmitRsp:
      return mtSubmitRsp;
    case kOpDeliveryRequestRsp:
      return mtRequestDeliveryRsp;
    case kOpAliveRsp:
      return mtAliveRsp;
    case kOpGeneralError:
      return mtGeneralError;
    case kOpNack:
      return mtNack;
    default:
      return mtUnknown;
  }
}

void TbcSMSCMessageCIMD2::StartFrame(int32_t OpCode, int32_t PacketNumber) {
  Data.clear();
  AddByte(kSTX);
  AddHeader(OpCode, PacketNumber);
}

void TbcSMSCMessageCIMD2::FinishFrame() { FinishTextFrame(Data, 0); }  // the checksum takes STX in

void TbcSMSCMessageCIMD2::EncodeResponseMsg(const TbcSMSCMessage& Msg) {
  TbcSMSCMessageCIMD2 received;
  received.Data = Msg.Data;
  int pos;
  int32_t opCode, packetNumber;
  received.GetHeader(pos, opCode, packetNumber);
  StartFrame(opCode < kResponseOffset ? opCode + kResponseOffset : opCode, std::max(packetNumber, 0));
  FinishFrame();
}

// ---------------------------------------------------------------------------
// Responses from the centre

void TbcSMSCMessageCIMD2::DecodeResponse(bool SubmitResponse) {
  ResultCode = rcSuccess;
  ForEachParam(*this, [&](int32_t Code, const std::string& Value) {
    if (Code == kErrorCode) {
      // A refusal whose error code is missing or no number must not pass for
      // success.
      const int32_t error = DecimalOrMinusOne(Value);
      ResultCode = error < 0 ? rcNegativeAck : error;
    } else if (SubmitResponse && Code == kServiceCentreTimeStamp) {
      TimeStamp = TimeStrToDateTime(Value);
    }
  });
}

void TbcSMSCMessageCIMD2::DecodeSubmitRspMsg() { DecodeResponse(true); }

void TbcSMSCMessageCIMD2::DecodeLoginRspMsg() { DecodeResponse(false); }

// ---------------------------------------------------------------------------
// Operations to the centre

void TbcSMSCMessageCIMD2::EncodeLoginMsg(const std::string& UserIdentity, const std::string& Password) {
  StartFrame(kOpLogin, GetPacketNumber());
  AddStringParam(kUserIdentity.Code, UserIdentity);
  AddStringParam(kPassword.Code, Password);
  FinishFrame();
}

void TbcSMSCMessageCIMD2::EncodeSubmitMsg(const std::string& Destination, const std::string& Originator,
                                          const std::u16string& SMText, TbcEncodingType Encoding,
                                          const std::string& UserDataHeader, TbcSubmitOptionSet Options) {
  StartFrame(kOpSubmit, GetPacketNumber());
  AddStringParam(kDestination.Code, Destination);
  AddStringParam(OriginatorParameter(Originator).Code, Originator);
  const uint8_t dataCoding = DataCodingByte(Encoding, Options);
  if (dataCoding != 0) AddIntegerParam(kDataCoding, dataCoding);
  if (!UserDataHeader.empty()) AddStringParam(kUserDataHeader.Code, UserDataHeader);
  const TParameterValue body = BodyParameter(SMText, Encoding);
  AddStringParam(body.Parameter.Code, body.Value);
  if (Options.Contains(soRequestStatusReport)) AddIntegerParam(kStatusReportRequest, kAllStatusReports);
  FinishFrame();
}

void TbcSMSCMessageCIMD2::EncodeAliveMsg() {
  StartFrame(kOpAlive, GetPacketNumber());
  FinishFrame();
}

// ---------------------------------------------------------------------------
// Operations from the centre

void TbcSMSCMessageCIMD2::DecodeReceiveMsg(std::string& Destination, std::string& Originator, std::u16string& SMText,
                                           TbcEncodingType& Encoding, std::string& UserDataHeader,
                                           TDateTime& TimeStamp) const {
  UserDataHeader.clear();
  Encoding = et7BitText;
  TimeStamp = 0;
  int32_t dataCoding = -1;  // none
  std::string text;
  ForEachParam(*this, [&](int32_t Code, const std::string& Value) {
    switch (Code) {
      case kDestination.Code:
        Destination = Value;
        break;
      case kOriginator.Code:
        Originator = Value;
        break;
      case kDataCoding:
        dataCoding = DecimalOrMinusOne(Value);
        break;
      case kUserDataHeader.Code:
        UserDataHeader = Value;
        break;
      case kUserData.Code:
        Encoding = et7BitText, text = Value;
        break;
      case kUserDataBinary.Code:
        Encoding = et8BitHexadecimal, text = Value;
        break;
      case kServiceCentreTimeStamp:
        TimeStamp = TimeStrToDateTime(Value);
        break;
      default:
        break;
    }
  });
  // A reserved alphabet leaves the parameter's kind standing.
  if (dataCoding >= 0)
    if (auto alphabet = EncodingOfAlphabet(static_cast<uint8_t>(dataCoding))) Encoding = *alphabet;
  switch (Encoding) {
    case etUCS2Text:
      SMText = HexStrToWideString(text);
      break;
    case et7BitText:
      SMText = CIMD2TextToWide(text);
      break;
    default:
      SMText = AnsiToWide(text);
      break;
  }
}

void TbcSMSCMessageCIMD2::DecodeStatusReportMsg(TDateTime& MessageTimeStamp, std::string& Destination,
                                                uint8_t& SMStatus, int32_t& FailureReason, TDateTime& TimeStamp) const {
  FailureReason = -1;
  MessageTimeStamp = 0;
  SMStatus = 0;
  TimeStamp = 0;
  ForEachParam(*this, [&](int32_t Code, const std::string& Value) {
    switch (Code) {
      case kDestination.Code:
        Destination = Value;
        break;
      case kServiceCentreTimeStamp:
        MessageTimeStamp = TimeStrToDateTime(Value);
        break;
      case kStatusCode: {
        const int32_t status = DecimalOrMinusOne(Value);
        SMStatus = status < 0 ? 255 : static_cast<uint8_t>(status & 0xFF);
        break;
      }
      case kStatusErrorCode:
        FailureReason = DecimalOrMinusOne(Value);
        break;
      case kDischargeTime:
        TimeStamp = TimeStrToDateTime(Value);
        break;
      default:
        break;
    }
  });
}

// ---------------------------------------------------------------------------
// The component

namespace {

bool AcceptsLogin(const std::string& UserIdentity, const std::string& Password) {
  return Fits(kUserIdentity, UserIdentity) && Fits(kPassword, Password);
}

bool AcceptsSubmission(const std::string& Destination, const std::string& Originator, const std::u16string& SMText,
                       TbcEncodingType Encoding, const std::string& UserDataHeader) {
  if (!Fits(kDestination, Destination) || !Fits(OriginatorParameter(Originator), Originator) ||
      !Fits(kUserDataHeader, UserDataHeader))
    return false;
  const TParameterValue body = BodyParameter(SMText, Encoding);
  return Fits(body.Parameter, body.Value);
}

}  // namespace

TbcTellvaneCIMD2::TbcTellvaneCIMD2(TComponent* AOwner)
    : TbcTellvane(AOwner, MessageClassOf<TbcSMSCMessageCIMD2>(), "cimd2") {}

int32_t TbcTellvaneCIMD2::InitializeSession(const std::string& UserIdentity, const std::string& Password) {
  if (!AcceptsLogin(UserIdentity, Password)) return rcArgumentRefused;
  return StartSession([&] { return Login(UserIdentity, Password); });
}

int32_t TbcTellvaneCIMD2::Login(const std::string& UserIdentity, const std::string& Password) {
  if (!AcceptsLogin(UserIdentity, Password)) return rcArgumentRefused;
  return Request<TbcSMSCMessageCIMD2>(mtLoginRsp,
                                      [&](TbcSMSCMessageCIMD2& Out) { Out.EncodeLoginMsg(UserIdentity, Password); });
}

int32_t TbcTellvaneCIMD2::SubmitMessage(const std::string& Destination, const std::string& Originator,
                                        const std::u16string& SMText, TbcEncodingType Encoding,
                                        const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                                        TDateTime& TimeStamp) {
  if (!AcceptsSubmission(Destination, Originator, SMText, Encoding, UserDataHeader)) {
    TimeStamp = FLastTimeStamp;
    return rcArgumentRefused;
  }
  // Built and numbered in every state; sent in rsLoggedIn only.
  const int32_t result = Request<TbcSMSCMessageCIMD2>(
      mtSubmitRsp,
      [&](TbcSMSCMessageCIMD2& Out) {
        Out.EncodeSubmitMsg(Destination, Originator, SMText, Encoding, UserDataHeader, Options);
      },
      [&](const TbcSMSCMessageCIMD2& Response) { FLastTimeStamp = Response.TimeStamp; });
  TimeStamp = FLastTimeStamp;
  return result;
}

int32_t TbcTellvaneCIMD2::Alive() {
  return Request<TbcSMSCMessageCIMD2>(mtAliveRsp, [](TbcSMSCMessageCIMD2& Out) { Out.EncodeAliveMsg(); });
}

bool TbcTellvaneCIMD2::MessageReceived(TbcSMSCMessage& Msg) {
  return DecodeAndFire(Msg, &TbcSMSCMessageCIMD2::DecodeReceiveMsg, OnMessageReceived);
}

bool TbcTellvaneCIMD2::StatusReportReceived(TbcSMSCMessage& Msg) {
  return DecodeAndFire(Msg, &TbcSMSCMessageCIMD2::DecodeStatusReportMsg, OnStatusReportReceived);
}
