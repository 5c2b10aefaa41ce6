#include "bcTellvane.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "bcFutex.h"

// ---------------------------------------------------------------------------
// IsAlphaNumeric

bool IsAlphaNumeric(const std::string& Value) {
  return std::any_of(Value.begin(), Value.end(), [](char c) { return c != '+' && (c < '0' || c > '9'); });
}

// ---------------------------------------------------------------------------
// DataCodingByte

uint8_t DataCodingByte(TbcEncodingType Encoding, TbcSubmitOptionSet Options) {
  static constexpr uint8_t kAlphabet[] = {0x00, 0x04, 0x08};
  uint8_t coding = Encoding <= etUCS2Text ? kAlphabet[Encoding] : 0x00;
  if (Options.Contains(soDirectDisplay)) coding |= 0x10;
  static constexpr TbcSubmitOption kClasses[] = {soMessageClass0, soMessageClass1, soMessageClass2, soMessageClass3};
  for (uint8_t n = 0; n < 4; ++n)
    if (Options.Contains(kClasses[n])) coding |= static_cast<uint8_t>(0x10 | n);
  return coding;
}

// ---------------------------------------------------------------------------
// TbcSMSCMessage

void TbcSMSCMessage::AddChunk(const void* Buffer, int Count) {
  if (Count <= 0) return;
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  Data.insert(Data.end(), bytes, bytes + Count);
}

void TbcSMSCMessage::AddWord(uint16_t Value) {
  Data.push_back(static_cast<uint8_t>(Value));
  Data.push_back(static_cast<uint8_t>(Value >> 8));
}

void TbcSMSCMessage::AddLongWord(uint32_t Value) {
  for (int shift = 0; shift < 32; shift += 8) Data.push_back(static_cast<uint8_t>(Value >> shift));
}

void TbcSMSCMessage::AddString(const std::string& Value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(Value.data());  // copied as a block, not char by char
  Data.insert(Data.end(), bytes, bytes + Value.size());
}

void TbcSMSCMessage::AddByteDynArray(const std::vector<uint8_t>& Value) {
  Data.insert(Data.end(), Value.begin(), Value.end());
}

namespace {

// The bytes of Data that a read of Count bytes at Pos may touch.
std::pair<size_t, size_t> Within(const std::vector<uint8_t>& Data, int Pos, int Count) {
  if (Pos < 0 || Count <= 0 || static_cast<size_t>(Pos) >= Data.size()) return {0, 0};
  const size_t from = static_cast<size_t>(Pos);
  return {from, std::min(static_cast<size_t>(Count), Data.size() - from)};
}

void Advance(int& Pos, int Count) {
  if (Count > 0) Pos = Pos > INT_MAX - Count ? INT_MAX : Pos + Count;
}

}  // namespace

void TbcSMSCMessage::GetChunk(int& Pos, void* Buffer, int Count) const {
  auto [from, n] = Within(Data, Pos, Count);
  if (Count > 0) std::memset(Buffer, 0, static_cast<size_t>(Count));
  if (n > 0) std::memcpy(Buffer, Data.data() + from, n);
  Advance(Pos, Count);
}

uint8_t TbcSMSCMessage::GetByte(int& Pos) const {
  auto [from, n] = Within(Data, Pos, 1);
  Advance(Pos, 1);
  return n > 0 ? Data[from] : 0;
}

uint16_t TbcSMSCMessage::GetWord(int& Pos) const {
  const uint16_t low = GetByte(Pos);
  return static_cast<uint16_t>(low | GetByte(Pos) << 8);
}

uint32_t TbcSMSCMessage::GetLongWord(int& Pos) const {
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) value |= static_cast<uint32_t>(GetByte(Pos)) << shift;
  return value;
}

std::span<const uint8_t> TbcSMSCMessage::GetBytes(int& Pos, int Count) const {
  auto [from, n] = Within(Data, Pos, Count);
  Advance(Pos, Count);
  return std::span(Data).subspan(from, n);
}

