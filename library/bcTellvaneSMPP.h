// The SMPP 3.4 driver: the PDU codec TbcSMSCMessageSMPP and the connection
// component TbcTellvaneSMPP (the client side, an ESME).
//
// A PDU is a 16-octet header (command_length, command_id, command_status,
// sequence_number, each 32-bit big-endian) and a body of mandatory parameters
// (single octets, NUL-terminated C-octet strings, octet strings counted by a
// preceding octet) followed by optional parameters (16-bit tag, 16-bit length,
// value). The driver sends bind_transceiver/_transmitter/_receiver,
// submit_sm, enquire_link and deliver_sm_resp; it reads the responses to
// those requests, generic_nack and deliver_sm (short messages and delivery
// receipts). The centre's other requests are answered at once by the receive
// thread: enquire_link with enquire_link_resp, unbind with unbind_resp (and
// the session then ends as closed), alert_notification not at all, and any
// other request with generic_nack "invalid command id". Responses that no
// request waits for are dropped.
//
// Requests are numbered 1 to 0x7FFFFFFF, starting again at 1 with every
// session; a response whose sequence_number is not that of the request
// waiting for it is dropped. A command_length below 16 or above 64 KiB is no
// PDU: the session ends with the disconnection reason drInvalidFrame.
#pragma once

#include "bcExport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bcDateTime.h"
#include "bcTellvane.h"
#include "buSMSCExtractSM.h"

enum TbcBindModeSMPP : uint8_t {
  bmTransceiver,  // bind_transceiver
  bmTransmitter,  // bind_transmitter
  bmReceiver,     // bind_receiver
};

// The PDU header, each field in the machine's order (big-endian on the wire).
struct TMsgHeaderSMPP {
  uint32_t command_length = 0;
  uint32_t command_id = 0;
  uint32_t command_status = 0;
  uint32_t sequence_number = 0;
};

// Routines and event types of this unit. Other drivers declare their own
// under the same names, hence the namespace.
namespace bcTellvaneSMPP {

// A short message delivered by the centre (deliver_sm that is no receipt).
// SMText is hexadecimal text for 8-bit data; UserDataHeader is the header as
// hexadecimal text with its length octet, or empty.
using TMessageReceivedEvent =
    std::function<void(TObject* Sender, const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
                       const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI, const std::u16string& SMText,
                       TbcEncodingType Encoding, const std::string& UserDataHeader)>;

// A delivery receipt for an earlier submission. Destination is the handset
// the reported message went to and Originator its sender (as in the reported
// message); SMStatus is the SMPP message state (0 when the receipt gave
// none), FailureReason the error or network error code (-1 when none).
using TStatusReportReceivedEvent = std::function<void(
    TObject* Sender, const std::string& MessageID, const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
    const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI, uint8_t SMStatus, int32_t FailureReason)>;

// The absolute time text YYMMDDhhmmsstnnp of a local date-time, with the
// local zone's offset from UTC in force at that date-time (see
// LocalUtcOffsetMinutes for the hour that a change of offset repeats).
TLVN_API std::string DateTimeToAbsoluteTimeStr(TDateTime Value);
// The same with a given offset from UTC in minutes (east positive): nn is the
// offset in whole quarter hours, p is "+" east of UTC and "-" at or west of it.
TLVN_API std::string AbsoluteTimeStr(TDateTime Value, int32_t UtcOffsetMinutes);
// The relative time text 0000DDhhmmss000R of a span in days: at most 31 days
// (a longer span keeps 31 days and its time of day); a negative span counts
// as zero.
TLVN_API std::string DateTimeToRelativeTimeStr(TDateTime Value);

// The short_message octets of a submission: the header octets (hexadecimal
// text), then the body: 7-bit text as octets of the ANSI code page, 8-bit
// data from hexadecimal text, UCS2 big-endian.
TLVN_API std::vector<uint8_t> SubmitUserData(const std::u16string& SMText, TbcEncodingType Encoding,
                                             const std::string& UserDataHeader);
// The same appended to Out, converting the text once; the count appended.
size_t AppendSubmitUserData(std::vector<uint8_t>& Out, std::u16string_view SMText, TbcEncodingType Encoding,
                            std::string_view UserDataHeader);
// The count SubmitUserData gives, without converting the text.
size_t SubmitUserDataSize(std::u16string_view SMText, TbcEncodingType Encoding, std::string_view UserDataHeader);

// Largest values that SMPP 3.4 lets the fields carry.
constexpr size_t kMaxSystemID = 15;
constexpr size_t kMaxPassword = 8;
constexpr size_t kMaxSystemType = 12;
constexpr size_t kMaxAddress = 20;
constexpr size_t kMaxUserData = 254;

// Argument check of a C-octet string field: no NUL inside, at most MaxLength
// characters.
TLVN_API bool FitsCString(const std::string& Value, size_t MaxLength);

}  // namespace bcTellvaneSMPP

