/*
 * Encodes and decodes the frames of the SEMA centre protocol and runs its client-side connection
 * component. The bcTellvaneSEMA checks (…Fits) and SubmitUserData run before any frame is built,
 * because the encoders write only the low 8 bits of each length. Every Encode…Msg calls
 * StartFrame, appends its fields, then calls FinishFrame to patch the body length into header
 * octets 8 and 9. Decoders move a position Pos through Data using the Get… readers.
 * TbcTellvaneSEMA keeps the session address under FAddressLock for the keep-alive, and passes the
 * user data it composed once to the private EncodeSubmitMsg overload.
 */
#include "bcTellvaneSEMA.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "bcCodePage.h"
#include "bcFields.h"

namespace {

using namespace bcFields;

// Reference (4 octets), class, operation, two zero octets and body length (2 octets): the body
// length sits at offsets 8 and 9.
constexpr int kHeaderSize = 10;

// Header class octet.
constexpr uint8_t kRequest = 0;
constexpr uint8_t kResponse = 1;

// Operations.
constexpr uint8_t kSubmit = 0;
constexpr uint8_t kStatusReport = 4;
constexpr uint8_t kDelivery = 9;
constexpr uint8_t kRequestDelivery = 11;
constexpr uint8_t kLogin = 13;

constexpr int kTimeStampLength = 14;

// Submit body octets.
constexpr uint8_t kStatusReportRequested = 0x3F;
constexpr uint8_t kUserDataHeaderPresent = 0x02;

// Delivery flag octet: the user data begins with a header.
constexpr uint8_t kDeliveryHeaderFlag = 0x02;

// Single-octet read of Data at Offset, used for the class (4) and operation (5) octets.
uint8_t OctetAt(std::span<const uint8_t> Bytes, size_t Offset) {
  return static_cast<uint8_t>(LittleEndianAt(Bytes, Offset, 1));
}

// A hexadecimal digit of either case; anything else counts as 0.
uint8_t HexValue(char Digit) { return static_cast<uint8_t>(std::max(HexDigitValue(Digit), 0)); }

// The destination travels plain (up to 255 characters). The originator travels typed: its length
// octet also counts the TON and NPI digits, so at most 253 characters.
bool SubmitAddressesFit(const std::string& Destination, const std::string& Originator, uint8_t OrigTON,
                        uint8_t OrigNPI) {
  return Destination.size() <= bcTellvaneSEMA::kMaxPlainAddress &&
         bcTellvaneSEMA::TypedAddressFits(Originator, OrigTON, OrigNPI);
}

// Both go into one length octet each.
bool UserDataFits(size_t Octets, int32_t UDLength) {
  return Octets <= bcTellvaneSEMA::kMaxUserData && static_cast<size_t>(UDLength) <= bcTellvaneSEMA::kMaxUserData;
}

}  // namespace

// ---------------------------------------------------------------------------
// Unit routines