std::string_view TbcSMSCMessage::GetStringView(int& Pos, int Count) const {
  const std::span<const uint8_t> bytes = GetBytes(Pos, Count);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string TbcSMSCMessage::GetString(int& Pos, int Count) const { return std::string(GetStringView(Pos, Count)); }

std::vector<uint8_t> TbcSMSCMessage::GetByteDynArray(int& Pos, int Count) const {
  const std::span<const uint8_t> bytes = GetBytes(Pos, Count);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TFrameScan TbcSMSCMessage::ScanFrame(std::span<const uint8_t> Bytes) const {
  const size_t header = static_cast<size_t>(std::max(GetHeaderSize(), 0));
  if (Bytes.size() < header) return {};
  const int size = MessageSizeOf(Bytes.first(header));
  if (size < 1 || size > GetMaxMessageSize()) return {.Invalid = true};
  return {.Length = static_cast<size_t>(size)};
}

// Peeks as much as the scan needs to decide, drops what it skips, and takes
// the frame only once it is whole. It returns false only after a peek that
// found fewer bytes than it asked for, or after dropping bytes, so that the
// receive thread's next wait is for bytes that have not been seen yet.
bool TbcSMSCMessage::ReadMessage(TbcTcpClient& Client) {
  const int header = GetHeaderSize();
  const size_t most = static_cast<size_t>(GetMaxMessageSize());
  // Without a fixed header the scan looks first at what is already buffered,
  // which mostly holds the whole frame: no system call that finds nothing.
  size_t want = header > 0 ? static_cast<size_t>(header)
                           : std::clamp(static_cast<size_t>(Client.BufferedCount()), size_t{1}, most);
  for (;;) {
    Data.resize(want);
    const size_t peeked = static_cast<size_t>(std::max(Client.PeekBuf(Data.data(), static_cast<int>(want)), 0));
    const TFrameScan scan = ScanFrame(std::span(Data.data(), peeked));
    if (scan.Invalid) {
      Data.clear();
      throw EInvalidFrame("no frame starts in the bytes received");
    }
    if (scan.Skip > 0) Client.ReceiveBuf(Data.data(), static_cast<int>(scan.Skip));  // just peeked
    if (scan.Whole(peeked)) {
      Data.resize(scan.Length);
      Client.ReceiveBuf(Data.data(),
                        static_cast<int>(scan.Length));  // just peeked, and this buffer has the only reader
      return true;
    }
    if (scan.Skip > 0 || peeked < want || (scan.Length == 0 && want >= most)) {
      Data.clear();
      return false;
    }
    // Undecided: peek as much as a frame may hold. Decided and longer than
    // the peek: peek it whole.
    want = scan.Length == 0 ? most : scan.Length;
  }
}

void TbcSMSCMessage::EncodeLoginMsg() { throw EAbstractError("EncodeLoginMsg"); }
void TbcSMSCMessage::EncodeSubmitMsg() { throw EAbstractError("EncodeSubmitMsg"); }
void TbcSMSCMessage::EncodeRequestDeliveryMsg() { throw EAbstractError("EncodeRequestDeliveryMsg"); }
void TbcSMSCMessage::EncodeAliveMsg() { throw EAbstractError("EncodeAliveMsg"); }
void TbcSMSCMessage::EncodeResponseMsg(const TbcSMSCMessage&) { throw EAbstractError("EncodeResponseMsg"); }
void TbcSMSCMessage::DecodeReceiveMsg() { throw EAbstractError("DecodeReceiveMsg"); }
void TbcSMSCMessage::DecodeStatusReportMsg() { throw EAbstractError("DecodeStatusReportMsg"); }

// ---------------------------------------------------------------------------
// Sessions and their threads

// One session: from InternalInitializeSession to its one disconnection
// report. Ended is set once, by whoever ends it first (a session thread, or
// the destructor); every thread of the session stops acting once it is set.
struct TbcTellvane::TSession {
  std::atomic<bool> Ended{false};
  std::unique_ptr<TReceiveThread> ReceiveThread;
  std::vector<std::unique_ptr<TKeepAliveThread>> KeepAliveThreads;  // the running one last
  TKeepAliveThread* KeepAliveThread = nullptr;                      // the running one, if any

  void Join();
};

// A request waiting for its response.
struct TbcTellvane::TWaiter {
  TReceiveMessageType Awaited;  // the type of response that answers it
  uint32_t RequestId;
  TResponse Answer;
  bool Released = false;
  bool Lost = false;

  // Still waiting, for a response of type Type: one of the awaited type, or
  // a general error or negative acknowledgement, which answer any request.
  bool Awaits(TReceiveMessageType Type) const {
    return !Released && !Lost && (Type == Awaited || Type == mtGeneralError || Type == mtNack);
  }
};

namespace {

// The session on whose behalf a session thread acts (the owner's thread acts
// for the component's current session).
struct TCallerSession {
  const TbcTellvane* Connection = nullptr;
  void* Session = nullptr;
};
thread_local TCallerSession tCaller;

}  // namespace

// A thread of one session. It stops acting once it is told to end, or once
// its session has ended, whichever comes first.
class TSessionThread : public TThread {
 public:
  TSessionThread(TbcTellvane& Connection, TbcTellvane::TSession& Session) : Connection(Connection), FSession(Session) {}

  TbcTellvane& Connection;

 protected:
  bool Told() const { return Terminated() || FSession.Ended.load(); }
  TbcTellvane::TSession& FSession;
};

class TReceiveThread : public TSessionThread {
 public:
  TReceiveThread(TbcTellvane& Connection, TbcTellvane::TSession& Session) : TSessionThread(Connection, Session) {
    Start();
  }
  ~TReceiveThread() override { WaitFor(); }

 protected:
  void Execute() override;
};

class TKeepAliveThread : public TSessionThread {
 public:
  TKeepAliveThread(TbcTellvane& Connection, TbcTellvane::TSession& Session) : TSessionThread(Connection, Session) {
    Start();
  }
  ~TKeepAliveThread() override { WaitFor(); }

 protected:
  void Execute() override;
};

void TbcTellvane::TSession::Join() {
  ReceiveThread.reset();  // each thread's destructor waits for its end
  KeepAliveThreads.clear();
  KeepAliveThread = nullptr;
}

void TReceiveThread::Execute() {
  TbcTellvane& c = Connection;
  tCaller = TCallerSession{&c, &FSession};  // what it answers by itself goes to its own session
  while (!Told()) {
    if (!c.FClient.WaitForData(-1)) {
      if (!Told()) c.EndSession(FSession, WSAGetLastError());
      break;
    }
    if (Told()) break;
    bool framed;
    try {
      framed = c.FInMessage->ReadMessage(c.FClient);
    } catch (...) {
      c.EndSession(FSession, drInvalidFrame);
      break;
    }
    if (!framed) continue;
    try {
      c.MessageIn(FSession);
    } catch (const std::exception& error) {  // a frame the driver cannot decode; the session goes on
      c.FrameDropped(error.what());
    } catch (...) {
      c.FrameDropped("not a std::exception");
    }
  }
}

void TKeepAliveThread::Execute() {
  using TClock = std::chrono::steady_clock;
  TbcTellvane& c = Connection;
  tCaller = TCallerSession{&c, &FSession};
  // The interval runs from the last frame sent, or from the start of this
  // thread or the end of its last keep-alive, whichever is later. A frame
  // sent meanwhile moves the end of the wait without waking this thread.
  TClock::time_point quietSince = TClock::now();
  while (!Told()) {
    c.FAliveIntervalEvent.ResetEvent();
    if (Told()) break;  // told between the check and the reset: that wake-up is gone
    const int32_t interval = c.KeepAliveInterval();
    if (interval < 0) {  // no limit: only a wake-up ends the wait
      c.FAliveIntervalEvent.WaitFor(-1);
      continue;
    }
    const TClock::time_point lastSent{TClock::duration(c.FLastSent.load())};
    const TClock::time_point due = std::max(quietSince, lastSent) + std::chrono::milliseconds(interval);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - TClock::now()).count();
    if (left > 0) {
      // Woken (to end, or for a new interval) or not, look again.
      c.FAliveIntervalEvent.WaitFor(static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX)));
      continue;
    }
    if (Told()) continue;
    int32_t result;
    try {
      result = c.Alive();
    } catch (...) {
      result = rcNoResponse;  // a keep-alive that cannot be sent is one that got no answer
    }
    if (result == rcNoResponse && !Terminated()) {
      c.EndSession(FSession, drNoKeepAliveAnswer);
      break;
    }
    quietSince = TClock::now();
  }
}