// The message buffer of the SMPP driver: Data holds one PDU exactly as on the
// wire. Reads never pass the end of Data and decoders never throw; fields
// that a short PDU lacks read as empty or zero.
class TLVN_API TbcSMSCMessageSMPP : public TbcSMSCMessage {
 public:
  // message_id of the last submit_sm_resp decoded into this buffer.
  std::string MessageID;
  // The sequence_number of the next request built in this buffer: 0 until
  // the first Reset, then 1 to 0x7FFFFFFF and round again to 1.
  uint32_t SequenceCounter = 0;

  static uint16_t ChangeByteOrderWord(uint16_t Value);
  static uint32_t ChangeByteOrderLongWord(uint32_t Value);

  // Big-endian integers.
  void AddWord(uint16_t Value) override;
  void AddLongWord(uint32_t Value) override;
  uint16_t GetWord(int& Pos) const override;
  uint32_t GetLongWord(int& Pos) const override;

  // C-octet strings: the characters, then a 0 octet. GetCString stops at the
  // 0 octet (consumed) or at the end of Data.
  void AddCString(const std::string& Value);
  std::string GetCString(int& Pos) const;

  void AddHeader(const TMsgHeaderSMPP& Header);
  // Reads the header from the start of Data and leaves Pos at 16.
  TMsgHeaderSMPP GetHeader(int& Pos) const;
  // The counter's value, which then advances.
  uint32_t GetSequenceNumber();

  // The next optional parameter of Bytes at Pos: false when fewer than four
  // octets remain. A value cut by the end of Bytes holds what remains; Pos
  // still advances by the declared length.
  static bool GetTLV(const std::vector<uint8_t>& Bytes, int& Pos, int& Tag, std::vector<uint8_t>& Value);

  // Framing: the header gives the length. A command_length below 16 reads as
  // 0 and one above the int range as its largest value, both of which the
  // framing refuses as no frame.
  int GetHeaderSize() const override { return 16; }
  int MessageSizeOf(std::span<const uint8_t> Header) const override;
  TReceiveMessageType GetMessageType() const override;
  void Reset() override { SequenceCounter = 1; }

  // Requests and their matching: a request is identified by its
  // sequence_number, and only the response carrying it answers it; a
  // generic_nack with sequence_number 0 answers every request.
  uint32_t RequestId() const override;
  bool Answers(uint32_t RequestId) const override;

  // enquire_link, with the next sequence number.
  void EncodeAliveMsg() override;
  // deliver_sm_resp (positive, empty message_id) to the received PDU Msg.
  void EncodeResponseMsg(const TbcSMSCMessage& Msg) override;
  // The answer to a PDU of the centre's that the client neither waits for nor
  // hands to the application, numbered as Request: enquire_link_resp or
  // unbind_resp (status 0) to enquire_link or unbind, generic_nack with
  // status 0x00000003 (invalid command id) to any other request. False, and
  // nothing built, for a response, a deliver_sm and alert_notification (which
  // has no response).
  bool EncodeAnswerMsg(const TbcSMSCMessage& Request);

  // Responses: ResultCode := command_status (enquire_link_resp: 0); a
  // submit_sm_resp also sets MessageID, whatever its status.
  void DecodeLoginRspMsg() override;
  void DecodeSubmitRspMsg() override;
  void DecodeAliveRspMsg() override;

  using TbcSMSCMessage::DecodeReceiveMsg;
  using TbcSMSCMessage::EncodeLoginMsg;
  using TbcSMSCMessage::EncodeSubmitMsg;
  // bind_transceiver, bind_transmitter or bind_receiver (an unknown mode
  // binds as transceiver); address_range is empty.
  void EncodeLoginMsg(const std::string& SystemID, const std::string& Password, uint8_t AddrTON, uint8_t AddrNPI,
                      const std::string& SystemType, TbcBindModeSMPP BindMode, uint8_t InterfaceVersion);
  // submit_sm. Values are written unchanged: the component checks them first.
  void EncodeSubmitMsg(const std::string& Destination, uint8_t DestTON, uint8_t DestNPI, const std::string& Originator,
                       uint8_t OrigTON, uint8_t OrigNPI, const std::u16string& SMText, TbcEncodingType Encoding,
                       const std::string& UserDataHeader, TbcSubmitOptionSet Options, TDateTime DeliveryTime,
                       TDateTime ValidityPeriod);
  // Reads the deliver_sm in Data. MessageType is mtStatusReport for a
  // receipt (by esm_class, or by a text naming id, stat and err once each),
  // else mtDeliver. A receipt's addresses are exchanged so that they read as
  // those of the reported message. With sm_length 0 the body is the value of
  // message_payload, when present. receipted_message_id, network_error_code
  // and message_state override what the text gave; the id loses its NUL.
  void DecodeReceiveMsg(TReceiveMessageType& MessageType, std::string& MessageID, std::string& Destination,
                        uint8_t& DestTON, uint8_t& DestNPI, std::string& Originator, uint8_t& OrigTON, uint8_t& OrigNPI,
                        std::u16string& SMText, TbcEncodingType& Encoding, std::string& UserDataHeader,
                        uint8_t& SMStatus, int32_t& FailureReason) const;

