// The SEMA driver: the frame codec TbcSMSCMessageSEMA and the connection
// component TbcTellvaneSEMA (the client side).
//
// A frame is a 10-octet header (reference, 32-bit little-endian; class, 0
// request and 1 response; operation; two zero octets; body length, 16-bit
// little-endian) and a binary body. The driver sends login (13), submit (0),
// request delivery (11) and the response to the centre's deliveries (9) and
// status reports (4); it reads those two requests and the responses to submit,
// request delivery and login. The references of its requests count per
// session from 1 (after 0xFFFFFFFF again from 1); a response answers the
// waiting request of its operation whose reference it carries, and one that
// answers none is dropped. Its responses carry the centre's reference.
//
// Addresses travel in two forms: plain (a length octet, the characters) and
// typed (a length octet, the TON + 8 and the NPI each as one upper-case
// hexadecimal digit, the characters). Time stamps are 14 characters
// YYMMDDhhmmss plus two that are not read.
#pragma once

#include "bcExport.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bcDateTime.h"
#include "bcTellvane.h"
#include "buSMSCExtractSM.h"

// Routines and event types of this unit. Other drivers declare their own
// under the same names, hence the namespace.
namespace bcTellvaneSEMA {

// A short message delivered by the centre. SMText is hexadecimal text for
// 8-bit data; UserDataHeader is the header as hexadecimal text with its
// length octet, or empty; TimeStamp is always 0 (a delivery carries none).
using TMessageReceivedEvent =
    std::function<void(TObject* Sender, const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
                       const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI, const std::u16string& SMText,
                       TbcEncodingType Encoding, const std::string& UserDataHeader, TDateTime TimeStamp)>;

// A status report for an earlier submission: MessageID is the identifier the
// submission returned (decimal); FailureReason is the failure octet for the
// statuses 1 and 6, else -1.
using TStatusReportReceivedEvent =
    std::function<void(TObject* Sender, const std::string& MessageID, TDateTime MessageTimeStamp,
                       const std::string& Destination, const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                       uint8_t SMStatus, int32_t FailureReason, TDateTime TimeStamp)>;

// The local date-time of a time stamp text YYMMDDhhmmss.. (year 2000 + YY);
// a pair that is no two-digit number reads as 0, and a text that gives no
// valid date and time reads as 0.
TLVN_API TDateTime TimeStrToDateTime(const std::string& Text);

// The user data of a submission: the header octets (hexadecimal text), then
// the body: 7-bit text packed in septets behind the header's fill bits,
// 8-bit data from hexadecimal text, UCS2 big-endian. UDLength receives the
// user data length (septets, the header's included, for 7-bit text; octets
// otherwise).
TLVN_API std::vector<uint8_t> SubmitUserData(const std::u16string& SMText, TbcEncodingType Encoding,
                                             const std::string& UserDataHeader, int32_t& UDLength);

// What the frame can carry: one length octet per address, login name and
// user data; one hexadecimal digit for TON + 8 and for NPI; a 16-bit body.
constexpr size_t kMaxPlainAddress = 255;
constexpr size_t kMaxTypedAddress = 253;
constexpr size_t kMaxLoginName = 255;
constexpr size_t kMaxUserData = 255;  // octets, and the user data length too
constexpr uint8_t kMaxTON = 7;
constexpr uint8_t kMaxNPI = 15;
constexpr size_t kMaxBody = 65535;

// Argument checks of the operations (true when the frame can carry it).
TLVN_API bool TypedAddressFits(const std::string& Address, uint8_t TON, uint8_t NPI);
TLVN_API bool LoginFits(const std::string& LoginName, const std::string& Password);
TLVN_API bool SubmitFits(const std::string& Destination, const std::string& Originator, uint8_t OrigTON,
                         uint8_t OrigNPI, const std::u16string& SMText, TbcEncodingType Encoding,
                         const std::string& UserDataHeader);

}  // namespace bcTellvaneSEMA