namespace bcTellvaneSEMA {

// Reads the text as year-first two-digit pairs.
TDateTime TimeStrToDateTime(const std::string& Text) { return DateTimeFromPairs(Text, TDateOrder::YearFirst); }

std::vector<uint8_t> SubmitUserData(const std::u16string& SMText, TbcEncodingType Encoding,
                                    const std::string& UserDataHeader, int32_t& UDLength) {
  // Header and body go straight into the one vector; 7-bit text passes
  // through its 8-bit form only, on its way to being packed.
  std::vector<uint8_t> userData;
  userData.reserve(UserDataHeader.size() / 2 + 2 * SMText.size() + 1);  // the most any encoding takes
  AppendHexStrAsBin(UserDataHeader, userData);
  // For 8-bit and UCS2 data the length is counted in octets, header octets included, so it equals
  // the vector size.
  if (Encoding == et8BitHexadecimal || Encoding == etUCS2Text) {
    AppendBodyOctets(SMText, Encoding, userData);
    UDLength = static_cast<int32_t>(userData.size());
  } else {
    // For 7-bit text the returned length is in septets, header included, so it exceeds the octet
    // count. For example, 160 characters without a header give UDLength 160 and 140 octets.
    UDLength = AppendSeptetsAfterHeader(WideToAnsi(SMText), 0, userData);
  }
  return userData;
}

// TON + 8 must stay one hexadecimal digit (8..F), hence TON 0..7; NPI takes the whole digit,
// 0..15.
bool TypedAddressFits(const std::string& Address, uint8_t TON, uint8_t NPI) {
  return Address.size() <= kMaxTypedAddress && TON <= kMaxTON && NPI <= kMaxNPI;
}

bool LoginFits(const std::string& LoginName, const std::string& Password) {
  // The login body is one length octet, the name and the password, all within the 16-bit body
  // length.
  return LoginName.size() <= kMaxLoginName && 1 + LoginName.size() + Password.size() <= kMaxBody;
}

bool SubmitFits(const std::string& Destination, const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                const std::u16string& SMText, TbcEncodingType Encoding, const std::string& UserDataHeader) {
  if (!SubmitAddressesFit(Destination, Originator, OrigTON, OrigNPI)) return false;
  int32_t length = 0;
  // The user data is composed only to measure it; the vector is discarded.
  const size_t octets = SubmitUserData(SMText, Encoding, UserDataHeader, length).size();
  return UserDataFits(octets, length);
}

}  // namespace bcTellvaneSEMA

// ---------------------------------------------------------------------------
// Framing and classification

int TbcSMSCMessageSEMA::MessageSizeOf(std::span<const uint8_t> Header) const {
  // Example: octets 8 and 9 holding 0x05 and 0x01 give 10 + 0x0105 = 271 octets for the whole
  // frame.
  return kHeaderSize + static_cast<int>(LittleEndianAt(Header, 8, 2));
}

TReceiveMessageClass TbcSMSCMessageSEMA::GetMessageClass() const {
  // Only class octet 1 is a response; any other value is treated as a request from the centre.
  return OctetAt(Data, 4) == kResponse ? mtResponse : mtMessage;
}

TReceiveMessageType TbcSMSCMessageSEMA::GetMessageType() const {
  // The same operation number maps differently by class: a delivery (9) arriving as a response is
  // mtUnknown.
  const uint8_t operation = OctetAt(Data, 5);
  if (GetMessageClass() == mtResponse) {
    switch (operation) {
      case kSubmit:
        return mtSubmitRsp;
      case kRequestDelivery:
        return mtRequestDeliveryRsp;
      case kLogin:
        return mtLoginRsp;
      default:
        return mtUnknown;
    }
  }
  switch (operation) {
    case kDelivery:
      return mtDeliver;
    case kStatusReport:
      return mtStatusReport;
    default:
      return mtUnknown;
  }
}

// ---------------------------------------------------------------------------
// Numbering and matching

uint32_t TbcSMSCMessageSEMA::GetReference() {
  // Hands out the current value, then advances. The wrap goes to 1, not 0, since RequestId and
  // Answers use 0 to mean "no request".
  const uint32_t reference = ReferenceCounter;
  ReferenceCounter = reference == UINT32_MAX ? 1 : reference + 1;
  return reference;
}

uint32_t TbcSMSCMessageSEMA::RequestId() const {
  // Responses and frames shorter than the header give 0, which Answers never accepts.
  return Data.size() >= kHeaderSize && GetMessageClass() == mtMessage ? LittleEndianAt(Data, 0, 4) : 0;
}

bool TbcSMSCMessageSEMA::Answers(uint32_t RequestId) const {
  return RequestId != 0 && Data.size() >= kHeaderSize && GetMessageClass() == mtResponse &&
         LittleEndianAt(Data, 0, 4) == RequestId;
}

// ---------------------------------------------------------------------------
// Frames built

void TbcSMSCMessageSEMA::StartFrame(uint32_t Reference, uint8_t Class, uint8_t Operation) {
  // Clearing first lets one buffer be reused for successive frames.
  Data.clear();
  AddLongWord(Reference);
  AddByte(Class);
  AddByte(Operation);
  AddWord(0);
  AddWord(0);  // body length, once the body is complete
}

