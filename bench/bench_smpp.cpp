// The SMPP driver: encoding and decoding of a submit_sm and of a deliver_sm
// receipt, and a submit_sm round trip through the component against a
// loopback responder beside a raw socket ping-pong of the same PDU sizes.
#include "../tests/smpp/SmppPdu.h"
#include "RoundTrip.h"
#include "bcTellvaneSMPP.h"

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

static void Decode_deliver_sm_receipt(benchmark::State& state) {
  TbcSMSCMessageSMPP msg;
  DeliverSm receipt;
  receipt.EsmClass = 0x04;
  receipt.Options = Tlv(0x001E, CBody("1234567890")) + Tlv(0x0427, {2});
  msg.Data = receipt.Text(kReceipt).Build(7);
  TReceiveMessageType type;
  std::string id, destination, originator, header;
  uint8_t destTON, destNPI, origTON, origNPI, status;
  std::u16string text;
  TbcEncodingType encoding;
  int32_t reason;
  for (auto _ : state) {
    msg.DecodeReceiveMsg(type, id, destination, destTON, destNPI, originator, origTON, origNPI, text, encoding,
                         header, status, reason);
    benchmark::DoNotOptimize(id.data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Encode_submit_sm);
BENCHMARK(Decode_submit_sm_resp);
BENCHMARK(Encode_deliver_sm_resp);
BENCHMARK(Decode_deliver_sm_receipt);

// The PDU the library sends, so that the raw ping-pong moves the same sizes.
static Bytes SubmitPdu() {
  TbcSMSCMessageSMPP msg;
  msg.Reset();
  msg.EncodeSubmitMsg("4915551234", 1, 1, "456", 1, 1, kText, et7BitText, "", {}, 0, 0);
  return msg.Data;
}

static void RoundTrip_raw(benchmark::State& state) {
  FakeCentre centre(SmppFrameLength);
  centre.SetResponder(Answer);
  const Bytes request = SubmitPdu();
  RawRoundTrips(state, centre.Port(), request, Answer(request).front().size());
}

static void RoundTrip_rawthread(benchmark::State& state) {
  FakeCentre centre(SmppFrameLength);
  centre.SetResponder(Answer);
  const Bytes request = SubmitPdu();
  RawThreadedRoundTrips(state, centre.Port(), request, Answer(request).front().size());
}

static void RoundTrip_library(benchmark::State& state) {
  FakeCentre centre(SmppFrameLength);
  centre.SetResponder(Answer);
  LibraryRoundTrips(
      state,
      [&] {
        auto vane = std::make_unique<TbcTellvaneSMPP>();
        vane->SetKeepAlive(false);
        if (vane->Connect("127.0.0.1", centre.Port()) != 0 || vane->InitializeSession("bench", "", 1, 1, "") != 0) vane.reset();
        return vane;
      },
      [id = std::string()](TbcTellvaneSMPP& vane) mutable {
        return vane.SubmitMessage("4915551234", 1, 1, "456", 1, 1, kText, et7BitText, "", {}, id);
      });
}

BENCHMARK(RoundTrip_raw)->Name("SubmitRoundTrip/raw")->UseRealTime();
BENCHMARK(RoundTrip_rawthread)->Name("SubmitRoundTrip/rawthread")->UseRealTime();
BENCHMARK(RoundTrip_library)->Name("SubmitRoundTrip/library")->UseRealTime();

ROUND_TRIP_BENCHMARK_MAIN()
