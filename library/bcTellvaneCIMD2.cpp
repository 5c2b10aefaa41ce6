#include "bcTellvaneCIMD2.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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
// The most octets one character takes: "_XX" and a combination.
constexpr size_t kLongestForm = 2 * kCombinationLength;

// The code of the combination at Text[At], or -1 when none starts there.
int CombinationAt(std::string_view Text, size_t At) {
  if (At >= Text.size() || Text[At] != kCombinationStart || Text.size() - At < kCombinationLength) return -1;
  const std::string_view pair = Text.substr(At + 1, 2);
  for (const auto& c : kCombinations)
    if (pair == c.Text) return c.Code;
  return -1;
}

// The combination of a GSM code, or nullptr when it has none.
constexpr const TCombination* CombinationOf(uint8_t Code) {
  for (const auto& c : kCombinations)
    if (c.Code == Code) return &c;
  return nullptr;
}
// An extension character's form starts with the escape's combination; only
// the last part of a form can then be a character that stands for itself.
static_assert(std::any_of(std::begin(kCombinations), std::end(kCombinations),
                          [](const TCombination& C) { return C.Code == kGSMEscape; }));

// How each character of kWrittenAsGSM is written, worked out once from the
// built-in GSM tables: an extension character as the escape code and its
// extension code, any other as its default code; each code as its
// combination, or else as the character that stands for itself.
class TWrittenForms {
 public:
  static const TWrittenForms& Get() {
    static const TWrittenForms forms;
    return forms;
  }

  // The index of Character in kWrittenAsGSM, or -1 when it goes as an octet.
  int IndexOf(char16_t Character) const {
    if (Character < FIndexOfLow.size()) return FIndexOfLow[Character];
    const size_t at = kWrittenAsGSM.find(Character);
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
  }

  // Writes the form of kWrittenAsGSM[Index] at Out; returns the end. A
  // character that stands for itself is converted here, through the code
  // page in force, not when the table was built.
  char* Write(int Index, char* Out) const {
    const TForm& form = FForms[static_cast<size_t>(Index)];
    Out = std::copy_n(form.Combinations.data(), form.CombinationsLength, Out);
    if (form.StandsForItself) Out += WideToAnsi(std::u16string_view(&form.Character, 1), Out);
    return Out;
  }

 private:
  struct TForm {
    std::array<char, kLongestForm> Combinations;  // "_" and two characters each
    uint8_t CombinationsLength;
    bool StandsForItself;  // Character follows the combinations
    char16_t Character;
  };

  TWrittenForms() {
    FIndexOfLow.fill(-1);
    for (size_t i = 0; i < kWrittenAsGSM.size(); ++i) {
      const char16_t character = kWrittenAsGSM[i];
      if (character < FIndexOfLow.size()) FIndexOfLow[character] = static_cast<int8_t>(i);
      FForms[i] = FormOf(character);
    }
  }

  static TForm FormOf(char16_t Character) {
    TForm form{};
    auto put = [&](uint8_t Code) {
      if (const TCombination* combination = CombinationOf(Code)) {
        form.Combinations[form.CombinationsLength++] = kCombinationStart;
        for (size_t k = 0; k < kCombinationLength - 1; ++k)
          form.Combinations[form.CombinationsLength++] = combination->Text[k];
      } else {
        form.StandsForItself = true;
        form.Character = BuiltInGSMCharacter(kDefaultLevel, Code);
      }
    };
    const int extension = BuiltInGSMCode(kExtensionLevel, Character);
    if (extension >= 0) put(kGSMEscape);
    put(static_cast<uint8_t>(extension >= 0 ? extension : BuiltInGSMCode(kDefaultLevel, Character)));
    return form;
  }

  std::array<TForm, kWrittenAsGSM.size()> FForms{};
  std::array<int8_t, 256> FIndexOfLow{};  // of characters below 0x100
};

// The extension characters that "_XX" and a single octet write: the octet's
// character, when it is the first default character of an extension code,
// and that code's extension character.
class TExtensionFollowers {
 public:
  static const TExtensionFollowers& Get() {
    static const TExtensionFollowers followers;
    return followers;
  }

  // The extension character that Character writes behind "_XX", or 0.
  char16_t ExtensionOf(char16_t Character) const {
    for (const auto& [written, extension] : FPairs)
      if (written == Character) return extension;
    return 0;
  }

 private:
  TExtensionFollowers() {
    for (int code = 0; code < 128; ++code) {
      const char16_t extension = BuiltInGSMCharacter(kExtensionLevel, static_cast<uint8_t>(code));
      const char16_t written = BuiltInGSMCharacter(kDefaultLevel, static_cast<uint8_t>(code));
      if (extension != 0 && BuiltInGSMCode(kDefaultLevel, written) == code) FPairs.push_back({written, extension});
    }
  }

