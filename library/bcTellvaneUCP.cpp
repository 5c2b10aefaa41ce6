#include "bcTellvaneUCP.h"

#include <algorithm>
#include <array>
#include <charconv>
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
using T5xFields = std::array<std::string_view, k5xFieldCount + 1>;

constexpr int kOpCallInput = 1, kOpAlert = 31, kOpSubmit = 51, kOpDeliver = 52, kOpNotification = 53, kOpSession = 60;

// The identity of an operation, matched by its result: TRN and OT together
// (the marker bit keeps it from 0, which stands for no request).
uint32_t OperationId(int32_t TRN, int32_t OT) {
  return 1u << 16 | static_cast<uint32_t>(OT) << 8 | static_cast<uint32_t>(TRN);
}

// What an extra-services field (XSer) of a received message says: the user
// data header as the hexadecimal text of its octets.
struct TExtraServices {
  std::string_view UserDataHeader;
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
    const size_t pairs = std::min<size_t>(length, (XSer.size() - at) / 2);
    const std::string_view octets = XSer.substr(at, 2 * pairs);
    at = pairs < length ? XSer.size() : at + octets.size();  // the text may end inside the entry
    if (type == 0x01) {
      result.UserDataHeader = octets;
    } else if (type == 0x02 && !octets.empty()) {
      // A reserved alphabet leaves the encoding as it stands.
      if (auto encoding = EncodingOfAlphabet(HexOctetOrZero(octets.substr(0, 2)))) result.Encoding = *encoding;
    }
  }
  return result;
}

// Where the first separator of Text is (its size when there is none).
size_t SeparatorIn(std::string_view Text) {
  // Most fields of an operation are empty: those need no search.
  if (Text.empty() || Text[0] == kSeparator) return 0;
  const void* separator = std::memchr(Text.data(), kSeparator, Text.size());
  return separator != nullptr ? static_cast<size_t>(static_cast<const char*>(separator) - Text.data()) : Text.size();
}

// The field at Pos: up to the next separator or the end of Bytes. Pos moves
// past the separator.
std::string_view FieldAt(std::span<const uint8_t> Bytes, int& Pos) {
  const size_t from = std::min(static_cast<size_t>(std::max(Pos, 0)), Bytes.size());
  const std::string_view rest(reinterpret_cast<const char*>(Bytes.data()) + from, Bytes.size() - from);
  const size_t length = SeparatorIn(rest);
  Pos = std::max(static_cast<int>(from + length), Pos) + 1;
  return rest.substr(0, length);
}

// The fields of an operation 5x from Pos on, as views of the frame.
T5xFields Read5xFields(std::span<const uint8_t> Bytes, int Pos) {
  T5xFields fields;
  for (size_t field = fAdC; field <= k5xFieldCount; ++field) fields[field] = FieldAt(Bytes, Pos);
  return fields;
}

// The octets of hexadecimal text into Octets, one character each.
void AssignHexOctets(std::string_view Hex, std::string& Octets) {
  Octets.resize(Hex.size() / 2);
  HexToBin(Hex, reinterpret_cast<uint8_t*>(Octets.data()));
}

void AppendText(std::string_view Text, std::vector<uint8_t>& Data) {
  Data.insert(Data.end(), Text.begin(), Text.end());
}

// The hexadecimal digits of the GSM codes (escapes included) of 7-bit text,
// appended to Data: a slice at a time through buffers on the stack.
void AppendGSMHex(std::u16string_view Text, std::vector<uint8_t>& Data) {
  constexpr size_t kSlice = 64;
  char octets[kSlice];
  uint8_t codes[2 * kSlice];  // gsmaExtended: one escape at most
  while (!Text.empty()) {
    size_t units = std::min(kSlice, Text.size());
    // A surrogate pair converts as one "?": it is not cut in two.
    if (units < Text.size() && Text[units - 1] >= 0xD800 && Text[units - 1] <= 0xDBFF) --units;
    const size_t count =
        tlvn::detail::TranslateToGSM(octets, WideToAnsi(Text.substr(0, units), octets), gsmaExtended, codes);
    const size_t at = Data.size();
    Data.resize(at + 2 * count);
    BinToHex(codes, count, reinterpret_cast<char*>(Data.data() + at));
    Text.remove_prefix(units);
  }
}