// The message buffer of the SEMA driver: Data holds one frame exactly as on
// the wire. Reads never pass the end of Data and decoders never throw: a
// field that a short frame lacks reads as empty or zero (a time stamp, a
// message identifier), or -1 (a failure reason).
class TLVN_API TbcSMSCMessageSEMA : public TbcSMSCMessage {
 public:
  // From the last submit response decoded into this buffer: the identifier
  // (decimal) and time stamp of a positive one; empty and 0 after a negative.
  std::string MessageID;
  TDateTime TimeStamp = 0;
  // The reference of the next request built in this buffer: 1 at first and
  // after Reset, then up to 0xFFFFFFFF and round again to 1.
  uint32_t ReferenceCounter = 1;

  // The counter's value, which then advances.
  uint32_t GetReference();

  // Framing: 10 plus the body length; at most 10 + 65535.
  int GetHeaderSize() const override { return 10; }
  int MessageSizeOf(std::span<const uint8_t> Header) const override;
  int GetMaxMessageSize() const override { return 10 + 65535; }

  // Class octet 1 is a response, any other a request. Requests: 9 delivery,
  // 4 status report. Responses: 0 submit, 11 request delivery, 13 login.
  // Everything else is mtUnknown.
  TReceiveMessageClass GetMessageClass() const override;
  TReceiveMessageType GetMessageType() const override;
  void Reset() override { ReferenceCounter = 1; }

  // Matching: a request is identified by its reference, and only a response
  // carrying it answers it (the core matches the operation by the response's
  // type).
  uint32_t RequestId() const override;
  bool Answers(uint32_t RequestId) const override;

  // The positive response (body 0x00) to the received frame Msg, with its
  // reference and operation.
  void EncodeResponseMsg(const TbcSMSCMessage& Msg) override;

  // ResultCode := the first body octet (0 success; -3 when the body is
  // empty).
  void DecodeRequestDeliveryRspMsg() override;
  // ResultCode := the first body octet, so a refusal returns its error code;
  // an answer without a body is taken as success (0).
  void DecodeLoginRspMsg() override;
  // ResultCode as above; when 0, MessageID and TimeStamp from the rest of
  // the body, else empty and 0.
  void DecodeSubmitRspMsg() override;

  // Requests to the centre. Values are written unchanged (the low 8 bits of
  // each length): the component checks them first.
  using TbcSMSCMessage::EncodeLoginMsg;
  using TbcSMSCMessage::EncodeRequestDeliveryMsg;
  using TbcSMSCMessage::EncodeSubmitMsg;
  // Login (13): the name with its length octet, then the password up to the
  // end of the frame.
  void EncodeLoginMsg(const std::string& LoginName, const std::string& Password);
  // Submit (0). Only soRequestStatusReport and the data coding options have
  // an effect: the frame has no time fields.
  void EncodeSubmitMsg(const std::string& Destination, const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                       const std::u16string& SMText, TbcEncodingType Encoding, const std::string& UserDataHeader,
                       TbcSubmitOptionSet Options);
  // Request delivery (11) for an address.
  void EncodeRequestDeliveryMsg(const std::string& Address, uint8_t TON, uint8_t NPI);

  // Requests from the centre.
  using TbcSMSCMessage::DecodeReceiveMsg;
  using TbcSMSCMessage::DecodeStatusReportMsg;
  // Delivery (9). TimeStamp is always 0.
  void DecodeReceiveMsg(std::string& Destination, uint8_t& DestTON, uint8_t& DestNPI, std::string& Originator,
                        uint8_t& OrigTON, uint8_t& OrigNPI, std::u16string& SMText, TbcEncodingType& Encoding,
                        std::string& UserDataHeader, TDateTime& TimeStamp) const;
  // Status report (4).
  void DecodeStatusReportMsg(std::string& MessageID, TDateTime& MessageTimeStamp, std::string& Destination,
                             std::string& Originator, uint8_t& OrigTON, uint8_t& OrigNPI, uint8_t& SMStatus,
                             int32_t& FailureReason, TDateTime& TimeStamp) const;

 private:
  friend class TbcTellvaneSEMA;  // submits user data it has already composed and checked