  std::vector<std::pair<char16_t, char16_t>> FPairs;
};

// The extension character that the text at Text[At] (behind "_XX") writes,
// and how many octets that takes; nullopt when it writes none. Characters
// holds each octet of Text as the code page reads it.
struct TExtension {
  char16_t Character;
  size_t Length;
};
std::optional<TExtension> ExtensionAt(std::string_view Text, size_t At, const char16_t* Characters) {
  if (At >= Text.size()) return std::nullopt;
  const int code = CombinationAt(Text, At);
  if (code >= 0) {
    const char16_t character = BuiltInGSMCharacter(kExtensionLevel, static_cast<uint8_t>(code));
    if (character == 0) return std::nullopt;
    return TExtension{character, kCombinationLength};
  }
  if (Text[At] == kCombinationStart) return std::nullopt;
  const char16_t character = TExtensionFollowers::Get().ExtensionOf(Characters[At]);
  if (character == 0) return std::nullopt;
  return TExtension{character, 1};
}

// CIMD2TextToWide into Read, reusing its room. Each octet is first read
// through the code page in place; combinations then fold up, always behind
// the octets still to be read.
void AssignCIMD2TextAsWide(std::string_view Text, std::u16string& Read) {
  Read.resize(Text.size());
  char16_t* const characters = Read.data();
  AnsiToWide(Text, characters);
  size_t count = 0;
  for (size_t i = 0; i < Text.size();) {
    const int code = CombinationAt(Text, i);
    if (code == kGSMEscape) {
      if (auto extension = ExtensionAt(Text, i + kCombinationLength, characters)) {
        characters[count++] = extension->Character;
        i += kCombinationLength + extension->Length;
        continue;
      }
    } else if (code >= 0) {
      characters[count++] = BuiltInGSMCharacter(kDefaultLevel, static_cast<uint8_t>(code));
      i += kCombinationLength;
      continue;
    }
    characters[count++] = characters[i++];
  }
  Read.resize(count);
}

// A time stamp parameter; see TimeStrToDateTime.
TDateTime TimeStampOf(std::string_view Value) { return DateTimeFromPairs(Value, TDateOrder::YearFirst); }

// The Count bytes of Data at From as a decimal number, or as many of them as
// Data still holds; -1 when there are none or any of them is no digit.
int32_t DecimalOrCutAt(std::span<const uint8_t> Data, size_t From, size_t Count) {
  if (From >= Data.size()) return -1;
  return DecimalAt(Data, From, std::min(Count, Data.size() - From));
}

// The operation code and packet number of a frame, as GetHeader reads them.
struct THeader {
  int32_t OpCode, PacketNumber;
};
THeader HeaderOf(std::span<const uint8_t> Data) {
  return {DecimalOrCutAt(Data, kOpCodeAt, 2), DecimalOrCutAt(Data, kPacketNumberAt, 3)};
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

TDateTime TimeStrToDateTime(const std::string& Text) { return TimeStampOf(Text); }

std::string WideToCIMD2Text(std::u16string_view Text) {
  const TWrittenForms& forms = TWrittenForms::Get();
  std::string written(kLongestForm * Text.size(), '\0');  // room for any text: one allocation
  char* out = written.data();
  size_t plainFrom = 0;  // start of the characters that go as octets
  for (size_t i = 0; i < Text.size(); ++i) {
    const int form = forms.IndexOf(Text[i]);
    if (form < 0) continue;
    out += WideToAnsi(Text.substr(plainFrom, i - plainFrom), out);
    out = forms.Write(form, out);
    plainFrom = i + 1;
  }
  out += WideToAnsi(Text.substr(plainFrom), out);
  written.resize(static_cast<size_t>(out - written.data()));
  return written;
}

std::u16string CIMD2TextToWide(std::string_view Text) {
  std::u16string read;
  AssignCIMD2TextAsWide(Text, read);
  return read;
}

bool FitsParameter(const std::string& Value, size_t MaxLength) { return FitsWith(Value, MaxLength, false); }

bool FitsText(const std::string& Value, size_t MaxLength) { return FitsWith(Value, MaxLength, true); }

}  // namespace bcTellvaneCIMD2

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

// The frame's bytes as text.
std::string_view AsText(std::span<const uint8_t> Data) {
  return {reinterpret_cast<const char*>(Data.data()), Data.size()};
}