void TbcSMSCMessageSEMA::FinishFrame() {
  // Must follow a StartFrame. Only the low 16 bits of the body size are written, little-endian.
  const size_t body = Data.size() - kHeaderSize;
  Data[8] = static_cast<uint8_t>(body);
  Data[9] = static_cast<uint8_t>(body >> 8);
}

void TbcSMSCMessageSEMA::AddPlainAddress(const std::string& Address) {
  // The length octet keeps only the low 8 bits; callers check the size beforehand.
  AddByte(static_cast<uint8_t>(Address.size()));
  AddString(Address);
}

void TbcSMSCMessageSEMA::AddTypedAddress(const std::string& Address, uint8_t TON, uint8_t NPI) {
  // Example: "123" with TON 1 and NPI 1 gives length octet 5, then '9', '1', "123".
  AddByte(static_cast<uint8_t>(2 + Address.size()));
  AddChar(HexDigit(static_cast<uint8_t>(TON + 8)));
  AddChar(HexDigit(NPI));
  AddString(Address);
}

void TbcSMSCMessageSEMA::EncodeLoginMsg(const std::string& LoginName, const std::string& Password) {
  StartFrame(GetReference(), kRequest, kLogin);
  AddPlainAddress(LoginName);  // the same form: length octet, characters
  // No length octet: the password runs to the end of the body, so the body length in the header
  // delimits it.
  AddString(Password);
  FinishFrame();
}

void TbcSMSCMessageSEMA::EncodeSubmitMsg(const std::string& Destination, const std::string& Originator, uint8_t OrigTON,
                                         uint8_t OrigNPI, const std::u16string& SMText, TbcEncodingType Encoding,
                                         const std::string& UserDataHeader, TbcSubmitOptionSet Options) {
  int32_t userDataLength = 0;
  const std::vector<uint8_t> userData =
      bcTellvaneSEMA::SubmitUserData(SMText, Encoding, UserDataHeader, userDataLength);
  // Whether a header is present is taken from the header text being non-empty.
  EncodeSubmitMsg(Destination, Originator, OrigTON, OrigNPI, Encoding, !UserDataHeader.empty(), userData,
                  userDataLength, Options);
}

void TbcSMSCMessageSEMA::EncodeSubmitMsg(const std::string& Destination, const std::string& Originator, uint8_t OrigTON,
                                         uint8_t OrigNPI, TbcEncodingType Encoding, bool HasUserDataHeader,
                                         std::span<const uint8_t> UserData, int32_t UDLength,
                                         TbcSubmitOptionSet Options) {
  StartFrame(GetReference(), kRequest, kSubmit);
  AddPlainAddress(Destination);
  AddByte(0x02);
  AddLongWord(0);
  AddByte(0x01);
  AddTypedAddress(Originator, OrigTON, OrigNPI);
  AddByte(0x00);
  // The data coding octet is derived from the encoding together with the options.
  AddByte(DataCodingByte(Encoding, Options));
  AddByte(Options.Contains(soRequestStatusReport) ? kStatusReportRequested : 0x00);
  AddByte(0x00);
  AddByte(HasUserDataHeader ? kUserDataHeaderPresent : 0x00);
  // Both lengths are needed, because for 7-bit text the septet count differs from the octet count
  // that follows.
  AddByte(static_cast<uint8_t>(UDLength));
  AddByte(static_cast<uint8_t>(UserData.size()));
  Data.insert(Data.end(), UserData.begin(), UserData.end());
  AddWord(0);
  FinishFrame();
}

void TbcSMSCMessageSEMA::EncodeRequestDeliveryMsg(const std::string& Address, uint8_t TON, uint8_t NPI) {
  StartFrame(GetReference(), kRequest, kRequestDelivery);
  AddTypedAddress(Address, TON, NPI);
  AddByte(0x01);
  AddByte(0x00);
  FinishFrame();
}