  int32_t GetResult() const;
  void StartFrame(uint32_t Reference, uint8_t Class, uint8_t Operation);
  void FinishFrame();
  void AddPlainAddress(const std::string& Address);
  void AddTypedAddress(const std::string& Address, uint8_t TON, uint8_t NPI);
  // Addresses as views of Data.
  std::string_view GetPlainAddress(int& Pos) const;
  std::string_view GetTypedAddress(int& Pos, uint8_t& TON, uint8_t& NPI) const;
  // A message identifier: four octets, little-endian, as decimal; empty when
  // the frame ends before them.
  void GetMessageID(int& Pos, std::string& MessageID) const;
  // A time stamp text of 14 characters; 0 when the frame ends before them.
  TDateTime GetTimeStamp(int& Pos) const;
  // Fewer than Count octets remain at Pos.
  bool Short(int Pos, int Count) const;
  // Submit (0) with the user data already composed (SubmitUserData).
  void EncodeSubmitMsg(const std::string& Destination, const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                       TbcEncodingType Encoding, bool HasUserDataHeader, std::span<const uint8_t> UserData,
                       int32_t UDLength, TbcSubmitOptionSet Options);
};

// The SEMA connection component.
//
// Calling order: Connect (or ConnectEx), InitializeSession (a request
// delivery for the session's address; logged in when the centre answers it
// with 0), any number of SubmitMessage, Disconnect. The same request delivery
// is the keep-alive. Events fire on the owner's thread while it pumps its
// message queue; a delivery or status report is answered only when its event
// has a handler.
class TLVN_API TbcTellvaneSEMA : public TbcTellvane {
 public:
  using TMessageReceivedEvent = bcTellvaneSEMA::TMessageReceivedEvent;
  using TStatusReportReceivedEvent = bcTellvaneSEMA::TStatusReportReceivedEvent;

  explicit TbcTellvaneSEMA(TComponent* AOwner = nullptr);
  ~TbcTellvaneSEMA() override { Shutdown(); }

  // The address given to the last InitializeSession that took it; every
  // request delivery is for it.
  std::string Address() const;
  uint8_t AddressTON() const;
  uint8_t AddressNPI() const;
  // What the last SubmitMessage handed back.
  const std::u16string& LastMessageID() const { return FLastMessageID; }
  TDateTime LastTimeStamp() const { return FLastTimeStamp; }

  TMessageReceivedEvent OnMessageReceived;
  TStatusReportReceivedEvent OnStatusReportReceived;

  // The parameterless forms of the core stay reachable: InitializeSession()
  // only starts the session; Login() and SubmitMessage() are not usable with
  // this protocol (they raise EAbstractError).
  using TbcTellvane::InitializeSession;
  using TbcTellvane::Login;
  using TbcTellvane::SubmitMessage;

  // Every operation below first checks its arguments against what the frame
  // can carry (bcTellvaneSEMA::...Fits): rcArgumentRefused, and nothing is
  // stored, encoded or sent.

  // Stores the address in any state, then starts the session (from
  // rsConnected) and sends a request delivery; rsLoggedIn when it is answered
  // with 0. Called again in rsInitialized it starts no threads and sends a new
  // request delivery. rcNotAllowed in rsNotConnected and rsLoggedIn.
  int32_t InitializeSession(const std::string& Address, uint8_t TON, uint8_t NPI);
  // Login (13) in any state, changing none: the first octet of the centre's
  // answer (0 accepted, else its error code; 0 for an answer without a
  // body), -1 without answer.
  int32_t Login(const std::string& LoginName, const std::string& Password);
  // Submit (0), needing rsLoggedIn: 0 or the centre's result octet. MessageID
  // and TimeStamp receive those of the last submit response decoded (empty
  // and 0 after a negative one), whatever the result.
  int32_t SubmitMessage(const std::string& Destination, const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI,
                        const std::u16string& SMText, TbcEncodingType Encoding, const std::string& UserDataHeader,
                        TbcSubmitOptionSet Options, std::string& MessageID, TDateTime& TimeStamp);

  // Request delivery for the stored address in any state: 0 or the centre's
  // result octet, -1 without answer.
  int32_t RequestDelivery() override;
  // The keep-alive: RequestDelivery.
  int32_t Alive() override;
  // Hand-over of deliveries and status reports (owner's thread).
  bool MessageReceived(TbcSMSCMessage& Msg) override;
  bool StatusReportReceived(TbcSMSCMessage& Msg) override;

 private:
  mutable std::mutex FAddressLock;  // the keep-alive thread reads the address
  std::string FAddress;
  uint8_t FAddressTON = 0;
  uint8_t FAddressNPI = 0;
  std::u16string FLastMessageID;
  TDateTime FLastTimeStamp = 0;
};
