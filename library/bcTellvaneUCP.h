// The UCP/EMI driver: the frame codec TbcSMSCMessageUCP and the connection
// component TbcTellvaneUCP.
//
// A UCP/EMI frame is 8-bit text: STX, "TRN/LEN/O|R/OT/", the operation's
// fields each followed by "/", a two-digit hexadecimal checksum and ETX. LEN
// counts the characters between STX and ETX; the checksum is the low byte of
// the sum of the bytes from TRN through the last field's "/". Field values are
// written without escaping, so the component refuses arguments that would
// carry a "/" or a control byte into a field, or make a frame longer than
// the five digits of LEN can count (result code rcArgumentRefused).
//
// The driver sends operation 60 (open session, optional), 51 (submit), 31 or
// 01 (keep-alive) and the positive results to the centre's 01, 52 (delivery)
// and 53 (delivery notification). The transaction references (TRN) of its
// operations count per session: 01 for the first, then 02 ... 99, 00, 01 ...;
// a result answers the waiting operation whose TRN and OT it carries, and
// one that answers none is dropped. Its results to the centre's operations
// carry the centre's TRN.
#pragma once

#include "bcExport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "bcDateTime.h"
#include "bcTellvane.h"
#include "buSMSCExtractSM.h"

// Which operation the keep-alive thread sends on an idle link.
enum TbcKeepAliveOperationUCP : uint8_t {
  uoSMTAlert,         // operation 31, alert
  uoFantomCallInput,  // operation 01, call input with the text "Keep-Alive"
};

// Routines and event types of this unit. Other drivers declare their own
// under the same names, hence the namespace.
namespace bcTellvaneUCP {

// A delivered short message (operation 52 or 01). SMText is hexadecimal text
// for 8-bit data; UserDataHeader holds the octets of the user data header
// entry, one character an octet (empty without one); TimeStamp is the
// centre's time stamp for operation 52 and the local time of decoding for 01.
using TMessageReceivedEvent = std::function<void(
    TObject* Sender, const std::string& Destination, const std::string& Originator, const std::u16string& SMText,
    TbcEncodingType Encoding, const std::string& UserDataHeader, TDateTime TimeStamp)>;

// A delivery notification (operation 53) for an earlier submission:
// Destination and Originator are those of the notified message,
// MessageTimeStamp its time stamp, SMStatus the delivery status (255 when
// absent), FailureReason the reason code (-1 when absent) and TimeStamp the
// time of the status.
using TStatusReportReceivedEvent =
    std::function<void(TObject* Sender, TDateTime MessageTimeStamp, const std::string& Destination,
                       const std::string& Originator, uint8_t SMStatus, int32_t FailureReason, TDateTime TimeStamp)>;

// Reads a UCP time stamp DDMMYYhhmmss (year 2000 + YY); a pair that is
// missing, cut short or no decimal number counts as 0. A text that gives no
// valid date and time reads as 0.
TLVN_API TDateTime TimeStrToDateTime(const std::string& Text);

// The OAdC text of an alphanumeric originator: the number of semi-octets of
// the packed GSM 7-bit text as two hexadecimal digits, then the packed
// octets in hexadecimal ("ALPHA" gives "0A4126141904").
TLVN_API std::string EncodeAlphaNumericOriginator(const std::string& Originator);
// Whether an alphanumeric originator packs into at most 127 octets, the most
// that its two length digits can count.
TLVN_API bool FitsAlphaNumericOriginator(const std::string& Originator);

// Argument checks of the component: an address is printable ASCII without
// "/" (empty allowed); a hexadecimal text has an even number of hexadecimal
// digits and nothing else (empty allowed).
TLVN_API bool IsValidAddress(const std::string& Address);
TLVN_API bool IsValidHexText(const std::string& Text);

}  // namespace bcTellvaneUCP

// The message buffer of the UCP/EMI driver: Data holds one frame exactly as it
// travels. Decoders read only within Data and never throw.
class TLVN_API TbcSMSCMessageUCP : public TbcSMSCMessage {
 public:
  // The centre's time stamp of the last positive submit result that carried
  // one; kept across later frames.
  TDateTime TimeStamp = 0;
  // The TRN of the next operation built in this buffer: 01 at first and
  // after Reset, then 02 ... 99, 00, 01 ...
  int32_t TRNCounter = 1;

  // The counter's value, which then advances.
  int32_t GetTRN();