void TbcSMSCMessageSEMA::EncodeResponseMsg(const TbcSMSCMessage& Msg) {
  // The response copies the centre's reference and operation so that the centre can match it to
  // its request.
  StartFrame(LittleEndianAt(Msg.Data, 0, 4), kResponse, OctetAt(Msg.Data, 5));
  AddByte(0x00);
  FinishFrame();
}

// ---------------------------------------------------------------------------
// Frames read

bool TbcSMSCMessageSEMA::Short(int Pos, int Count) const {
  // A negative Pos always counts as short. The sum is taken in size_t, so a large Pos cannot
  // overflow int.
  return Pos < 0 || static_cast<size_t>(Pos) + static_cast<size_t>(Count) > Data.size();
}

std::string_view TbcSMSCMessageSEMA::GetPlainAddress(int& Pos) const {
  // GetByte moves Pos past the length octet; the view may be shorter than the length when the
  // frame ends early.
  const uint8_t length = GetByte(Pos);
  return GetStringView(Pos, length);
}

std::string_view TbcSMSCMessageSEMA::GetTypedAddress(int& Pos, uint8_t& TON, uint8_t& NPI) const {
  const std::string_view field = GetPlainAddress(Pos);
  if (field.size() < 2) {  // a length below 2, or cut by the end of the frame
    TON = 0;
    NPI = 0;
    return {};
  }
  // The first digit carries TON + 8, so '9' reads as TON 1.
  TON = static_cast<uint8_t>(HexValue(field[0]) - 8);
  NPI = HexValue(field[1]);
  // The view points into Data and stays valid only while Data is unchanged.
  return field.substr(2);
}

void TbcSMSCMessageSEMA::GetMessageID(int& Pos, std::string& MessageID) const {
  // Completeness is checked before the read, since the read still moves Pos past the four octets.
  const bool complete = !Short(Pos, 4);
  const uint32_t reference = GetLongWord(Pos);
  MessageID.clear();
  if (!complete) return;
  // 4294967295 has ten digits, so the buffer always suffices.
  char digits[10];  // the most a 32-bit number takes
  const auto end = std::to_chars(digits, digits + sizeof digits, reference).ptr;
  MessageID.assign(digits, end);
}

TDateTime TbcSMSCMessageSEMA::GetTimeStamp(int& Pos) const {
  // Pos moves past all 14 characters even when the frame is short, so later fields read as missing
  // too.
  const bool complete = !Short(Pos, kTimeStampLength);
  const std::string_view text = GetStringView(Pos, kTimeStampLength);
  return complete ? DateTimeFromPairs(text, TDateOrder::YearFirst) : 0;
}

// A response without its result octet is no success: it reads as the
// centre's negative answer (-3).
int32_t TbcSMSCMessageSEMA::GetResult() const {
  // Any present octet is returned as 0..255, so only an empty body yields the negative value.
  if (Data.size() <= static_cast<size_t>(kHeaderSize)) return rcNegativeAck;
  return Data[kHeaderSize];
}

void TbcSMSCMessageSEMA::DecodeRequestDeliveryRspMsg() { ResultCode = GetResult(); }

void TbcSMSCMessageSEMA::DecodeLoginRspMsg() {
  // Unlike the other responses, a login answer without a body counts as success.
  ResultCode = Data.size() > static_cast<size_t>(kHeaderSize) ? GetResult() : rcSuccess;
}

void TbcSMSCMessageSEMA::DecodeSubmitRspMsg() {
  // The identifier and time stamp follow the result octet.
  int pos = kHeaderSize + 1;
  ResultCode = GetResult();
  // On a refusal the fields are cleared, so values from an earlier response do not carry over.
  if (ResultCode != 0) {
    MessageID.clear();
    TimeStamp = 0;
    return;
  }
  GetMessageID(pos, MessageID);
  TimeStamp = GetTimeStamp(pos);
}

