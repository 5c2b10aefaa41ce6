// The connection core: the message buffer that every driver extends with its
// protocol's codec, and the abstract connection component with its session
// threads and the hand-over of received traffic to the owner's thread.
//
// The contract between the core and a driver
//
// Threads. The owner's thread creates the component and pumps its message
// queue (bcMessageQueue.h); a session adds a receive thread and, with
// KeepAlive, a keep-alive thread.
// - Owner's thread: every call of the application: Connect, ConnectEx,
//   Disconnect, SetKeepAlive, every InitializeSession, the requests (Login,
//   SubmitMessage, Alive, RequestDelivery, every overload of every driver),
//   the drivers' last-response fields and properties, and the destructor.
//   Events (OnDisconnected and the drivers' handlers) fire on it. Connect
//   straight after Disconnect gives rcNotAllowed until this thread has
//   handled the disconnection (OnDisconnected has fired).
// - The session's own threads act by themselves: the keep-alive thread sends
//   Alive, the receive thread answers the centre's own requests. The output
//   buffer's lock orders what they and the owner's thread send.
// - Any thread: State, KeepAliveInterval, ResponseTimeOut, their setters and
//   DroppedFrames.
// A request from any other thread returns rcNotAllowed at once, sends
// nothing and leaves its output arguments as they were, in every build.
// Builds with TLVN_CHECK_CONTRACT (the default but for Release builds) also
// say so on stderr the first time, and stop the program with a message when
// another of the owner's calls comes from another thread, or when a driver's
// destructor left a session running.
//
// A driver supplies:
// - a message class derived from TbcSMSCMessage with its framing (ScanFrame,
//   or GetHeaderSize and MessageSizeOf), GetMessageType, the encoders of its
//   requests and EncodeResponseMsg, the decoders of its responses and
//   deliveries, and Reset; framing and the decoders of responses run on the
//   receive thread, Reset and the encoders under the output buffer's lock on
//   whichever thread sends;
// - a component derived from TbcTellvane, constructed with
//   MessageClassOf<its message class>(), whose destructor calls Shutdown()
//   first: the session threads call its overrides, so they must end before
//   its part of the object goes;
// - its operations, built from the protected steps: ForeignCaller (each
//   request operation begins with it, before it reads a field or an
//   argument), StartSession (start, then log in), Request (lock, encode,
//   send, wait, read the response as the driver's class) and DecodeAndFire
//   (decode a received frame and fire its event);
// - the overrides: Alive and RequestDelivery (owner's or keep-alive thread),
//   MessageReceived and StatusReportReceived (owner's thread: true when the
//   frame was handed to a handler, so that it is acknowledged), and
//   OtherMessageIn (receive thread: the centre's own requests).
#pragma once

#include "bcExport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bcComponent.h"
#include "bcEvent.h"
#include "bcMessageQueue.h"
#include "bcTcpClient.h"
#include "bcThread.h"
#include "buSMSCExtractSM.h"

// Result codes of every operation that talks to the centre.
//    0  success
//   -1  no response within ResponseTimeOut, or the connection was lost while
//       the request waited or before it was sent, or the request was sent
//       outside a session, where no response is read
//   -2  not allowed in the current state, or a request from a thread that
//       may not make one (see the contract above); nothing is sent
//   -3  the centre answered the request with a general-error or
//       negative-acknowledgement frame
//   -4  argument refused: a value that would corrupt the frame (a separator
//       or NUL inside a field, a length that cannot be encoded); nothing is
//       sent
//   >0  the socket error of a failed connect (Windows Sockets numbering, see
//       bcTcpClient.h) or the error code of the centre's negative response
enum : int32_t {
  rcSuccess = 0,
  rcNoResponse = -1,
  rcNotAllowed = -2,
  rcNegativeAck = -3,
  rcArgumentRefused = -4,
};

// Disconnection reasons, as OnDisconnected receives them:
//    0  closed: by Disconnect, or by the centre without a socket error
//   -1  no answer to a keep-alive request
//   -5  the centre sent bytes that are no frame of the protocol (a length
//       out of range); the connection was closed
//   >0  the socket error that ended the connection (e.g. 10054 reset)
enum : int32_t {
  drClosed = 0,
  drNoKeepAliveAnswer = -1,
  drInvalidFrame = -5,
};

enum TVaneState : uint8_t { rsNotConnected, rsConnected, rsInitialized, rsLoggedIn };