// ---------------------------------------------------------------------------
// TbcTellvane: construction and connection

TbcTellvane::TbcTellvane(TComponent* AOwner, TbcSMSCMessageClass MessageClass, std::string ProtocolName)
    : TComponent(AOwner),
      FMessageClass(MessageClass),
      FWindowHandle(AllocateHWnd([this](TMessage& Message) { WndProc(Message); })),
      FAliveIntervalEvent("AliveIntervalEvent-" + std::to_string(FWindowHandle)),
      FInMessage(MessageClass.Create()),
      FOutMessage(MessageClass.Create()),
      FProtocolName(std::move(ProtocolName)),
      FLastResponse(MessageClass.Create()),
      FOwnerThread(std::this_thread::get_id()) {}

TbcTellvane::~TbcTellvane() {
  CheckShutDown();
  Shutdown();
  DeallocateHWnd(FWindowHandle);  // frees copies still queued, unhandled
}

void TbcTellvane::Shutdown() {
  if (FSession) {
    FSession->Ended.store(true);  // its threads end without reporting anything
    if (FSession->ReceiveThread) FSession->ReceiveThread->Terminate();
    for (auto& thread : FSession->KeepAliveThreads) thread->Terminate();
    FClient.Close();
    FAliveIntervalEvent.SetEvent();
    FEndedSessions.push_back(std::move(FSession));
  }
  LoseWaiters();
  JoinEndedSessions();
}