  // Frame writing. AddHeader appends "TRN/00000/OR/OT/" (TRN and OT with at
  // least two digits); UpdateLength writes LEN over the placeholder.
  void AddHeader(int32_t TRN, char OR, int32_t OT);
  void UpdateLength(int32_t LEN);
  // The checksum of the frame built so far: the low byte of the sum of Data
  // from index 1 to the end.
  int32_t Function21() const;
  void AddParam(const std::string& Value);
  void AddStringParam(const std::string& Value) { AddParam(Value); }
  void AddIntegerParam(int32_t Value);

  // Frame reading. GetHeader reads from byte 0 and leaves Pos at 15; a TRN,
  // LEN or OT that is no decimal number reads as -1. GetParam reads up to the
  // next "/" (or the end of Data) and leaves Pos past it.
  void GetHeader(int& Pos, int32_t& TRN, int32_t& LEN, char& OR, int32_t& OT) const;
  void GetParam(int& Pos, std::string& Value) const;

  // Framing: the 10 bytes STX "TRN/LEN/" give the length. A LEN that is no
  // number gives the length 1; the scan then drops that first byte, so the
  // receive side resynchronises byte by byte.
  int GetHeaderSize() const override { return 10; }
  int MessageSizeOf(std::span<const uint8_t> Header) const override;
  TFrameScan ScanFrame(std::span<const uint8_t> Bytes) const override;
  int GetMaxMessageSize() const override { return 99999 + 2; }

  TReceiveMessageClass GetMessageClass() const override;
  TReceiveMessageType GetMessageType() const override;
  void Reset() override { TRNCounter = 1; }

  // Matching: an operation ("O") is identified by its TRN and OT, and only
  // a result ("R") carrying both answers it.
  uint32_t RequestId() const override;
  bool Answers(uint32_t RequestId) const override;

  // The positive result to an operation received from the centre: "A//" for
  // 01, "A///" otherwise, with the operation's TRN and OT.
  void EncodeResponseMsg(const TbcSMSCMessage& Msg) override;

  // Results from the centre: ResultCode 0 for a positive result, the error
  // code of a negative one (rcNegativeAck when it carries none that is a
  // number). A positive submit result also sets TimeStamp from its system
  // message "recipient:DDMMYYhhmmss".
  void DecodeAliveRspMsg() override;
  void DecodeSubmitRspMsg() override;
  void DecodeLoginRspMsg() override;

  // Operations to the centre. Each leaves exactly one frame ("O") with the
  // next TRN.
  using TbcSMSCMessage::EncodeAliveMsg;
  using TbcSMSCMessage::EncodeLoginMsg;
  using TbcSMSCMessage::EncodeSubmitMsg;
  // Operation 60: open session with the password (sent hex-encoded).
  void EncodeLoginMsg(const std::string& Address, uint8_t TON, uint8_t NPI, const std::string& Password);
  // Operation 51.
  void EncodeSubmitMsg(const std::string& Destination, const std::string& Originator, const std::u16string& SMText,
                       TbcEncodingType Encoding, const std::string& UserDataHeader, TbcSubmitOptionSet Options);
  // Operation 31 or 01.
  void EncodeAliveMsg(const std::string& Address, TbcKeepAliveOperationUCP Operation);

  // Operations from the centre.
  using TbcSMSCMessage::DecodeReceiveMsg;
  using TbcSMSCMessage::DecodeStatusReportMsg;
  // Operation 01 or 52.
  void DecodeReceiveMsg(std::string& Destination, std::string& Originator, std::u16string& SMText,
                        TbcEncodingType& Encoding, std::string& UserDataHeader, TDateTime& TimeStamp) const;
  // Operation 53.
  void DecodeStatusReportMsg(TDateTime& MessageTimeStamp, std::string& Destination, std::string& Originator,
                             uint8_t& SMStatus, int32_t& FailureReason, TDateTime& TimeStamp) const;

 private:
  friend class TbcTellvaneUCP;  // submits an originator it has already encoded and checked

