// The CIMD2 driver: the frame codec TbcSMSCMessageCIMD2 and the connection
// component TbcTellvaneCIMD2.
//
// A CIMD2 frame is 8-bit text: STX, the two-digit operation code, ":", the
// three-digit packet number, TAB, then parameters each written as a
// three-digit code, ":", the value and TAB, then a two-digit upper-case
// hexadecimal checksum (the low byte of the sum of every byte from STX
// through the last TAB) and ETX. Values are written without escaping, so the
// component refuses arguments that would carry a control byte into a value or
// exceed what the parameter may hold (result code rcArgumentRefused).
//
// The text of a 7-bit message (parameter 033) is the GSM default alphabet in
// the protocol's own characters: most printable ASCII characters stand for
// themselves, and the GSM characters that ASCII lacks are written "_" plus two
// characters (see WideToCIMD2Text and CIMD2TextToWide).
//
// The driver sends login (01), submit (03) and alive (40) requests, numbered
// with odd packet numbers 1, 3, ..., 255, 1, ... from every session start,
// and answers the centre's delivered messages (20) and status reports (23)
// with 70 and 73. A response answers the waiting request whose packet number
// it carries and whose operation code is its own less 50 (a general error,
// 98, or negative acknowledgement, 99, the one whose packet number it
// carries); one that answers none is dropped.
// A frame from the centre is taken only when it is at most 1024 bytes long,
// STX through ETX; a longer one is dropped and the session goes on.
#pragma once

#include "bcExport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bcDateTime.h"
#include "bcTellvane.h"
#include "buSMSCExtractSM.h"

// Routines and event types of this unit. Other drivers declare their own
// under the same names, hence the namespace.
namespace bcTellvaneCIMD2 {

// A delivered message (operation 20). SMText is hexadecimal text for 8-bit
// data; UserDataHeader is the header as received (hexadecimal text, empty
// without one); TimeStamp is the centre's time stamp (0 when absent or no
// valid date).
using TMessageReceivedEvent = std::function<void(
    TObject* Sender, const std::string& Destination, const std::string& Originator, const std::u16string& SMText,
    TbcEncodingType Encoding, const std::string& UserDataHeader, TDateTime TimeStamp)>;

// A status report (operation 23) for an earlier submission: MessageTimeStamp
// is the time stamp the submission was given (as SubmitMessage hands it
// back), Destination its destination, SMStatus the status code (0 when
// absent), FailureReason the status error code (-1 when absent) and
// TimeStamp the discharge time. Absent or invalid time stamps read as 0.
using TStatusReportReceivedEvent =
    std::function<void(TObject* Sender, TDateTime MessageTimeStamp, const std::string& Destination, uint8_t SMStatus,
                       int32_t FailureReason, TDateTime TimeStamp)>;

// Reads a time stamp YYMMDDhhmmss (year 2000 + YY); a pair that is missing,
// cut short or no decimal number counts as 0, characters after the twelfth
// are ignored.
// A text that gives no valid date and time reads as 0.
TLVN_API TDateTime TimeStrToDateTime(const std::string& Text);

// The text of parameter 033 as the centre reads it. "_" is written "_--" and
// the GSM extension characters [ \ ] ^ { | } ~ and the euro sign as "_XX"
// followed by their extension code's character or combination ("_XXe" for
// the euro sign); every other character goes as an octet of the ANSI code
// page, so ASCII letters, digits and punctuation stand for themselves.
TLVN_API std::string WideToCIMD2Text(std::u16string_view Text);
// The reverse: each known "_" combination becomes its GSM character, and
// "_XX" followed by an extension code's character or combination becomes that
// extension character. An unknown combination and every other octet are
// kept as written (octets of the ANSI code page).
TLVN_API std::u16string CIMD2TextToWide(std::string_view Text);

// The most a parameter may carry, in bytes.
constexpr size_t kMaxUserIdentity = 32;
constexpr size_t kMaxPassword = 32;
constexpr size_t kMaxAddress = 20;
constexpr size_t kMaxAlphanumericOriginator = 11;
constexpr size_t kMaxUserDataHeader = 280;  // hexadecimal digits: 140 octets
constexpr size_t kMaxUserData = 480;        // 7-bit text (033), as written
constexpr size_t kMaxUserDataBinary = 280;  // hexadecimal digits (034): 140 octets

// Argument check of a parameter value: at most MaxLength bytes and no control
// byte (below 0x20, or 0x7F): a TAB, STX or ETX inside a value would end the
// parameter or the frame, and the rest would read as parameters or frames of
// their own.
TLVN_API bool FitsParameter(const std::string& Value, size_t MaxLength);
// The same for message text, which may also hold line breaks (CR, LF): they
// end neither a parameter nor a frame.
TLVN_API bool FitsText(const std::string& Value, size_t MaxLength);

}  // namespace bcTellvaneCIMD2