int32_t TbcTellvane::Connect(const std::string& RemoteHost, int32_t RemotePort) {
  return ConnectEx("", 0, RemoteHost, RemotePort);
}

int32_t TbcTellvane::ConnectEx(const std::string& LocalHost, int32_t LocalPort, const std::string& RemoteHost,
                               int32_t RemotePort) {
  CheckOwnerThread("Connect");
  if (FState != rsNotConnected) return rcNotAllowed;
  JoinEndedSessions();  // no thread of an earlier session may touch the new connection
  FClient.SetLocalHost(LocalHost);
  FClient.SetLocalPort(std::to_string(LocalPort));
  FClient.SetRemoteHost(RemoteHost);
  FClient.SetRemotePort(std::to_string(RemotePort));
  if (!FClient.Connect()) {
    const int32_t error = WSAGetLastError();
    return error != 0 ? error : WSASYSCALLFAILURE;
  }
  FState = rsConnected;
  FDisconnectPosted = false;
  return rcSuccess;
}

void TbcTellvane::Disconnect() {
  CheckOwnerThread("Disconnect");
  FClient.Close();
  // A running session's receive thread reports the close itself.
  if (FState == rsConnected && !FDisconnectPosted) {
    FDisconnectPosted = true;
    DoDisconnectedEvent(drClosed);
  }
}

void TbcTellvane::SetKeepAliveInterval(int32_t Value) {
  FKeepAliveInterval.store(Value);
  FAliveIntervalEvent.SetEvent();
}