enum TReceiveMessageType : uint8_t {
  mtUnknown,
  mtDeliver,
  mtStatusReport,
  mtAlive,
  mtSubmitRsp,
  mtRequestDeliveryRsp,
  mtLoginRsp,
  mtLogoutRsp,
  mtAliveRsp,
  mtGeneralError,
  mtNack,
};

enum TReceiveMessageClass : uint8_t { mtMessage, mtResponse };

enum TbcSubmitOption : uint8_t {
  soRequestStatusReport,
  soDirectDisplay,
  soDeliveryTimeRelative,
  soDeliveryTimeAbsolute,
  soValidityPeriodRelative,
  soValidityPeriodAbsolute,
  soMessageClass0,
  soMessageClass1,
  soMessageClass2,
  soMessageClass3,
};

// A set of submit options, bit 0 first.
class TLVN_API TbcSubmitOptionSet {
 public:
  constexpr TbcSubmitOptionSet() = default;
  constexpr TbcSubmitOptionSet(std::initializer_list<TbcSubmitOption> Options) {
    for (auto option : Options) FBits |= Bit(option);
  }
  constexpr bool Contains(TbcSubmitOption Option) const { return (FBits & Bit(Option)) != 0; }
  constexpr TbcSubmitOptionSet& Include(TbcSubmitOption Option) {
    FBits |= Bit(Option);
    return *this;
  }
  constexpr TbcSubmitOptionSet& Exclude(TbcSubmitOption Option) {
    FBits &= static_cast<uint16_t>(~Bit(Option));
    return *this;
  }
  constexpr uint16_t Bits() const { return FBits; }
  constexpr bool operator==(const TbcSubmitOptionSet&) const = default;

 private:
  static constexpr uint16_t Bit(TbcSubmitOption Option) { return static_cast<uint16_t>(1u << Option); }
  uint16_t FBits = 0;
};

// The data coding byte of a submission, the same for every protocol: the
// alphabet bits from the encoding (7-bit 0x00, 8-bit 0x04, UCS2 0x08);
// direct display and every message class set bit 4, and a message class puts
// its number into bits 0 and 1.
TLVN_API uint8_t DataCodingByte(TbcEncodingType Encoding, TbcSubmitOptionSet Options);

// Raised when an operation that a driver must provide is called on a class
// that does not provide it.
class TLVN_API EAbstractError : public std::logic_error {
 public:
  explicit EAbstractError(const std::string& Operation) : std::logic_error("Abstract operation called: " + Operation) {}
};

// Raised by framing when the centre's bytes cannot be a frame of the
// protocol; the session then ends with reason drInvalidFrame.
class TLVN_API EInvalidFrame : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True as soon as the text holds a character that is neither "+" nor a
// decimal digit; false for an empty text.
TLVN_API bool IsAlphaNumeric(const std::string& Value);

// Where the next frame lies in received bytes: Skip leading bytes belong to
// no frame and are dropped; the frame (Length bytes) follows them, and is
// whole once Skip + Length bytes are there. Length 0: not known yet. Invalid:
// the bytes can begin no frame, so the stream cannot be read on.
struct TFrameScan {
  size_t Skip = 0;
  size_t Length = 0;
  bool Invalid = false;

  bool Whole(size_t Available) const { return Length > 0 && Skip + Length <= Available; }
  bool operator==(const TFrameScan&) const = default;
};

// One protocol frame as the bytes on the wire, plus the result code of the
// last response decoded into it. Drivers derive their message class from it.
//
// Read operations check bounds: bytes past the end of Data read as zero
// (strings and arrays are cut at the end), and Pos advances by the count asked
// for, so a decoder walking a short frame never touches memory outside it.
class TLVN_API TbcSMSCMessage : public TObject {
 public:
  TbcSMSCMessage() = default;

  std::vector<uint8_t> Data;
  int32_t ResultCode = 0;

  // Appending.
  void AddChunk(const void* Buffer, int Count);
  void AddChar(char Value) { Data.push_back(static_cast<uint8_t>(Value)); }
  void AddByte(uint8_t Value) { Data.push_back(Value); }
  virtual void AddWord(uint16_t Value);      // low byte first
  virtual void AddLongWord(uint32_t Value);  // lowest byte first
  void AddString(const std::string& Value);
  void AddByteDynArray(const std::vector<uint8_t>& Value);