void TbcSMSCMessageSEMA::DecodeReceiveMsg(std::string& Destination, uint8_t& DestTON, uint8_t& DestNPI,
                                          std::string& Originator, uint8_t& OrigTON, uint8_t& OrigNPI,
                                          std::u16string& SMText, TbcEncodingType& Encoding,
                                          std::string& UserDataHeader, TDateTime& TimeStamp) const {
  // Read in place: the only buffers written are the caller's strings.
  int pos = kHeaderSize;
  // The layout is: typed destination, 4 skipped octets, typed originator, data coding, 1 skipped,
  // flags, user data length, octet count, user data.
  Destination.assign(GetTypedAddress(pos, DestTON, DestNPI));
  pos += 4;  // not interpreted
  Originator.assign(GetTypedAddress(pos, OrigTON, OrigNPI));
  const uint8_t dataCoding = GetByte(pos);
  pos += 1;  // not interpreted
  const uint8_t flags = GetByte(pos);
  const uint8_t userDataLength = GetByte(pos);
  const uint8_t octets = GetByte(pos);
  const std::span<const uint8_t> userData = GetBytes(pos, octets);

  Encoding = EncodingOfAlphabet(dataCoding).value_or(et7BitText);  // a reserved alphabet reads as 7-bit

  // The header flag and the user data length decide where the header ends; the returned span is
  // the header part, and SMText receives the body.
  const std::span<const uint8_t> header =
      SplitUserDataToText(userData, Encoding, (flags & kDeliveryHeaderFlag) != 0, userDataLength, SMText);
  UserDataHeader.clear();
  // The header is handed on as hexadecimal text, including its length octet.
  AppendHexStr(header.data(), header.size(), UserDataHeader);
  TimeStamp = 0;
}

void TbcSMSCMessageSEMA::DecodeStatusReportMsg(std::string& MessageID, TDateTime& MessageTimeStamp,
                                               std::string& Destination, std::string& Originator, uint8_t& OrigTON,
                                               uint8_t& OrigNPI, uint8_t& SMStatus, int32_t& FailureReason,
                                               TDateTime& TimeStamp) const {
  int pos = kHeaderSize;
  // The layout is: plain destination, 5 skipped octets, identifier, message time stamp, status,
  // time stamp, an optional failure octet, typed originator.
  Destination.assign(GetPlainAddress(pos));
  pos += 5;  // not interpreted
  GetMessageID(pos, MessageID);
  MessageTimeStamp = GetTimeStamp(pos);
  SMStatus = GetByte(pos);
  TimeStamp = GetTimeStamp(pos);
  // Only statuses 1 and 6 carry a failure octet; any other status keeps -1.
  FailureReason = -1;
  if (SMStatus == 1 || SMStatus == 6) {
    if (!Short(pos, 1)) FailureReason = Data[static_cast<size_t>(pos)];
    // Pos moves on even when the octet is missing, so the originator then reads as empty.
    pos += 1;
  }
  Originator.assign(GetTypedAddress(pos, OrigTON, OrigNPI));
}

// ---------------------------------------------------------------------------
// TbcTellvaneSEMA

using namespace bcTellvaneSEMA;

TbcTellvaneSEMA::TbcTellvaneSEMA(TComponent* AOwner)
    : TbcTellvane(AOwner, MessageClassOf<TbcSMSCMessageSEMA>(), "sema") {}

std::string TbcTellvaneSEMA::Address() const {
  std::lock_guard lock(FAddressLock);
  return FAddress;
}

uint8_t TbcTellvaneSEMA::AddressTON() const {
  std::lock_guard lock(FAddressLock);
  return FAddressTON;
}

uint8_t TbcTellvaneSEMA::AddressNPI() const {
  std::lock_guard lock(FAddressLock);
  return FAddressNPI;
}

int32_t TbcTellvaneSEMA::InitializeSession(const std::string& Address, uint8_t TON, uint8_t NPI) {
  // The check runs before anything is stored, so a refused address leaves the previous one in
  // place.
  if (!TypedAddressFits(Address, TON, NPI)) return rcArgumentRefused;
  {
    // The address is stored before the session starts, so the first request delivery sent through
    // Alive uses it.
    std::lock_guard lock(FAddressLock);
    FAddress = Address;
    FAddressTON = TON;
    FAddressNPI = NPI;
  }
  // A request delivery opens the session.
  return StartSession([this] { return Alive(); });
}