  // The next token of a receipt text from Position (1-based): the text up to
  // and including the next blank, or the rest. A token holding ":" sets Name
  // (before it) and Value (after it, trimmed); one without keeps both. False
  // once Position is not less than the text's length.
  static bool GetFieldValue(const std::string& Text, int& Position, std::string& Name, std::string& Value);

 private:
  void EncodeHeaderOnly(uint32_t CommandId, uint32_t Status, uint32_t SequenceNumber);
};

// The SMPP 3.4 connection component.
//
// Calling order: Connect (or ConnectEx), InitializeSession (binds), any number
// of SubmitMessage, Disconnect (closes the connection; no unbind is sent).
// Events fire on the owner's thread while it pumps its message queue; a
// deliver_sm is answered with deliver_sm_resp only when its event has a
// handler. The centre's enquire_link and unbind, and requests the client does
// not handle, are answered by the receive thread without an event (see the
// top of this file); after unbind the session ends with one OnDisconnected,
// reason drClosed.
class TLVN_API TbcTellvaneSMPP : public TbcTellvane {
 public:
  using TMessageReceivedEvent = bcTellvaneSMPP::TMessageReceivedEvent;
  using TStatusReportReceivedEvent = bcTellvaneSMPP::TStatusReportReceivedEvent;

  explicit TbcTellvaneSMPP(TComponent* AOwner = nullptr);
  ~TbcTellvaneSMPP() override { Shutdown(); }

  // The identifier handed back by the last SubmitMessage or SubmitMessageEx.
  const std::u16string& LastMessageID() const { return FLastMessageID; }

  TMessageReceivedEvent OnMessageReceived;
  TStatusReportReceivedEvent OnStatusReportReceived;

  // The parameterless forms of the core stay reachable: InitializeSession()
  // only starts the session threads; Login() and SubmitMessage() are not
  // usable with this protocol (they raise EAbstractError).
  using TbcTellvane::InitializeSession;
  using TbcTellvane::Login;
  using TbcTellvane::SubmitMessage;

  // Every operation below first checks its strings (no NUL, within the
  // field's size: system id 15, password 8, system type 12, addresses 20
  // characters) and the user data (at most 254 octets): rcArgumentRefused,
  // and nothing is sent or numbered.

  // The bind request in any state, changing none: 0 when accepted, the
  // command_status of a refusal, -3 after generic_nack, -1 without answer.
  int32_t Login(const std::string& SystemID, const std::string& Password, uint8_t AddrTON, uint8_t AddrNPI,
                const std::string& SystemType, TbcBindModeSMPP BindMode, uint8_t InterfaceVersion);
  // InitializeSessionEx as transceiver with interface version 0x34.
  int32_t InitializeSession(const std::string& SystemID, const std::string& Password, uint8_t AddrTON, uint8_t AddrNPI,
                            const std::string& SystemType);
  // Starts the session (from rsConnected) and binds; rsLoggedIn when the bind
  // is accepted. Called again in rsInitialized it binds again on the running
  // session. rcNotAllowed in rsNotConnected and rsLoggedIn.
  int32_t InitializeSessionEx(const std::string& SystemID, const std::string& Password, uint8_t AddrTON,
                              uint8_t AddrNPI, const std::string& SystemType, TbcBindModeSMPP BindMode,
                              uint8_t InterfaceVersion);
  // SubmitMessageEx with DeliveryTime and ValidityPeriod 0.
  int32_t SubmitMessage(const std::string& Destination, uint8_t DestTON, uint8_t DestNPI, const std::string& Originator,
                        uint8_t OrigTON, uint8_t OrigNPI, const std::u16string& SMText, TbcEncodingType Encoding,
                        const std::string& UserDataHeader, TbcSubmitOptionSet Options, std::string& MessageID);
  // submit_sm (needs rsLoggedIn; outside it the PDU is built, numbered and not
  // sent: rcNotAllowed). MessageID and LastMessageID receive the message_id
  // of the last submit_sm_resp decoded, whatever the result.
  int32_t SubmitMessageEx(const std::string& Destination, uint8_t DestTON, uint8_t DestNPI,
                          const std::string& Originator, uint8_t OrigTON, uint8_t OrigNPI, const std::u16string& SMText,
                          TbcEncodingType Encoding, const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                          TDateTime DeliveryTime, TDateTime ValidityPeriod, std::string& MessageID);

  // enquire_link (the keep-alive thread's, or the application's).
  int32_t Alive() override;
  // A deliver_sm handed over to the owner's thread.
  bool MessageReceived(TbcSMSCMessage& Msg) override;

 protected:
  // The centre's requests that the receive thread answers by itself.
  bool OtherMessageIn(const TbcSMSCMessage& Msg) override;

 private:
  std::u16string FLastMessageID;
};