  // Reading at Pos, which each read advances.
  void GetChunk(int& Pos, void* Buffer, int Count) const;
  char GetChar(int& Pos) const { return static_cast<char>(GetByte(Pos)); }
  uint8_t GetByte(int& Pos) const;
  virtual uint16_t GetWord(int& Pos) const;
  virtual uint32_t GetLongWord(int& Pos) const;
  std::string GetString(int& Pos, int Count) const;
  std::vector<uint8_t> GetByteDynArray(int& Pos, int Count) const;
  // The same as views of Data, valid while Data is unchanged.
  std::string_view GetStringView(int& Pos, int Count) const;
  std::span<const uint8_t> GetBytes(int& Pos, int Count) const;

  // Framing. ScanFrame looks at received bytes, without a socket, and says
  // where the next frame is; a driver whose frames carry their length in a
  // fixed header gives GetHeaderSize and MessageSizeOf and keeps the default
  // scan, any other replaces ScanFrame. Given GetMaxMessageSize bytes (or the
  // header, for the default), a scan always decides: a frame, bytes to drop,
  // or invalid.
  virtual TFrameScan ScanFrame(std::span<const uint8_t> Bytes) const;
  virtual int GetHeaderSize() const { return 0; }
  // The frame length a header gives (Header holds GetHeaderSize bytes).
  virtual int MessageSizeOf(std::span<const uint8_t> /*Header*/) const { return 0; }
  // The frame length the header at the start of Data gives.
  int GetMessageSize() const { return MessageSizeOf(Data); }
  // The largest frame the receive side accepts.
  virtual int GetMaxMessageSize() const { return 64 * 1024; }
  // Takes the next whole frame from the socket into Data, as ScanFrame finds
  // it: true when a frame was taken; false when none is complete yet (nothing
  // of a frame is consumed, though bytes the scan drops are). Throws
  // EInvalidFrame when the scan finds the stream invalid (the default: a
  // header giving a length below 1 or above GetMaxMessageSize).
  bool ReadMessage(TbcTcpClient& Client);

  // Classification of a received frame.
  virtual TReceiveMessageClass GetMessageClass() const { return mtMessage; }
  virtual TReceiveMessageType GetMessageType() const { return mtUnknown; }

  // Restarts per-session numbering.
  virtual void Reset() {}

  // Encoders and decoders. Drivers add operations of the same names with their
  // protocol's parameters; these parameterless ones raise EAbstractError
  // unless a driver replaces them.
  virtual void EncodeLoginMsg();
  virtual void EncodeSubmitMsg();
  virtual void EncodeRequestDeliveryMsg();
  virtual void EncodeAliveMsg();
  // The positive acknowledgement of a received frame.
  virtual void EncodeResponseMsg(const TbcSMSCMessage& Msg);
  virtual void DecodeReceiveMsg();
  virtual void DecodeStatusReportMsg();
  virtual void DecodeRequestDeliveryRspMsg() { ResultCode = 0; }
  virtual void DecodeAliveRspMsg() { ResultCode = 0; }
  virtual void DecodeSubmitRspMsg() { ResultCode = 0; }
  virtual void DecodeLoginRspMsg() { ResultCode = 0; }

  // Matching of responses to requests. The core offers a response only to
  // the requests of its kind (a login response to a login, a keep-alive
  // response to a keep-alive; a general error or negative acknowledgement to
  // any); a protocol that numbers its requests narrows that down: RequestId
  // is the identity of the request encoded in this buffer (0: none), and
  // Answers whether this received response answers the waiting request
  // RequestId (0 when no request of its kind waits: true lets the response
  // settle the last-response state anyway, false drops it). By default
  // responses match by kind alone.
  virtual uint32_t RequestId() const { return 0; }
  virtual bool Answers(uint32_t /*RequestId*/) const { return true; }
};

// A driver's message class: makes empty buffers and full copies of its kind.
struct TbcSMSCMessageClass {
  std::unique_ptr<TbcSMSCMessage> (*Create)() = nullptr;
  std::unique_ptr<TbcSMSCMessage> (*Clone)(const TbcSMSCMessage&) = nullptr;

  // A new buffer of this class holding a copy of Source's Data only: result
  // code and driver fields start at zero.
  std::unique_ptr<TbcSMSCMessage> CreateCopy(const TbcSMSCMessage& Source) const {
    auto copy = Create();
    copy->Data = Source.Data;
    return copy;
  }
};