// The parameter at Pos of Frame, as GetParam reads it; Value views the frame.
bool ParamAt(std::string_view Frame, int& Pos, int32_t& Code, std::string_view& Value) {
  if (Pos < 0 || static_cast<size_t>(Pos) >= Frame.size() || Frame.size() - static_cast<size_t>(Pos) < 3) return false;
  Code = DecimalOrMinusOne(Frame.substr(static_cast<size_t>(Pos), 3));
  Pos += 3;
  if (Code < 0) return false;
  const size_t from = std::min(static_cast<size_t>(Pos) + 1, Frame.size());  // past ":"
  const size_t tab = std::min(Frame.find(static_cast<char>(kTAB), from), Frame.size());
  Value = Frame.substr(from, tab - from);
  Pos = static_cast<int>(tab == Frame.size() ? tab : tab + 1);
  return true;
}

// Calls OnParam with the code and value (a view of the frame) of each
// parameter of Frame, in order.
template <class TOnParam>
void ForEachParam(const TbcSMSCMessageCIMD2& Frame, TOnParam OnParam) {
  int pos;
  int32_t opCode, packetNumber, code;
  Frame.GetHeader(pos, opCode, packetNumber);
  std::string_view value;
  while (ParamAt(AsText(Frame.Data), pos, code, value)) OnParam(code, value);
}

// The text of a delivered message into SMText, reusing its room.
void AssignBody(std::string_view Value, TbcEncodingType Encoding, std::u16string& SMText) {
  switch (Encoding) {
    case etUCS2Text:
      HexStrToWideString(Value, SMText);
      break;
    case et7BitText:
      AssignCIMD2TextAsWide(Value, SMText);
      break;
    default:
      AnsiToWide(Value, SMText);
      break;
  }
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
  const THeader header = HeaderOf(Data);
  OpCode = header.OpCode;
  PacketNumber = header.PacketNumber;
  Pos = kFirstParamAt;
}

bool TbcSMSCMessageCIMD2::GetParam(int& Pos, int32_t& Code, std::string& Value) const {
  std::string_view value;
  if (!ParamAt(AsText(Data), Pos, Code, value)) return false;
  Value.assign(value);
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
  const THeader received = HeaderOf(Msg.Data);  // read before StartFrame: Msg may be this buffer
  StartFrame(received.OpCode < kResponseOffset ? received.OpCode + kResponseOffset : received.OpCode,
             std::max(received.PacketNumber, 0));
  FinishFrame();
}

// ---------------------------------------------------------------------------
// Responses from the centre