// The message buffer of the CIMD2 driver: Data holds one frame exactly as it
// travels. Readers never look past the end of Data and decoders never throw.
class TLVN_API TbcSMSCMessageCIMD2 : public TbcSMSCMessage {
 public:
  // The centre's time stamp (parameter 060) of the last submit response that
  // carried one; kept across later frames.
  TDateTime TimeStamp = 0;
  // The packet number of the next request built in this buffer: 0 until the
  // first Reset, then the odd numbers 1 to 255 and round again.
  int32_t PacketCounter = 0;

  // The counter's value, which then advances by 2 modulo 256.
  int32_t GetPacketNumber();
  // The low byte of the sum of every byte in Data.
  int32_t CalculateCheckSum() const;

  // Frame writing. AddHeader appends the operation code (at least two
  // digits), ":", the packet number (at least three digits) and TAB; AddParam
  // appends the code (at least three digits), ":", the value unchanged and
  // TAB.
  void AddHeader(int32_t OpCode, int32_t PacketNumber);
  void AddParam(int32_t Code, const std::string& Value);
  void AddStringParam(int32_t Code, const std::string& Value) { AddParam(Code, Value); }
  void AddIntegerParam(int32_t Code, int32_t Value);

  // Frame reading. GetHeader reads from byte 0 and leaves Pos at 8; a field
  // that the end of Data cuts short is read from the bytes that remain, and
  // one that is no decimal number (or empty) reads as -1. GetParam
  // reads the parameter at Pos: false when fewer than three bytes remain or
  // they are no code; the value runs to the next TAB (or the end of Data),
  // and Pos moves past that TAB.
  void GetHeader(int& Pos, int32_t& OpCode, int32_t& PacketNumber) const;
  bool GetParam(int& Pos, int32_t& Code, std::string& Value) const;

  // Framing: a frame is STX through the first ETX after it. Bytes before an
  // STX are dropped; a frame of which only a part has arrived stays pending.
  // An STX inside a frame still open starts a new frame: the bytes before it
  // are dropped. An STX without an ETX within GetMaxMessageSize bytes starts
  // no frame: it is dropped, and the bytes after it are searched for the next
  // STX.
  TFrameScan ScanFrame(std::span<const uint8_t> Bytes) const override;
  int GetMaxMessageSize() const override { return 1024; }

  TReceiveMessageType GetMessageType() const override;
  void Reset() override { PacketCounter = 1; }

  // Matching: a request is identified by its operation code and packet
  // number; see the head of this file for the responses that answer it.
  uint32_t RequestId() const override;
  bool Answers(uint32_t RequestId) const override;

  // Operation 40, with the next packet number.
  void EncodeAliveMsg() override;
  // The positive response (70 to 20, 73 to 23: the operation code plus 50)
  // to the received frame Msg, with its packet number and no parameters; an
  // unreadable packet number is answered as 000.
  void EncodeResponseMsg(const TbcSMSCMessage& Msg) override;

  // Responses from the centre: ResultCode 0, or the error code of parameter
  // 900 (rcNegativeAck when that is no decimal number). A submit response
  // with 060 also sets TimeStamp.
  void DecodeAliveRspMsg() override { ResultCode = rcSuccess; }
  void DecodeSubmitRspMsg() override;
  void DecodeLoginRspMsg() override;

  // Operations to the centre; values are written unchanged (the component
  // checks them first). Each takes the next packet number.
  using TbcSMSCMessage::EncodeLoginMsg;
  using TbcSMSCMessage::EncodeSubmitMsg;
  // Operation 01: 010 user identity, 011 password.
  void EncodeLoginMsg(const std::string& UserIdentity, const std::string& Password);
  // Operation 03: 021 destination; 027 for an alphanumeric originator, else
  // 023; 030 the data coding byte when not 0; 032 the header when given; 033
  // 7-bit text (WideToCIMD2Text), or 034 hexadecimal text (8-bit data as
  // given, UCS2 big-endian); 056 with 63 when a status report is requested.
  void EncodeSubmitMsg(const std::string& Destination, const std::string& Originator, const std::u16string& SMText,
                       TbcEncodingType Encoding, const std::string& UserDataHeader, TbcSubmitOptionSet Options);