template <class T>
TbcSMSCMessageClass MessageClassOf() {
  static_assert(std::is_base_of_v<TbcSMSCMessage, T>);
  return TbcSMSCMessageClass{
      [] { return std::unique_ptr<TbcSMSCMessage>(std::make_unique<T>()); },
      [](const TbcSMSCMessage& Source) {
        return std::unique_ptr<TbcSMSCMessage>(std::make_unique<T>(static_cast<const T&>(Source)));
      }};
}

class TbcTellvane;
using TDisconnectedEvent = std::function<void(TObject* Sender, int32_t Reason)>;

constexpr uint32_t WM_RECEIVED = WM_USER + 4321;      // 0x14E1
constexpr uint32_t WM_DISCONNECTED = WM_USER + 4322;  // 0x14E2

class TSessionThread;
class TReceiveThread;
class TKeepAliveThread;

// The abstract connection component. It owns the socket, the two message
// buffers and the events, runs the receive and keep-alive threads of a
// session, and fires its events on the thread that created it, which must
// pump its message queue (see bcMessageQueue.h).
class TLVN_API TbcTellvane : public TComponent {
 public:
  TbcTellvane(TComponent* AOwner, TbcSMSCMessageClass MessageClass, std::string ProtocolName);
  // Ends a running session's threads without reporting anything. A driver's
  // destructor calls Shutdown() first, so that no session thread calls into
  // the driver while its part of the object is being destroyed.
  // In builds with TLVN_CHECK_CONTRACT it stops the program when a driver's
  // destructor did not call Shutdown() on a session that ran.
  ~TbcTellvane() override;

  int32_t Connect(const std::string& RemoteHost, int32_t RemotePort);
  int32_t ConnectEx(const std::string& LocalHost, int32_t LocalPort, const std::string& RemoteHost, int32_t RemotePort);
  void Disconnect();

  TVaneState State() const { return FState.load(); }
  const std::string& ProtocolName() const { return FProtocolName; }
  HWND WindowHandle() const { return FWindowHandle; }

  bool KeepAlive() const { return FKeepAlive; }
  void SetKeepAlive(bool Value);
  // Milliseconds of silence on the way out after which a keep-alive goes out
  // (default 10000; negative: never); a new value applies at once, counted
  // from the last frame sent.
  int32_t KeepAliveInterval() const { return FKeepAliveInterval.load(); }
  void SetKeepAliveInterval(int32_t Value);
  // How long a request waits for its response, in milliseconds (default
  // 10000); a negative value means no time limit: the request waits until
  // its response comes or the session ends (an unanswered keep-alive then
  // never ends the session). Read when a request is sent.
  int32_t ResponseTimeOut() const { return FResponseTimeOut.load(); }
  void SetResponseTimeOut(int32_t Value);
  // Received frames the driver failed to decode or answer (its code threw),
  // dropped while the session went on. Debug builds also log each to stderr.
  uint64_t DroppedFrames() const { return FDroppedFrames.load(); }

  TDisconnectedEvent OnDisconnected;

  // Operations that drivers replace with their protocol's.
  virtual int32_t RequestDelivery();
  virtual int32_t Alive();
  virtual int32_t Login();
  virtual bool MessageReceived(TbcSMSCMessage& Msg);
  virtual bool StatusReportReceived(TbcSMSCMessage& Msg);
  virtual int32_t InitializeSession();
  virtual int32_t SubmitMessage();

  // The hidden window's procedure (owner's thread).
  void WndProc(TMessage& Message);

 protected:
  // Exclusive use of the output buffer: held while a request is encoded and
  // sent, released before its response is awaited.
  using TOutLock = std::unique_lock<std::mutex>;
  TOutLock LockOutMessage() { return TOutLock(FOutLock); }
  // The response that settled a request: the one that released its wait, or,
  // when none did, the state of the last response decoded. Never null.
  using TResponse = std::shared_ptr<const TbcSMSCMessage>;

  TbcSMSCMessage& OutMessage() { return *FOutMessage; }
  template <class T>
  T& OutMessageAs() {
    return static_cast<T&>(*FOutMessage);
  }
  void SetState(TVaneState Value) { FState.store(Value); }