void TbcTellvane::SetResponseTimeOut(int32_t Value) { FResponseTimeOut.store(Value); }

void TbcTellvane::SetKeepAlive(bool Value) {
  CheckOwnerThread("SetKeepAlive");
  if (Value == FKeepAlive) return;
  if (FState == rsInitialized && FSession) {
    if (!Value) {
      if (FSession->KeepAliveThread != nullptr) {
        FSession->KeepAliveThread->Terminate();
        FAliveIntervalEvent.SetEvent();
        FSession->KeepAliveThread = nullptr;
      }
    } else {
      StartKeepAliveThread();
    }
  }
  FKeepAlive = Value;
}

void TbcTellvane::StartKeepAliveThread() {
  auto& threads = FSession->KeepAliveThreads;
  // Threads switched off earlier are freed once they have ended.
  std::erase_if(threads, [](const auto& thread) { return thread->Finished(); });
  threads.push_back(std::make_unique<TKeepAliveThread>(*this, *FSession));
  FSession->KeepAliveThread = threads.back().get();
}

void TbcTellvane::JoinEndedSessions() {
  for (auto& session : FEndedSessions) session->Join();
  FEndedSessions.clear();
}

// ---------------------------------------------------------------------------
// Requests

int32_t TbcTellvane::InternalInitializeSession() {
  CheckOwnerThread("InitializeSession");
  if (FState != rsConnected || FDisconnectPosted) return rcNotAllowed;
  JoinEndedSessions();
  // Known only once construction is over: a driver's destructor ends the
  // session before the core's runs.
  FDriverShutsDown = typeid(*this) != typeid(TbcTellvane);
  {
    // Numbering restarts before any thread of the session can send.
    auto lock = LockOutMessage();
    FOutMessage->Reset();
  }
  FSession = std::make_shared<TSession>();
  FSession->ReceiveThread = std::make_unique<TReceiveThread>(*this, *FSession);
  if (FKeepAlive) StartKeepAliveThread();
  FState = rsInitialized;
  return rcSuccess;
}

int32_t TbcTellvane::InternalLogin(TOutLock& Lock, TResponse* Response) {
  return MessageOutAndWait(mtLoginRsp, Lock, Response);
}

int32_t TbcTellvane::InternalSubmitMessage(TOutLock& Lock, TResponse* Response) {
  if (FState != rsLoggedIn) {
    Lock.unlock();
    if (Response != nullptr) {
      std::lock_guard lock(FResponseLock);
      *Response = FLastResponse;
    }
    return rcNotAllowed;
  }
  return MessageOutAndWait(mtSubmitRsp, Lock, Response);
}

int32_t TbcTellvane::InternalAlive(TOutLock& Lock, TResponse* Response) {
  return MessageOutAndWait(mtAliveRsp, Lock, Response);
}

int32_t TbcTellvane::InternalRequestDelivery(TOutLock& Lock, TResponse* Response) {
  return MessageOutAndWait(mtRequestDeliveryRsp, Lock, Response);
}

int32_t TbcTellvane::StartSession(const std::function<int32_t()>& LogIn) {
  const int32_t started = InternalInitializeSession();
  if (FState != rsInitialized) return started;
  if (!LogIn) {
    FState = rsLoggedIn;
    return started;
  }
  const int32_t result = LogIn();
  if (result == rcSuccess) FState = rsLoggedIn;
  return result;
}

int32_t TbcTellvane::SendRequest(TReceiveMessageType Answer, TOutLock& Lock, TResponse* Response) {
  if (Answer == mtSubmitRsp) return InternalSubmitMessage(Lock, Response);
  return MessageOutAndWait(Answer, Lock, Response);
}

// ---------------------------------------------------------------------------
// The contract's checks

#ifndef TLVN_CHECK_CONTRACT
#define TLVN_CHECK_CONTRACT 0
#endif