  void StartFrame(int32_t TRN, char OR, int32_t OT);
  void FinishFrame();
  // Operation 51 with the originator field as it goes (AlphaNumeric: the
  // encoded form). Returns the message field as written, a view of Data.
  std::string_view EncodeSubmitMsg(const std::string& Destination, std::string_view OriginatorField, bool AlphaNumeric,
                                   std::u16string_view SMText, TbcEncodingType Encoding,
                                   const std::string& UserDataHeader, TbcSubmitOptionSet Options);
  // Writes NB at At, before the separator that ends it, from the message
  // text that ends Data; its length.
  size_t InsertBitCount(size_t At);
  // Reads field 1 and, when negative, the error code into ResultCode; true
  // for a positive result ("A" for a submission, anything but "N" otherwise).
  bool DecodeResult(int& Pos, bool SubmitResult);
};

// The UCP/EMI connection component.
//
// Calling order: Connect (or ConnectEx), InitializeSession, any number of
// SubmitMessage, Disconnect. Events fire on the owner's thread while it pumps
// its message queue; a delivery or notification is acknowledged to the centre
// only when its event has a handler.
class TLVN_API TbcTellvaneUCP : public TbcTellvane {
 public:
  using TMessageReceivedEvent = bcTellvaneUCP::TMessageReceivedEvent;
  using TStatusReportReceivedEvent = bcTellvaneUCP::TStatusReportReceivedEvent;

  explicit TbcTellvaneUCP(TComponent* AOwner = nullptr);
  ~TbcTellvaneUCP() override;

  // Which keep-alive the session sends (default uoSMTAlert); may change at
  // any time and takes effect with the next keep-alive.
  TbcKeepAliveOperationUCP KeepAliveOperation() const { return FKeepAliveOperation.load(); }
  void SetKeepAliveOperation(TbcKeepAliveOperationUCP Value) { FKeepAliveOperation.store(Value); }

  // The address given to the last InitializeSession; every keep-alive uses it.
  std::string Address() const;
  // The time stamp handed back by the last SubmitMessage.
  TDateTime LastTimeStamp() const { return FLastTimeStamp; }

  TMessageReceivedEvent OnMessageReceived;
  TStatusReportReceivedEvent OnStatusReportReceived;

  // The parameterless forms of the core stay reachable: InitializeSession()
  // only starts the session; Login() and SubmitMessage() are not usable with
  // this protocol (they raise EAbstractError).
  using TbcTellvane::InitializeSession;
  using TbcTellvane::Login;
  using TbcTellvane::SubmitMessage;

  // Starts the session (from rsConnected) and, with UseAuthentication, opens
  // it with operation 60; without it the session may submit at once. Called
  // again in rsInitialized (after a failed login) it starts no threads and
  // repeats the login, or, without authentication, returns rcNotAllowed and
  // moves to rsLoggedIn. rcNotAllowed in rsNotConnected and rsLoggedIn;
  // rcArgumentRefused for an invalid Address or one too long for a keep-alive.
  int32_t InitializeSession(const std::string& Address, uint8_t TON, uint8_t NPI, const std::string& Password,
                            bool UseAuthentication);
  // Operation 60 in any state: 0, the centre's error code, -1, -3 for a
  // refusal without a numeric code, or rcArgumentRefused.
  int32_t Login(const std::string& Address, uint8_t TON, uint8_t NPI, const std::string& Password);
  // Operation 51 (needs rsLoggedIn). UserDataHeader is hexadecimal text that
  // starts with the header's length octet; for et8BitHexadecimal SMText is
  // hexadecimal text. TimeStamp receives the centre's time stamp of the last
  // positive submit result that carried one, whatever the result.
  int32_t SubmitMessage(const std::string& Destination, const std::string& Originator, const std::u16string& SMText,
                        TbcEncodingType Encoding, const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                        TDateTime& TimeStamp);

  // The keep-alive (keep-alive thread).
  int32_t Alive() override;
  // Hand-over of deliveries and notifications (owner's thread).
  bool MessageReceived(TbcSMSCMessage& Msg) override;
  bool StatusReportReceived(TbcSMSCMessage& Msg) override;

 protected:
  // Encodes an operation into the output buffer Out with its next TRN and
  // keeps it only when LEN can count it: a refused frame is neither kept (Out
  // is left empty) nor numbered. False when refused.
  static bool PutOperation(TbcSMSCMessageUCP& Out, const std::function<void(TbcSMSCMessageUCP&)>& Encode);

 private:
  std::atomic<TbcKeepAliveOperationUCP> FKeepAliveOperation{uoSMTAlert};
  mutable std::mutex FAddressLock;  // the keep-alive thread reads FAddress
  std::string FAddress;
  TDateTime FLastTimeStamp = 0;
};