  // True when the calling thread may not make requests: it is neither the
  // owner's nor one of this component's session threads. A request operation
  // then returns rcNotAllowed before anything else; builds with
  // TLVN_CHECK_CONTRACT write a line naming Operation to stderr, the first
  // time.
  bool ForeignCaller(const char* Operation) const;

  // Ends the session's threads, closes the socket and fails waiting
  // requests, reporting nothing; idempotent. For destructors.
  void Shutdown();

  // Receive thread: a received frame that is neither handed to the owner's
  // thread nor taken as a response (a request of the centre's own, or one of
  // a kind the driver does not know). A driver answers it here at once,
  // encoding and sending under LockOutMessage. True when the frame ends the
  // session, which then ends with drClosed. By default nothing is answered.
  virtual bool OtherMessageIn(const TbcSMSCMessage& Msg);

  int32_t InternalInitializeSession();
  // Each sends the request encoded under Lock, releases Lock and waits.
  int32_t InternalLogin(TOutLock& Lock, TResponse* Response = nullptr);
  int32_t InternalSubmitMessage(TOutLock& Lock, TResponse* Response = nullptr);
  int32_t InternalAlive(TOutLock& Lock, TResponse* Response = nullptr);
  int32_t InternalRequestDelivery(TOutLock& Lock, TResponse* Response = nullptr);
  // Sends the whole output buffer (the caller holds Lock) and restarts the
  // keep-alive interval.
  void MessageOut(TOutLock& Lock);
  // Sends the request in the output buffer and waits for the response of
  // type Answer that answers it. A request sent outside a session, where no
  // receive thread reads responses, gets rcNoResponse at once.
  int32_t MessageOutAndWait(TReceiveMessageType Answer, TOutLock& Lock, TResponse* Response = nullptr);

  // The steps a driver builds its operations from.

  // Starts the session and opens it: InternalInitializeSession starts the
  // session from rsConnected; then, in rsInitialized (also when an earlier
  // opening failed and left it there), LogIn opens it, and the session is
  // rsLoggedIn once LogIn gives rcSuccess. Without LogIn the session counts
  // as logged in at once and the result is the start's.
  int32_t StartSession(const std::function<int32_t()>& LogIn = {});

  // One request and its wait: under the output buffer's lock Encode fills the
  // buffer, given as the driver's message class T, and the request is sent
  // as the one that Answer answers (mtSubmitRsp: InternalSubmitMessage, so
  // only in rsLoggedIn; any other: MessageOutAndWait). Settled then gets the
  // response that settled the request, as T. An Encode that returns false
  // refuses the request: nothing is sent, Settled is not called, and the
  // result is rcArgumentRefused.
  template <class T, class TEncode>
  int32_t Request(TReceiveMessageType Answer, TEncode&& Encode) {
    return Request<T>(Answer, Encode, nullptr);
  }
  template <class T, class TEncode, class TSettled>
  int32_t Request(TReceiveMessageType Answer, TEncode&& Encode, TSettled&& Settled);

  // A message of this component as the driver's message class T; null for
  // one of another class.
  template <class T>
  static const T* MessageAs(const TbcSMSCMessage& Msg) {
    return dynamic_cast<const T*>(&Msg);
  }

  // Owner's thread: decodes a received frame of the driver's class T with
  // Decode into fresh fields (value-initialised; the decoder sets each) and
  // fires Handler with this component and the fields in Decode's order.
  // False, so that the frame is not acknowledged, when Handler is empty or
  // the frame is of another class.
  template <class T, class THandler, class... TFields>
  bool DecodeAndFire(const TbcSMSCMessage& Msg, void (T::*Decode)(TFields&...) const, const THandler& Handler) {
    const T* typed = MessageAs<T>(Msg);
    if (!Handler || typed == nullptr) return false;
    std::tuple<TFields...> fields{};
    std::apply(
        [&](TFields&... Field) {
          (typed->*Decode)(Field...);
          Handler(this, Field...);
        },
        fields);
    return true;
  }

 private:
  friend class TSessionThread;
  friend class TReceiveThread;
  friend class TKeepAliveThread;
  struct TSession;
  struct TWaiter;