namespace {

[[noreturn]] void ContractBroken(const std::string& What) {
  std::fprintf(stderr, "tellvane: %s\n", What.c_str());
  std::abort();
}

}  // namespace

void TbcTellvane::CheckOwnerThread([[maybe_unused]] const char* Operation) const {
  if constexpr (TLVN_CHECK_CONTRACT) {
    if (std::this_thread::get_id() != FOwnerThread)
      ContractBroken(std::string(Operation) + " called on a thread that does not own the " + FProtocolName +
                     " component");
  }
}

bool TbcTellvane::ForeignCaller([[maybe_unused]] const char* Operation) const {
  if (std::this_thread::get_id() == FOwnerThread || tCaller.Connection == this) return false;
  if constexpr (TLVN_CHECK_CONTRACT) {
    if (!FForeignCallReported.exchange(true))  // once: a caller may well try in a loop
      std::fprintf(stderr,
                   "tellvane: %s refused with -2: called on a thread that neither owns the %s component nor runs "
                   "its session (reported once)\n",
                   Operation, FProtocolName.c_str());
  }
  return true;
}

// Shutdown() leaves no session and no unjoined thread; a session the owner's
// thread saw end leaves its threads to be joined.
void TbcTellvane::CheckShutDown() const {
  if constexpr (TLVN_CHECK_CONTRACT) {
    if (FDriverShutsDown && (FSession || !FEndedSessions.empty()))
      ContractBroken("the " + FProtocolName + " driver's destructor did not call Shutdown() first");
  }
}

TbcTellvane::TSession* TbcTellvane::CallerSession() const {
  if (tCaller.Connection == this) return static_cast<TSession*>(tCaller.Session);
  return FSession.get();
}