  // Operations from the centre. Destination and Originator keep the values
  // passed in until a parameter sets them.
  using TbcSMSCMessage::DecodeReceiveMsg;
  using TbcSMSCMessage::DecodeStatusReportMsg;
  // Operation 20. 7-bit text is read by CIMD2TextToWide.
  void DecodeReceiveMsg(std::string& Destination, std::string& Originator, std::u16string& SMText,
                        TbcEncodingType& Encoding, std::string& UserDataHeader, TDateTime& TimeStamp) const;
  // Operation 23.
  void DecodeStatusReportMsg(TDateTime& MessageTimeStamp, std::string& Destination, uint8_t& SMStatus,
                             int32_t& FailureReason, TDateTime& TimeStamp) const;

 private:
  friend class TbcTellvaneCIMD2;  // submits a body it has already written and checked

  void StartFrame(int32_t OpCode, int32_t PacketNumber);
  void FinishFrame();
  // Operation 03 with the body already written as parameter BodyCode.
  void EncodeSubmitMsg(const std::string& Destination, const std::string& Originator, TbcEncodingType Encoding,
                       const std::string& UserDataHeader, int32_t BodyCode, const std::string& Body,
                       TbcSubmitOptionSet Options);
  // ResultCode from the parameters of a login or submit response.
  void DecodeResponse(bool SubmitResponse);
};

// The CIMD2 connection component.
//
// Calling order: Connect (or ConnectEx), InitializeSession (logs in), any
// number of SubmitMessage, Disconnect (no logout is sent). Events fire on the
// owner's thread while it pumps its message queue; a delivered message or
// status report is answered to the centre only when its event has a handler.
class TLVN_API TbcTellvaneCIMD2 : public TbcTellvane {
 public:
  using TMessageReceivedEvent = bcTellvaneCIMD2::TMessageReceivedEvent;
  using TStatusReportReceivedEvent = bcTellvaneCIMD2::TStatusReportReceivedEvent;

  explicit TbcTellvaneCIMD2(TComponent* AOwner = nullptr);
  // The keep-alive thread calls this driver's Alive: it must end first.
  ~TbcTellvaneCIMD2() override { Shutdown(); }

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

  // Every operation below first checks its strings: no control byte (line
  // breaks allowed in 7-bit text) and within the parameter's size (user
  // identity and password 32, addresses 20, an alphanumeric originator 11,
  // the header 280 hexadecimal digits, 7-bit text 480 bytes as written ("_"
  // takes three, an extension character four or six), 8-bit data 280
  // hexadecimal digits, UCS2 text 70 code units); rcArgumentRefused, and
  // nothing is sent or numbered.

  // Starts the session (from rsConnected) and logs in; rsLoggedIn when the
  // login gives 0. Called again in rsInitialized (after a failed login) it
  // starts no threads and logs in again. rcNotAllowed in rsNotConnected and
  // rsLoggedIn.
  int32_t InitializeSession(const std::string& UserIdentity, const std::string& Password);
  // Operation 01 in any state, changing none: 0, the centre's error code,
  // -3 for a refusal without a numeric code, or -1 without answer.
  int32_t Login(const std::string& UserIdentity, const std::string& Password);
  // Operation 03 (sent in rsLoggedIn only; in any other state it is built and
  // numbered but not sent: rcNotAllowed). UserDataHeader is hexadecimal text;
  // for et8BitHexadecimal SMText is hexadecimal text. TimeStamp receives the
  // centre's time stamp of the last submit response that carried one,
  // whatever the result.
  int32_t SubmitMessage(const std::string& Destination, const std::string& Originator, const std::u16string& SMText,
                        TbcEncodingType Encoding, const std::string& UserDataHeader, TbcSubmitOptionSet Options,
                        TDateTime& TimeStamp);

  // Operation 40 (the keep-alive thread's, or the application's).
  int32_t Alive() override;
  // Hand-over of delivered messages and status reports (owner's thread).
  bool MessageReceived(TbcSMSCMessage& Msg) override;
  bool StatusReportReceived(TbcSMSCMessage& Msg) override;

 private:
  TDateTime FLastTimeStamp = 0;
};