  // Receive thread.
  void MessageIn(TSession& Session);
  void FrameDropped(const char* Why);
  // Decodes the response of type Type in the input buffer with Decode and
  // hands it to the waiting requests it answers; drops it, undecoded, when
  // it answers none of those waiting. Decode null: a general error or
  // negative acknowledgement, which settles as rcNegativeAck.
  void Answer(TReceiveMessageType Type, void (TbcSMSCMessage::*Decode)());
  void DoReceivedEvent(TSession& Session);
  // Any of the component's threads.
  void DoDisconnectedEvent(int32_t Reason);
  // Ends the session once, whichever thread notices first: closes the socket,
  // fails the waiting requests and reports Reason. False when it had ended.
  bool EndSession(TSession& Session, int32_t Reason);
  // Marks every waiting request lost (takes FResponseLock) and wakes them.
  void LoseWaiters();
  // Wakes the waiting requests to look at their state again; called after
  // FResponseLock is released.
  void WakeWaiters();
  // A request's wait, under Lock (FResponseLock): until Waiter is released or
  // lost, or ResponseTimeOut has passed.
  void AwaitSettled(const TWaiter& Waiter, std::unique_lock<std::mutex>& Lock);
  // Owner's thread.
  void Received(TMessage& Message);
  void Response(const TbcSMSCMessage& Msg);
  void Disconnected(TMessage& Message);
  void StartKeepAliveThread();
  void JoinEndedSessions();
  TSession* CallerSession() const;
  // The contract's checks (TLVN_CHECK_CONTRACT; nothing without it).
  void CheckOwnerThread(const char* Operation) const;
  void CheckShutDown() const;
  // Sends the request in the output buffer as Request does.
  int32_t SendRequest(TReceiveMessageType Answer, TOutLock& Lock, TResponse* Response);

  TbcTcpClient FClient;
  TbcSMSCMessageClass FMessageClass;
  HWND FWindowHandle = 0;
  // Wakes the keep-alive thread: to end, or to take a new interval. A frame
  // sent only notes its time, which the thread reads when its wait is over.
  TEvent FAliveIntervalEvent;
  std::atomic<int64_t> FLastSent{0};  // steady_clock ticks
  std::unique_ptr<TbcSMSCMessage> FInMessage, FOutMessage;
  std::string FProtocolName;
  bool FKeepAlive = true;
  std::atomic<int32_t> FKeepAliveInterval{10000};
  std::atomic<int32_t> FResponseTimeOut{10000};
  std::atomic<uint64_t> FDroppedFrames{0};
  std::atomic<TVaneState> FState{rsNotConnected};
  bool FDisconnectPosted = false;  // Disconnect reported the end of a connection without a session

  std::mutex FOutLock;
  // Orders the hand-over of received frames against the end of the session:
  // a frame is posted before the disconnection, or not at all.
  std::mutex FPostLock;
  // Guards the waiters, the last response and the sessions' lost flags.
  std::mutex FResponseLock;
  // Bumped once FResponseLock is free again whenever a waiter was released
  // or lost; waiting requests sleep on it (bcFutex.h), so a round trip costs
  // one sleep and one wake.
  std::atomic<uint32_t> FWaiterSettled{0};
  std::atomic<uint32_t> FSleepers{0};
  std::vector<TWaiter*> FWaiters;
  TResponse FLastResponse;

  // Sessions and threads belong to the owner's thread; a session that ended
  // is kept until its threads have been joined.
  std::shared_ptr<TSession> FSession;
  std::vector<std::shared_ptr<TSession>> FEndedSessions;
  std::thread::id FOwnerThread;
  bool FDriverShutsDown = false;  // a session ran under a driver, whose destructor ends it
  mutable std::atomic<bool> FForeignCallReported{false};
};

template <class T, class TEncode, class TSettled>
int32_t TbcTellvane::Request(TReceiveMessageType Answer, TEncode&& Encode, TSettled&& Settled) {
  static_assert(std::is_base_of_v<TbcSMSCMessage, T>);
  constexpr bool settles = !std::is_null_pointer_v<std::remove_cvref_t<TSettled>>;
  TResponse response;
  int32_t result;
  {
    TOutLock lock = LockOutMessage();
    T& out = OutMessageAs<T>();
    if constexpr (std::is_same_v<std::invoke_result_t<TEncode&, T&>, bool>) {
      if (!Encode(out)) return rcArgumentRefused;
    } else {
      Encode(out);
    }
    result = SendRequest(Answer, lock, settles ? &response : nullptr);
  }
  if constexpr (settles) {
    if (const T* typed = MessageAs<T>(*response)) Settled(*typed);
  }
  return result;
}