void TbcTellvane::MessageOut(TOutLock& Lock) {
  (void)Lock;  // proves that the caller holds the output buffer
  TSession* session = CallerSession();
  if (session != nullptr && session->Ended.load()) return;  // the connection is gone
  FClient.SendBuf(FOutMessage->Data.data(), static_cast<int>(FOutMessage->Data.size()));
  FLastSent.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

int32_t TbcTellvane::MessageOutAndWait(TReceiveMessageType Answer, TOutLock& Lock, TResponse* Response) {
  TSession* session = CallerSession();
  TWaiter waiter{Answer, FOutMessage->RequestId(), nullptr};
  {
    std::lock_guard lock(FResponseLock);
    if (session != nullptr && session->Ended.load()) {
      Lock.unlock();
      if (Response != nullptr) *Response = FLastResponse;
      return rcNoResponse;
    }
    // Registered before it is sent: no response can come ahead of its waiter.
    if (session != nullptr) FWaiters.push_back(&waiter);
  }
  MessageOut(Lock);
  Lock.unlock();

  std::unique_lock lock(FResponseLock);
  if (session != nullptr) {
    AwaitSettled(waiter, lock);
    std::erase(FWaiters, &waiter);
  }
  if (Response != nullptr) *Response = waiter.Released ? waiter.Answer : FLastResponse;
  return waiter.Released ? waiter.Answer->ResultCode : rcNoResponse;
}

// ---------------------------------------------------------------------------
// Receive thread: dispatch

void TbcTellvane::MessageIn(TSession& Session) {
  const TReceiveMessageType type = FInMessage->GetMessageType();
  switch (type) {
    case mtDeliver:
    case mtStatusReport:
      DoReceivedEvent(Session);
      break;
    case mtSubmitRsp:
      Answer(type, &TbcSMSCMessage::DecodeSubmitRspMsg);
      break;
    case mtRequestDeliveryRsp:
      Answer(type, &TbcSMSCMessage::DecodeRequestDeliveryRspMsg);
      break;
    case mtLoginRsp:
      Answer(type, &TbcSMSCMessage::DecodeLoginRspMsg);
      break;
    case mtAliveRsp:
      Answer(type, &TbcSMSCMessage::DecodeAliveRspMsg);
      break;
    case mtGeneralError:
    case mtNack:
      Answer(type, nullptr);
      break;
    default:  // the driver's to answer, or dropped
      if (OtherMessageIn(*FInMessage)) EndSession(Session, drClosed);
      break;
  }
}

void TbcTellvane::FrameDropped([[maybe_unused]] const char* Why) {
  FDroppedFrames.fetch_add(1);
#ifndef NDEBUG
  std::fprintf(stderr, "%s: received frame dropped: %s\n", FProtocolName.c_str(), Why);
#endif
}

void TbcTellvane::Answer(TReceiveMessageType Type, void (TbcSMSCMessage::*Decode)()) {
  // Matched, decoded and handed over in one hold of the lock: a request that
  // gives up or starts meanwhile cannot take another's answer.
  std::unique_lock lock(FResponseLock);
  auto answered = [&](const TWaiter* Waiter) { return Waiter->Awaits(Type) && FInMessage->Answers(Waiter->RequestId); };
  const bool waiting = std::any_of(FWaiters.begin(), FWaiters.end(), [&](auto* w) { return w->Awaits(Type); });
  const bool answers = waiting ? std::any_of(FWaiters.begin(), FWaiters.end(), answered) : FInMessage->Answers(0);
  if (!answers) return;  // a late or foreign response
  if (Decode != nullptr)
    (FInMessage.get()->*Decode)();
  else
    FInMessage->ResultCode = rcNegativeAck;
  TResponse snapshot = FMessageClass.Clone(*FInMessage);
  FLastResponse = snapshot;
  for (TWaiter* waiter : FWaiters) {
    if (!answered(waiter)) continue;
    waiter->Answer = snapshot;
    waiter->Released = true;
  }
  // Woken once the lock is free, so that the waiter does not wake into it.
  lock.unlock();
  WakeWaiters();
}

void TbcTellvane::LoseWaiters() {
  {
    std::lock_guard lock(FResponseLock);
    for (TWaiter* waiter : FWaiters) waiter->Lost = true;
  }
  WakeWaiters();
}

// Only the component's own words are touched here, never a waiter: a waiter
// may have left once the lock was released.
void TbcTellvane::WakeWaiters() {
  FWaiterSettled.fetch_add(1);
  // Either this sees the sleeper, or the sleeper's futex sees the new word.
  if (FSleepers.load() > 0) bcFutex::WakeAll(FWaiterSettled);
}

// The word is read under the lock, before the waiter's state is looked at
// for the last time: a release after that bumps the word, so the sleep does
// not begin or ends at once.
void TbcTellvane::AwaitSettled(const TWaiter& Waiter, std::unique_lock<std::mutex>& Lock) {
  const int32_t timeOut = ResponseTimeOut();
  const timespec deadline = timeOut >= 0 ? bcFutex::Deadline(timeOut) : timespec{};
  while (!Waiter.Released && !Waiter.Lost) {
    const uint32_t seen = FWaiterSettled.load();
    Lock.unlock();
    FSleepers.fetch_add(1);
    const bool woken = bcFutex::Wait(FWaiterSettled, seen, timeOut >= 0 ? &deadline : nullptr);
    FSleepers.fetch_sub(1);
    Lock.lock();
    if (!woken) break;  // timed out; a release that came meanwhile still counts
  }
}

void TbcTellvane::DoReceivedEvent(TSession& Session) {
  std::unique_ptr<TbcSMSCMessage> copy = FMessageClass.CreateCopy(*FInMessage);
  auto discard = [](const TMessage& Message) { delete reinterpret_cast<TbcSMSCMessage*>(Message.WParam); };
  std::lock_guard lock(FPostLock);
  // Once the end of the session is reported, nothing of it follows: the
  // frame stays unacknowledged, so the centre delivers it again.
  if (Session.Ended.load()) return;
  if (PostMessage(FWindowHandle, WM_RECEIVED, reinterpret_cast<WPARAM>(copy.get()), 0, discard)) copy.release();
}

void TbcTellvane::DoDisconnectedEvent(int32_t Reason) {
  if (Reason == WSAEINTR) Reason = drClosed;
  PostMessage(FWindowHandle, WM_DISCONNECTED, static_cast<WPARAM>(static_cast<intptr_t>(Reason)), 0);
}

bool TbcTellvane::EndSession(TSession& Session, int32_t Reason) {
  {
    std::lock_guard lock(FPostLock);
    if (Session.Ended.exchange(true)) return false;
  }
  FClient.Close();
  LoseWaiters();
  FAliveIntervalEvent.SetEvent();
  DoDisconnectedEvent(Reason);
  return true;
}

// ---------------------------------------------------------------------------
// Owner's thread: the hidden window

void TbcTellvane::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_RECEIVED:
      Received(Message);
      break;
    case WM_DISCONNECTED:
      Disconnected(Message);
      break;
    default:
      Message.Result = DefWindowProc(FWindowHandle, Message.Msg, Message.WParam, Message.LParam);
  }
}