int32_t TbcTellvaneSEMA::Login(const std::string& LoginName, const std::string& Password) {
  // Returns rcNotAllowed before any check when ForeignCaller reports the call.
  if (ForeignCaller("Login")) return rcNotAllowed;
  if (!LoginFits(LoginName, Password)) return rcArgumentRefused;
  // The core sends the encoded frame and waits for a response of type mtLoginRsp that answers its
  // reference.
  return Request<TbcSMSCMessageSEMA>(mtLoginRsp,
                                     [&](TbcSMSCMessageSEMA& Out) { Out.EncodeLoginMsg(LoginName, Password); });
}

int32_t TbcTellvaneSEMA::SubmitMessage(const std::string& Destination, const std::string& Originator, uint8_t OrigTON,
                                       uint8_t OrigNPI, const std::u16string& SMText, TbcEncodingType Encoding,
                                       const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                                       std::string& MessageID, TDateTime& TimeStamp) {
  if (ForeignCaller("SubmitMessage")) return rcNotAllowed;
  // The user data is composed once: the check and the frame take the same value.
  const bool addressesFit = SubmitAddressesFit(Destination, Originator, OrigTON, OrigNPI);
  // When the addresses do not fit, nothing is composed and the result stays rcArgumentRefused.
  int32_t userDataLength = 0;
  const std::vector<uint8_t> userData =
      addressesFit ? SubmitUserData(SMText, Encoding, UserDataHeader, userDataLength) : std::vector<uint8_t>();
  int32_t result = rcArgumentRefused;
  if (addressesFit && UserDataFits(userData.size(), userDataLength)) {
    // The third callable runs on the decoded submit response and records its identifier and time
    // stamp in the component.
    result = Request<TbcSMSCMessageSEMA>(
        mtSubmitRsp,
        [&](TbcSMSCMessageSEMA& Out) {
          Out.EncodeSubmitMsg(Destination, Originator, OrigTON, OrigNPI, Encoding, !UserDataHeader.empty(), userData,
                              userDataLength, Options);
        },
        [&](const TbcSMSCMessageSEMA& Response) {
          FLastMessageID = AnsiToWide(Response.MessageID);
          FLastTimeStamp = Response.TimeStamp;
        });
  }
  // Reached on every outcome, refusal included, so the caller gets whatever the last decoded
  // response left.
  MessageID = WideToAnsi(FLastMessageID);
  TimeStamp = FLastTimeStamp;
  return result;
}

int32_t TbcTellvaneSEMA::RequestDelivery() {
  if (ForeignCaller("RequestDelivery")) return rcNotAllowed;
  // The address is copied under the lock so that encoding and waiting happen without holding it.
  std::string address;
  uint8_t ton = 0, npi = 0;
  {
    std::lock_guard lock(FAddressLock);
    address = FAddress;
    ton = FAddressTON;
    npi = FAddressNPI;
  }
  return Request<TbcSMSCMessageSEMA>(mtRequestDeliveryRsp,
                                     [&](TbcSMSCMessageSEMA& Out) { Out.EncodeRequestDeliveryMsg(address, ton, npi); });
}

// Each keep-alive is a full request delivery for the stored address and waits for its answer.
int32_t TbcTellvaneSEMA::Alive() { return RequestDelivery(); }

bool TbcTellvaneSEMA::MessageReceived(TbcSMSCMessage& Msg) {
  return DecodeAndFire(Msg, &TbcSMSCMessageSEMA::DecodeReceiveMsg, OnMessageReceived);
}

bool TbcTellvaneSEMA::StatusReportReceived(TbcSMSCMessage& Msg) {
  return DecodeAndFire(Msg, &TbcSMSCMessageSEMA::DecodeStatusReportMsg, OnStatusReportReceived);
}