void TbcSMSCMessageCIMD2::DecodeResponse(bool SubmitResponse) {
  ResultCode = rcSuccess;
  ForEachParam(*this, [&](int32_t Code, std::string_view Value) {
    if (Code == kErrorCode) {
      // A refusal whose error code is missing or no number must not pass for
      // success.
      const int32_t error = DecimalOrMinusOne(Value);
      ResultCode = error < 0 ? rcNegativeAck : error;
    } else if (SubmitResponse && Code == kServiceCentreTimeStamp) {
      TimeStamp = TimeStampOf(Value);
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
  const TParameterValue body = BodyParameter(SMText, Encoding);
  EncodeSubmitMsg(Destination, Originator, Encoding, UserDataHeader, body.Parameter.Code, body.Value, Options);
}

void TbcSMSCMessageCIMD2::EncodeSubmitMsg(const std::string& Destination, const std::string& Originator,
                                          TbcEncodingType Encoding, const std::string& UserDataHeader, int32_t BodyCode,
                                          const std::string& Body, TbcSubmitOptionSet Options) {
  StartFrame(kOpSubmit, GetPacketNumber());
  AddStringParam(kDestination.Code, Destination);
  AddStringParam(OriginatorParameter(Originator).Code, Originator);
  const uint8_t dataCoding = DataCodingByte(Encoding, Options);
  if (dataCoding != 0) AddIntegerParam(kDataCoding, dataCoding);
  if (!UserDataHeader.empty()) AddStringParam(kUserDataHeader.Code, UserDataHeader);
  AddStringParam(BodyCode, Body);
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
  std::string_view text;
  ForEachParam(*this, [&](int32_t Code, std::string_view Value) {
    switch (Code) {
      case kDestination.Code:
        Destination.assign(Value);
        break;
      case kOriginator.Code:
        Originator.assign(Value);
        break;
      case kDataCoding:
        dataCoding = DecimalOrMinusOne(Value);
        break;
      case kUserDataHeader.Code:
        UserDataHeader.assign(Value);
        break;
      case kUserData.Code:
        Encoding = et7BitText, text = Value;
        break;
      case kUserDataBinary.Code:
        Encoding = et8BitHexadecimal, text = Value;
        break;
      case kServiceCentreTimeStamp:
        TimeStamp = TimeStampOf(Value);
        break;
      default:
        break;
    }
  });
  // A reserved alphabet leaves the parameter's kind standing.
  if (dataCoding >= 0)
    if (auto alphabet = EncodingOfAlphabet(static_cast<uint8_t>(dataCoding))) Encoding = *alphabet;
  AssignBody(text, Encoding, SMText);
}

void TbcSMSCMessageCIMD2::DecodeStatusReportMsg(TDateTime& MessageTimeStamp, std::string& Destination,
                                                uint8_t& SMStatus, int32_t& FailureReason, TDateTime& TimeStamp) const {
  FailureReason = -1;
  MessageTimeStamp = 0;
  SMStatus = 0;
  TimeStamp = 0;
  ForEachParam(*this, [&](int32_t Code, std::string_view Value) {
    switch (Code) {
      case kDestination.Code:
        Destination.assign(Value);
        break;
      case kServiceCentreTimeStamp:
        MessageTimeStamp = TimeStampOf(Value);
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
        TimeStamp = TimeStampOf(Value);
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

bool AcceptsSubmission(const std::string& Destination, const std::string& Originator, const std::string& UserDataHeader,
                       const TParameterValue& Body) {
  return Fits(kDestination, Destination) && Fits(OriginatorParameter(Originator), Originator) &&
         Fits(kUserDataHeader, UserDataHeader) && Fits(Body.Parameter, Body.Value);
}

}  // namespace

TbcTellvaneCIMD2::TbcTellvaneCIMD2(TComponent* AOwner)
    : TbcTellvane(AOwner, MessageClassOf<TbcSMSCMessageCIMD2>(), "cimd2") {}

int32_t TbcTellvaneCIMD2::InitializeSession(const std::string& UserIdentity, const std::string& Password) {
  if (!AcceptsLogin(UserIdentity, Password)) return rcArgumentRefused;
  return StartSession([&] { return Login(UserIdentity, Password); });
}

int32_t TbcTellvaneCIMD2::Login(const std::string& UserIdentity, const std::string& Password) {
  if (ForeignCaller("Login")) return rcNotAllowed;
  if (!AcceptsLogin(UserIdentity, Password)) return rcArgumentRefused;
  return Request<TbcSMSCMessageCIMD2>(mtLoginRsp,
                                      [&](TbcSMSCMessageCIMD2& Out) { Out.EncodeLoginMsg(UserIdentity, Password); });
}

int32_t TbcTellvaneCIMD2::SubmitMessage(const std::string& Destination, const std::string& Originator,
                                        const std::u16string& SMText, TbcEncodingType Encoding,
                                        const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                                        TDateTime& TimeStamp) {
  if (ForeignCaller("SubmitMessage")) return rcNotAllowed;
  // The body is written once: the checks and the frame take the same value.
  const TParameterValue body = BodyParameter(SMText, Encoding);
  if (!AcceptsSubmission(Destination, Originator, UserDataHeader, body)) {
    TimeStamp = FLastTimeStamp;
    return rcArgumentRefused;
  }
  // Built and numbered in every state; sent in rsLoggedIn only.
  const int32_t result = Request<TbcSMSCMessageCIMD2>(
      mtSubmitRsp,
      [&](TbcSMSCMessageCIMD2& Out) {
        Out.EncodeSubmitMsg(Destination, Originator, Encoding, UserDataHeader, body.Parameter.Code, body.Value,
                            Options);
      },
      [&](const TbcSMSCMessageCIMD2& Response) { FLastTimeStamp = Response.TimeStamp; });
  TimeStamp = FLastTimeStamp;
  return result;
}

int32_t TbcTellvaneCIMD2::Alive() {
  if (ForeignCaller("Alive")) return rcNotAllowed;
  return Request<TbcSMSCMessageCIMD2>(mtAliveRsp, [](TbcSMSCMessageCIMD2& Out) { Out.EncodeAliveMsg(); });
}

bool TbcTellvaneCIMD2::MessageReceived(TbcSMSCMessage& Msg) {
  return DecodeAndFire(Msg, &TbcSMSCMessageCIMD2::DecodeReceiveMsg, OnMessageReceived);
}

bool TbcTellvaneCIMD2::StatusReportReceived(TbcSMSCMessage& Msg) {
  return DecodeAndFire(Msg, &TbcSMSCMessageCIMD2::DecodeStatusReportMsg, OnStatusReportReceived);
}