void TbcTellvane::Received(TMessage& Message) {
  std::unique_ptr<TbcSMSCMessage> copy(reinterpret_cast<TbcSMSCMessage*>(Message.WParam));
  bool taken = false;
  switch (copy->GetMessageType()) {
    case mtDeliver:
      taken = MessageReceived(*copy);
      break;
    case mtStatusReport:
      taken = StatusReportReceived(*copy);
      break;
    default:
      break;
  }
  if (taken) Response(*copy);
}

void TbcTellvane::Response(const TbcSMSCMessage& Msg) {
  auto lock = LockOutMessage();
  FOutMessage->EncodeResponseMsg(Msg);
  MessageOut(lock);
}

void TbcTellvane::Disconnected(TMessage& Message) {
  const auto reason = static_cast<int32_t>(static_cast<intptr_t>(Message.WParam));
  if (FSession) FEndedSessions.push_back(std::move(FSession));  // joined before the next connection
  // The state returns to rsNotConnected after the handler, even when it throws.
  struct TStateReset {
    TbcTellvane& Self;
    ~TStateReset() {
      Self.FState = rsNotConnected;
      Self.FDisconnectPosted = false;
    }
  } reset{*this};
  if (OnDisconnected) OnDisconnected(this, reason);
}

// ---------------------------------------------------------------------------
// Operations that drivers replace

int32_t TbcTellvane::RequestDelivery() {
  if (ForeignCaller("RequestDelivery")) return rcNotAllowed;
  return Request<TbcSMSCMessage>(mtRequestDeliveryRsp, [](TbcSMSCMessage& Out) { Out.EncodeRequestDeliveryMsg(); });
}

int32_t TbcTellvane::Alive() {
  if (ForeignCaller("Alive")) return rcNotAllowed;
  return Request<TbcSMSCMessage>(mtAliveRsp, [](TbcSMSCMessage& Out) { Out.EncodeAliveMsg(); });
}

int32_t TbcTellvane::Login() {
  if (ForeignCaller("Login")) return rcNotAllowed;
  return Request<TbcSMSCMessage>(mtLoginRsp, [](TbcSMSCMessage& Out) { Out.EncodeLoginMsg(); });
}

bool TbcTellvane::MessageReceived(TbcSMSCMessage&) { return false; }

bool TbcTellvane::OtherMessageIn(const TbcSMSCMessage&) { return false; }

bool TbcTellvane::StatusReportReceived(TbcSMSCMessage&) { return false; }

int32_t TbcTellvane::InitializeSession() { return InternalInitializeSession(); }

int32_t TbcTellvane::SubmitMessage() {
  if (ForeignCaller("SubmitMessage")) return rcNotAllowed;
  return Request<TbcSMSCMessage>(mtSubmitRsp, [](TbcSMSCMessage& Out) { Out.EncodeSubmitMsg(); });
}