// The message field for SMText: the hexadecimal GSM codes of 7-bit text
// (AMsg), the 8-bit text as it is (hexadecimal already) or the hexadecimal
// UCS2 (TMsg); nothing for an encoding of no such kind.
void AppendMessageText(std::u16string_view SMText, TbcEncodingType Encoding, std::vector<uint8_t>& Data) {
  const size_t at = Data.size();
  switch (Encoding) {
    case et7BitText:
      AppendGSMHex(SMText, Data);
      break;
    case et8BitHexadecimal:
      Data.resize(at + SMText.size());
      Data.resize(at + WideToAnsi(SMText, reinterpret_cast<char*>(Data.data() + at)));
      break;
    case etUCS2Text:
      Data.resize(at + 4 * SMText.size());
      WideStringToHex(SMText, reinterpret_cast<char*>(Data.data() + at));
      break;
  }
}

// XSer of a submission: the user data header (hexadecimal, its first octet
// the entry's length) and a data coding other than 0.
void AppendExtraServices(std::string_view UserDataHeader, uint8_t DataCoding, std::vector<uint8_t>& Data) {
  if (!UserDataHeader.empty()) {
    AppendText("01", Data);
    AppendText(UserDataHeader, Data);
  }
  if (DataCoding != 0) {
    AppendText("0201", Data);
    const size_t at = Data.size();
    Data.resize(at + 2);
    BinToHex(&DataCoding, 1, reinterpret_cast<char*>(Data.data() + at));
  }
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

// Encodes straight into the output buffer Out; a frame that Encode refuses
// (false) or LEN cannot count is dropped and gives its TRN back.
template <class TEncode>
bool PutChecked(TbcSMSCMessageUCP& Out, TEncode&& Encode) {
  const int32_t trn = Out.TRNCounter;
  if (Encode(Out) && FitsLength(Out)) return true;
  Out.Data.clear();
  Out.TRNCounter = trn;
  return false;
}

bool IsHexText(std::string_view Text) {
  return Text.size() % 2 == 0 && std::all_of(Text.begin(), Text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

// The packed form of an alphanumeric originator has one length octet of
// semi-octets: two digits, then at most 127 octets in hexadecimal.
constexpr size_t kMaxEncodedOriginator = 2 + 2 * 127;

}  // namespace

// ---------------------------------------------------------------------------
// Unit routines

namespace bcTellvaneUCP {

TDateTime TimeStrToDateTime(const std::string& Text) { return DateTimeFromPairs(Text, TDateOrder::DayFirst); }

std::string EncodeAlphaNumericOriginator(const std::string& Originator) {
  std::vector<uint8_t> packed;
  AppendSeptetsAfterHeader(Originator, 0, packed);
  std::string encoded = HexOctet(static_cast<uint8_t>(packed.size() * 2));
  AppendHexStr(packed.data(), packed.size(), encoded);
  return encoded;
}

bool FitsAlphaNumericOriginator(const std::string& Originator) {
  return EncodeAlphaNumericOriginator(Originator).size() <= kMaxEncodedOriginator;
}

bool IsValidAddress(const std::string& Address) {
  for (char c : Address)
    if (c < 0x20 || c > 0x7E || c == kSeparator) return false;
  return true;
}

bool IsValidHexText(const std::string& Text) { return IsHexText(Text); }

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
  Value.assign(FieldAt(Data, Pos));  // the field at once, not a character at a time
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
  const std::string_view ack = FieldAt(Data, Pos);
  const bool positive = SubmitResult ? ack == "A" : ack != "N";
  if (positive) {
    ResultCode = rcSuccess;
    return true;
  }
  const int32_t ec = DecimalOrMinusOne(FieldAt(Data, Pos));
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
  FieldAt(Data, pos);  // MVP
  const std::string_view systemMessage = FieldAt(Data, pos);
  // SM: "recipient:DDMMYYhhmmss"
  const size_t colon = systemMessage.find(':');
  if (colon != std::string_view::npos && colon + 1 < systemMessage.size())
    TimeStamp = DateTimeFromPairs(systemMessage.substr(colon + 1), TDateOrder::DayFirst);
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
  const bool alphanumeric = IsAlphaNumeric(Originator);
  const std::string encodedOriginator = alphanumeric ? EncodeAlphaNumericOriginator(Originator) : std::string();
  EncodeSubmitMsg(Destination, alphanumeric ? std::string_view(encodedOriginator) : std::string_view(Originator),
                  alphanumeric, SMText, Encoding, UserDataHeader, Options);
}

std::string_view TbcSMSCMessageUCP::EncodeSubmitMsg(const std::string& Destination, std::string_view OriginatorField,
                                                    bool AlphaNumeric, std::u16string_view SMText,
                                                    TbcEncodingType Encoding, const std::string& UserDataHeader,
                                                    TbcSubmitOptionSet Options) {
  T5xFields fields;  // views of the arguments and of constants; NB, AMsg or TMsg and XSer are written in place
  fields[fAdC] = Destination;
  fields[fOAdC] = OriginatorField;
  if (Options.Contains(soRequestStatusReport)) fields[fNRq] = "1";
  fields[fNT] = "7";  // all notifications
  fields[fMT] = Encoding == et7BitText ? "3" : "4";
  if (AlphaNumeric) fields[fOTOA] = "5039";
  StartFrame(GetTRN(), 'O', kOpSubmit);
  size_t messageAt = 0, messageEnd = 0;
  for (size_t field = fAdC; field <= k5xFieldCount; ++field) {
    if (field == fMsg) {
      messageAt = Data.size();
      AppendMessageText(SMText, Encoding, Data);
      if (Encoding != et7BitText) messageAt += InsertBitCount(messageAt - 1);
      messageEnd = Data.size();
    } else if (field == fXSer) {
      AppendExtraServices(UserDataHeader, DataCodingByte(Encoding, Options), Data);
    } else {
      AppendText(fields[field], Data);
    }
    AddChar(kSeparator);
  }
  FinishFrame();
  return {reinterpret_cast<const char*>(Data.data()) + messageAt, messageEnd - messageAt};
}

size_t TbcSMSCMessageUCP::InsertBitCount(size_t At) {
  // NB counts the octets of the text written after it (two digits each), so
  // it goes in once the text is there.
  const size_t octets = (Data.size() - At - 1) / 2;
  char bits[16];
  const size_t length = std::to_chars(bits, bits + sizeof bits, octets * 8).ptr - bits;
  Data.insert(Data.begin() + static_cast<std::ptrdiff_t>(At), bits, bits + length);
  return length;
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
  // Read in place: the only buffers written are the caller's strings.
  Encoding = et7BitText;
  UserDataHeader.clear();
  SMText.clear();
  int pos;
  int32_t trn, len, ot;
  char kind;
  GetHeader(pos, trn, len, kind, ot);
  if (ot == kOpCallInput) {
    Destination.assign(FieldAt(Data, pos));  // AdC
    Originator.assign(FieldAt(Data, pos));   // OAdC
    FieldAt(Data, pos);                      // AC
    const std::string_view mt = FieldAt(Data, pos);
    const std::string_view message = FieldAt(Data, pos);
    if (!mt.empty() && mt[0] == '2')
      AnsiToWide(message, SMText);  // NMsg: digits
    else if (!mt.empty() && mt[0] == '3')
      AnsiHexStrToWide(message, SMText);  // AMsg
    TimeStamp = Now();
    return;
  }

  const T5xFields fields = Read5xFields(Data, pos);
  Destination.assign(fields[fAdC]);
  Originator.assign(fields[fOAdC]);
  TimeStamp = DateTimeFromPairs(fields[fSCTS], TDateOrder::DayFirst);
  const std::string_view message = fields[fMsg];
  const char type = fields[fMT].empty() ? '\0' : fields[fMT][0];
  if (type == '4') Encoding = et8BitHexadecimal;
  const TExtraServices extra = ReadExtraServices(fields[fXSer]);
  AssignHexOctets(extra.UserDataHeader, UserDataHeader);

  if (type == '2') {
    // A numeric message stays the digits it is, whatever the data coding says.
    AnsiToWide(message, SMText);
    return;
  }
  if (extra.Encoding) Encoding = *extra.Encoding;
  if (type != '3' && type != '4') return;  // no text of a kind the driver reads
  switch (Encoding) {
    case et7BitText:
      AnsiHexStrToWide(message, SMText);
      break;
    case et8BitHexadecimal:
      AnsiToWide(message, SMText);
      break;
    case etUCS2Text:
      HexStrToWideString(message, SMText);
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
  const T5xFields fields = Read5xFields(Data, pos);
  // The notification is addressed to the notified message's originator.
  Originator.assign(fields[fAdC]);
  Destination.assign(fields[fOAdC]);
  MessageTimeStamp = DateTimeFromPairs(fields[fSCTS], TDateOrder::DayFirst);
  const int32_t status = DecimalOrMinusOne(fields[fDst]);
  SMStatus = status < 0 ? 255 : static_cast<uint8_t>(status & 0xFF);
  FailureReason = DecimalOrMinusOne(fields[fRsn]);  // -1 when absent
  TimeStamp = DateTimeFromPairs(fields[fDSCTS], TDateOrder::DayFirst);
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
  return PutChecked(Out, [&](TbcSMSCMessageUCP& Frame) {
    Encode(Frame);
    return true;
  });
}

int32_t TbcTellvaneUCP::Login(const std::string& Address, uint8_t TON, uint8_t NPI, const std::string& Password) {
  if (ForeignCaller("Login")) return rcNotAllowed;
  if (!IsValidAddress(Address)) return rcArgumentRefused;
  return Request<TbcSMSCMessageUCP>(mtLoginRsp, [&](TbcSMSCMessageUCP& Out) {
    return PutOperation(Out, [&](TbcSMSCMessageUCP& Frame) { Frame.EncodeLoginMsg(Address, TON, NPI, Password); });
  });
}

int32_t TbcTellvaneUCP::SubmitMessage(const std::string& Destination, const std::string& Originator,
                                      const std::u16string& SMText, TbcEncodingType Encoding,
                                      const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                                      TDateTime& TimeStamp) {
  if (ForeignCaller("SubmitMessage")) return rcNotAllowed;
  // An alphanumeric originator travels encoded, so only a numeric one reaches
  // the frame as it is, and that holds no separator. The originator is
  // encoded once and the text converted once: the checks read the values
  // the frame carries, 8-bit text in the frame itself.
  const bool alphanumeric = IsAlphaNumeric(Originator);
  const std::string encodedOriginator = alphanumeric ? EncodeAlphaNumericOriginator(Originator) : std::string();
  const bool refused = !IsValidAddress(Destination) || !IsValidHexText(UserDataHeader) ||
                       encodedOriginator.size() > kMaxEncodedOriginator;
  if (refused) {
    TimeStamp = FLastTimeStamp;
    return rcArgumentRefused;
  }
  const std::string_view originatorField = alphanumeric ? std::string_view(encodedOriginator) : Originator;
  const int32_t result = Request<TbcSMSCMessageUCP>(
      mtSubmitRsp,
      [&](TbcSMSCMessageUCP& Out) {
        return PutChecked(Out, [&](TbcSMSCMessageUCP& Frame) {
          const std::string_view message = Frame.EncodeSubmitMsg(Destination, originatorField, alphanumeric, SMText,
                                                                 Encoding, UserDataHeader, Options);
          return Encoding != et8BitHexadecimal || IsHexText(message);
        });
      },
      [&](const TbcSMSCMessageUCP& Response) { FLastTimeStamp = Response.TimeStamp; });
  TimeStamp = FLastTimeStamp;
  return result;
}

int32_t TbcTellvaneUCP::Alive() {
  if (ForeignCaller("Alive")) return rcNotAllowed;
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
