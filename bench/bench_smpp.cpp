// The SMPP driver: encoding and decoding of a submit_sm and of a deliver_sm
// receipt, and a submit_sm round trip through the component against a
// loopback responder beside a raw socket ping-pong of the same PDU sizes.
#include "RoundTrip.h"
#include "SmppPdu.h"
#include "bcTellvaneSMPP.h"

#include <array>
#include <cstring>
#include <deque>

// The order matters: the parameters header uses the structures'.
extern "C" {
#include <libsmpp34/smpp34.h>
#include <libsmpp34/smpp34_structs.h>

#include <libsmpp34/smpp34_params.h>
}

using namespace smpptest;

namespace {

const std::u16string kText(120, u'x');
const std::string kReceipt =
    "id:1234567890 sub:001 dlvrd:001 submit date:2401011200 done date:2401011201 stat:DELIVRD err:000 text:Hello";

std::vector<Bytes> Answer(const Bytes& Request) {
  const uint32_t command = Get32(Request, 4);
  if (command != 0x00000009 && command != 0x00000004) return {};
  return {Pdu(command | 0x80000000, 0, Get32(Request, 12), CBody("0123456789"))};
}

}  // namespace

static void Encode_submit_sm(benchmark::State& state) {
  TbcSMSCMessageSMPP msg;
  msg.Reset();
  TAllocationCounter allocations(state);
  for (auto _ : state) {
    msg.EncodeSubmitMsg("4915551234", 1, 1, "Shop", 5, 0, kText, et7BitText, "050003AA0201",
                        {soRequestStatusReport, soValidityPeriodRelative}, 0, 1.5);
    benchmark::DoNotOptimize(msg.Data.data());
  }
  state.SetItemsProcessed(state.iterations());
}

static void Decode_submit_sm_resp(benchmark::State& state) {
  TbcSMSCMessageSMPP msg;
  msg.Data = Pdu(0x80000004, 0, 2, CBody("0123456789"));
  TAllocationCounter allocations(state);
  for (auto _ : state) {
    msg.DecodeSubmitRspMsg();
    benchmark::DoNotOptimize(msg.MessageID.data());
  }
  state.SetItemsProcessed(state.iterations());
}

static void Encode_deliver_sm_resp(benchmark::State& state) {
  TbcSMSCMessageSMPP received, msg;
  received.Data = DeliverSm{}.Text(kReceipt).Build(7);
  for (auto _ : state) {
    msg.EncodeResponseMsg(received);
    benchmark::DoNotOptimize(msg.Data.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Decodes the deliver_sm in Frame over and over into the same fields, as a
// receive loop does.
static void DecodeDeliverLoop(benchmark::State& state, std::vector<uint8_t> Frame) {
  TbcSMSCMessageSMPP msg;
  msg.Data = std::move(Frame);
  TReceiveMessageType type;
  std::string id, destination, originator, header;
  uint8_t destTON, destNPI, origTON, origNPI, status;
  std::u16string text;
  TbcEncodingType encoding;
  int32_t reason;
  TAllocationCounter allocations(state);
  for (auto _ : state) {
    msg.DecodeReceiveMsg(type, id, destination, destTON, destNPI, originator, origTON, origNPI, text, encoding, header,
                         status, reason);
    benchmark::DoNotOptimize(id.data());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}

static void Decode_deliver_sm_receipt(benchmark::State& state) {
  DeliverSm receipt;
  receipt.EsmClass = 0x04;
  receipt.Options = Tlv(0x001E, CBody("1234567890")) + Tlv(0x0427, {2});
  DecodeDeliverLoop(state, receipt.Text(kReceipt).Build(7));
}

BENCHMARK(Encode_submit_sm);
BENCHMARK(Decode_submit_sm_resp);
BENCHMARK(Encode_deliver_sm_resp);
BENCHMARK(Decode_deliver_sm_receipt);

// The same short-text submit_sm and deliver_sm through this library and
// through libsmpp34 (Debian's C library), from the same inputs to the same
// outputs: "<name>/library" beside "<name>/libsmpp34".
namespace {

const std::string kShortText = "Your code is 417263";
const std::u16string kShortWideText(kShortText.begin(), kShortText.end());
const Bytes kShortDeliver = [] {
  DeliverSm deliver;
  deliver.Source = "4915551234";
  deliver.Destination = "456";
  return deliver.Text(kShortText).Build(7);
}();

}  // namespace

static void EncodeShortSubmit_library(benchmark::State& state) {
  TbcSMSCMessageSMPP msg;
  msg.Reset();
  TAllocationCounter allocations(state);
  for (auto _ : state) {
    msg.EncodeSubmitMsg("4915551234", 1, 1, "456", 1, 1, kShortWideText, et7BitText, "", {}, 0, 0);
    benchmark::DoNotOptimize(msg.Data.data());
  }
}

static void EncodeShortSubmit_libsmpp34(benchmark::State& state) {
  uint8_t buffer[512];
  uint32_t sequence = 1;
  for (auto _ : state) {
    submit_sm_t pdu{};
    pdu.command_id = SUBMIT_SM;
    pdu.sequence_number = sequence++;
    pdu.source_addr_ton = 1;
    pdu.source_addr_npi = 1;
    std::strcpy(reinterpret_cast<char*>(pdu.source_addr), "456");
    pdu.dest_addr_ton = 1;
    pdu.dest_addr_npi = 1;
    std::strcpy(reinterpret_cast<char*>(pdu.destination_addr), "4915551234");
    pdu.sm_length = static_cast<uint8_t>(kShortText.size());
    std::memcpy(pdu.short_message, kShortText.data(), kShortText.size());
    int length = 0;
    if (smpp34_pack(SUBMIT_SM, buffer, sizeof buffer, &length, &pdu) != 0) {
      state.SkipWithError(smpp34_strerror);
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
}

static void DecodeShortDeliver_library(benchmark::State& state) { DecodeDeliverLoop(state, kShortDeliver); }

static void DecodeShortDeliver_libsmpp34(benchmark::State& state) {
  deliver_sm_t pdu{};
  for (auto _ : state) {
    if (smpp34_unpack(DELIVER_SM, &pdu, kShortDeliver.data(), static_cast<int>(kShortDeliver.size())) != 0) {
      state.SkipWithError(smpp34_strerror);
      break;
    }
    benchmark::DoNotOptimize(pdu.short_message);
    destroy_tlv(pdu.tlv);
  }
}

BENCHMARK(EncodeShortSubmit_library)->Name("EncodeShortSubmit/library");
BENCHMARK(EncodeShortSubmit_libsmpp34)->Name("EncodeShortSubmit/libsmpp34");
BENCHMARK(DecodeShortDeliver_library)->Name("DecodeShortDeliver/library");
BENCHMARK(DecodeShortDeliver_libsmpp34)->Name("DecodeShortDeliver/libsmpp34");

// A submission round trip through the component against a loopback
// responder, beside the raw ping-pongs of the same PDU.
namespace {

struct TSmppSubmit {
  static constexpr auto FrameLength = SmppFrameLength;
  static std::vector<Bytes> Answer(const Bytes& Request) { return ::Answer(Request); }
  static Bytes Frame() {
    TbcSMSCMessageSMPP msg;
    msg.Reset();
    msg.EncodeSubmitMsg("4915551234", 1, 1, "456", 1, 1, kText, et7BitText, "", {}, 0, 0);
    return msg.Data;
  }
  static std::unique_ptr<TbcTellvaneSMPP> Open(uint16_t Port) {
    auto vane = std::make_unique<TbcTellvaneSMPP>();
    if (vane->Connect("127.0.0.1", Port) != 0 || vane->InitializeSession("bench", "", 1, 1, "") != 0) vane.reset();
    return vane;
  }
  int32_t Request(TbcTellvaneSMPP& Vane) {
    return Vane.SubmitMessage("4915551234", 1, 1, "456", 1, 1, kText, et7BitText, "", {}, Id);
  }
  std::string Id;
};

const bool kRoundTrips = (RegisterRoundTrips<TSmppSubmit>("SubmitRoundTrip"), true);

}  // namespace

// Deliveries pushed by a loopback centre as fast as their acknowledgements
// return, with a window of deliver_sm in flight: handled on the owner's
// thread through the component, beside raw receivers (one thread, and a
// reading thread handing over to the acknowledging one) that read the same
// PDUs and acknowledge each with the same deliver_sm_resp.
namespace {

constexpr uint32_t kDeliverSmResp = 0x80000005;

const Bytes kDelivery = [] {
  DeliverSm deliver;
  deliver.Source = "4915551234";
  deliver.Destination = "456";
  return deliver.Text("Your code is 417263").Build(9);
}();

// Answers the bind, and each acknowledgement with the next delivery.
std::vector<Bytes> PushOnAcknowledgement(const Bytes& Frame) {
  const uint32_t command = Get32(Frame, 4);
  if (command == kDeliverSmResp) return {kDelivery};
  return Answer(Frame);
}

void OpenWindow(FakeCentre& Centre, int64_t Window) {
  Bytes deliveries;
  for (int64_t i = 0; i < Window; ++i) deliveries.insert(deliveries.end(), kDelivery.begin(), kDelivery.end());
  Centre.Send(deliveries);
}

}  // namespace

// Cuts whole PDUs out of a socket's stream, reading more only when the next
// one is not all there yet.
class TPduStream {
 public:
  explicit TPduStream(int Fd) : FFd(Fd), FBuffer(4096) {}
  // The next PDU's first 16 octets (its header), or false when the stream ended.
  bool Next(std::array<uint8_t, 16>& Header) {
    while (FTail - FHead < 16 || FTail - FHead < Length()) {
      if (FHead > 0) {
        std::copy(FBuffer.begin() + FHead, FBuffer.begin() + FTail, FBuffer.begin());
        FTail -= FHead;
        FHead = 0;
      }
      const ssize_t n = recv(FFd, FBuffer.data() + FTail, FBuffer.size() - FTail, 0);
      if (n <= 0) return false;
      FTail += static_cast<size_t>(n);
    }
    std::copy_n(FBuffer.begin() + FHead, 16, Header.begin());
    FHead += Length();
    return true;
  }

 private:
  size_t Length() const {
    const uint8_t* pdu = FBuffer.data() + FHead;
    return static_cast<size_t>(pdu[0] << 24 | pdu[1] << 16 | pdu[2] << 8 | pdu[3]);
  }
  int FFd;
  Bytes FBuffer;
  size_t FHead = 0, FTail = 0;
};

// The deliver_sm_resp of a deliver_sm: its sequence number, no message id.
Bytes DeliverSmResp(const std::array<uint8_t, 16>& Header) {
  return {0, 0, 0, 17, 0x80, 0, 0, 5, 0, 0, 0, 0, Header[12], Header[13], Header[14], Header[15], 0};
}

// A single-threaded receiver: reads each deliver_sm and acknowledges it.
class TRawReceiver {
 public:
  // Connects to Centre and opens a window of Window deliveries.
  TRawReceiver(FakeCentre& Centre, int64_t Window) : FFd(ConnectLoopback(Centre.Port())), FStream(FFd) {
    if (FFd >= 0 && Centre.WaitForClient()) {
      OpenWindow(Centre, Window);
      FConnected = true;
    }
  }
  ~TRawReceiver() {
    if (FFd >= 0) close(FFd);
  }
  bool Connected() const { return FConnected; }
  // Takes one delivery and acknowledges it; false when the connection is lost.
  bool Step() { return FStream.Next(FHeader) && SendAll(FFd, DeliverSmResp(FHeader)); }

 private:
  int FFd;
  bool FConnected = false;
  TPduStream FStream;
  std::array<uint8_t, 16> FHeader{};
};

// The same through the component: each delivery handled on this (the
// owner's) thread, which acknowledges it once the handler has run.
class TLibraryReceiver {
 public:
  TLibraryReceiver(FakeCentre& Centre, int64_t Window) {
    FVane.OnMessageReceived = [this](TObject*, const std::string&, uint8_t, uint8_t, const std::string&, uint8_t,
                                     uint8_t, const std::u16string&, TbcEncodingType,
                                     const std::string&) { ++FHandled; };
    if (FVane.Connect("127.0.0.1", Centre.Port()) == 0 && FVane.InitializeSession("bench", "", 1, 1, "") == 0) {
      OpenWindow(Centre, Window);
      FConnected = true;
    }
  }
  bool Connected() const { return FConnected; }
  // Pumps the queue until a delivery has been handled; false when none comes.
  bool Step() {
    while (FHandled == 0) {
      if (!MessageQueue::WaitMessage(5000)) return false;
      MessageQueue::ProcessMessages();
    }
    --FHandled;
    return true;
  }

 private:
  TbcTellvaneSMPP FVane;
  int64_t FHandled = 0;
  bool FConnected = false;
};

template <class TReceiver>
void Deliveries(benchmark::State& state) {
  FakeCentre centre(SmppFrameLength);
  centre.SetResponder(PushOnAcknowledgement);
  TKernelCounters counters(state);
  {
    TReceiver receiver(centre, state.range(0));
    if (!receiver.Connected()) {
      state.SkipWithError("no connection");
      return;
    }
    for (auto _ : state) {
      if (!receiver.Step()) {
        state.SkipWithError("connection lost");
        break;
      }
    }
  }  // the component's threads end before the counters report
}

static void Deliveries_raw(benchmark::State& state) { Deliveries<TRawReceiver>(state); }

static void Deliveries_rawthread(benchmark::State& state) {
  FakeCentre centre(SmppFrameLength);
  centre.SetResponder(PushOnAcknowledgement);
  TKernelCounters counters(state);
  const int fd = ConnectLoopback(centre.Port());
  if (fd < 0 || !centre.WaitForClient()) {
    state.SkipWithError("no connection");
    return;
  }
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::array<uint8_t, 16>> received;
  bool ended = false;
  std::thread reader([&] {
    TPduStream stream(fd);
    std::array<uint8_t, 16> header{};
    bool more = true;
    while (more) {
      more = stream.Next(header);
      {
        std::lock_guard guard(lock);
        if (more) received.push_back(header);
        ended = !more;
      }
      changed.notify_one();
    }
  });
  OpenWindow(centre, state.range(0));
  for (auto _ : state) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return !received.empty() || ended; });
    if (received.empty()) {
      state.SkipWithError("connection lost");
      break;
    }
    const auto header = received.front();
    received.pop_front();
    guard.unlock();
    if (!SendAll(fd, DeliverSmResp(header))) {
      state.SkipWithError("connection lost");
      break;
    }
  }
  shutdown(fd, SHUT_RDWR);
  reader.join();
  close(fd);
}

static void Deliveries_library(benchmark::State& state) { Deliveries<TLibraryReceiver>(state); }

// The component and the single-threaded receiver, each with a centre of its
// own, in alternating timed blocks of deliveries (AlternateBlocks).
static void Deliveries_alternating(benchmark::State& state) {
  FakeCentre centre(SmppFrameLength), rawCentre(SmppFrameLength);
  centre.SetResponder(PushOnAcknowledgement);
  rawCentre.SetResponder(PushOnAcknowledgement);
  TLibraryReceiver library(centre, state.range(0));
  TRawReceiver raw(rawCentre, state.range(0));
  if (!library.Connected() || !raw.Connected()) {
    state.SkipWithError("no connection");
    return;
  }
  AlternateBlocks(
      state, "raw", [&] { return library.Step(); }, [&] { return raw.Step(); });
}

BENCHMARK(Deliveries_raw)->Name("Deliveries1/raw")->Arg(1)->UseRealTime();
BENCHMARK(Deliveries_rawthread)->Name("Deliveries1/rawthread")->Arg(1)->UseRealTime();
BENCHMARK(Deliveries_library)->Name("Deliveries1/library")->Arg(1)->UseRealTime();
BENCHMARK(Deliveries_alternating)->Name("Deliveries1/alternating")->Arg(1)->UseRealTime();
BENCHMARK(Deliveries_raw)->Name("Deliveries16/raw")->Arg(16)->UseRealTime();
BENCHMARK(Deliveries_rawthread)->Name("Deliveries16/rawthread")->Arg(16)->UseRealTime();
BENCHMARK(Deliveries_library)->Name("Deliveries16/library")->Arg(16)->UseRealTime();
BENCHMARK(Deliveries_alternating)->Name("Deliveries16/alternating")->Arg(16)->UseRealTime();

ROUND_TRIP_BENCHMARK_MAIN()
