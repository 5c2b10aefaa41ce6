// The SEMA driver: encoding of a submission in each encoding, decoding of a
// delivery and of a status report, and a submit round trip through the
// component against a loopback responder beside a raw socket ping-pong of the
// same frame sizes.
#include "RoundTrip.h"
#include "SemaCentre.h"
#include "bcTellvaneSEMA.h"

using namespace sematest;

namespace {

// Hexadecimal submissions take kHexText instead of kText, at twice the length (240 characters
// against 120).
const std::u16string kText(120, u'x');
const std::u16string kHexText(240, u'A');

// Loopback responder: a submit gets a submit response that carries the request's reference, a
// request for delivery gets a result for its reference and operation, and any other frame gets an
// empty list, so nothing is sent back.
std::vector<Bytes> Answer(const Bytes& Request) {
  const uint8_t operation = SemaOperation(Request);
  if (operation == kOpSubmit) return {SemaSubmitResponse(SemaReference(Request), 0, 12345, "040622123015+0")};
  if (operation == kOpRequestDelivery) return {SemaResult(SemaReference(Request), operation, 0)};
  return {};
}

}  // namespace

// range(0) carries the encoding given by Arg at registration. The message is built once outside
// the loop, so each iteration encodes again into the same object.
static void Encode_submit(benchmark::State& state) {
  const auto encoding = static_cast<TbcEncodingType>(state.range(0));
  const std::u16string& text = encoding == et8BitHexadecimal ? kHexText : kText;
  TbcSMSCMessageSEMA msg;
  TAllocationCounter allocations(state);
  for (auto _ : state) {
    msg.EncodeSubmitMsg("4915551234", "Shop", 5, 0, text, encoding, "050003AA0201", {soRequestStatusReport});
    // Keeps the encoded bytes alive so the encode call is not optimised away.
    benchmark::DoNotOptimize(msg.Data.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// The delivery frame (reference 7, request class, delivery operation) is built once. Each
// iteration decodes it again into the same output variables, so repeated decodes reuse them.
static void Decode_delivery(benchmark::State& state) {
  SemaDelivery d;
  d.Flags = 0x02;
  d.UserDataLength = 10;
  d.UserData = HexStrToBin("050003010201C2E231");
  TbcSMSCMessageSEMA msg;
  msg.Data = SemaFrame(7, kClassRequest, kOpDelivery, d.Body());
  std::string destination, originator, header;
  uint8_t destTON, destNPI, origTON, origNPI;
  std::u16string text;
  TbcEncodingType encoding;
  TDateTime stamp;
  TAllocationCounter allocations(state);
  for (auto _ : state) {
    msg.DecodeReceiveMsg(destination, destTON, destNPI, originator, origTON, origNPI, text, encoding, header, stamp);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// A status report with one failure octet, decoded repeatedly into the same outputs, as
// Decode_delivery does.
static void Decode_status_report(benchmark::State& state) {
  SemaStatusReport r;
  r.Status = 1;
  r.Failure = {0x22};
  TbcSMSCMessageSEMA msg;
  msg.Data = SemaFrame(7, kClassRequest, kOpStatusReport, r.Body());
  std::string id, destination, originator;
  TDateTime first, second;
  uint8_t origTON, origNPI, status;
  int32_t reason;
  TAllocationCounter allocations(state);
  for (auto _ : state) {
    msg.DecodeStatusReportMsg(id, first, destination, originator, origTON, origNPI, status, reason, second);
    benchmark::DoNotOptimize(id.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Three runs, one for each encoding, each passed as range(0) to Encode_submit.
BENCHMARK(Encode_submit)->Arg(et7BitText)->Arg(et8BitHexadecimal)->Arg(etUCS2Text);
BENCHMARK(Decode_delivery);
BENCHMARK(Decode_status_report);

// A submission round trip through the component against a loopback
// responder, beside the raw ping-pongs of the same frame.
namespace {

// Gives RegisterRoundTrips the frame length, the responder, the raw frame and a way to open the
// component and send one request. Frame encodes the same submission that Request sends.
struct TSemaSubmit {
  static constexpr auto FrameLength = SemaFrameLength;
  static std::vector<Bytes> Answer(const Bytes& Request) { return ::Answer(Request); }
  static Bytes Frame() {
    TbcSMSCMessageSEMA msg;
    msg.EncodeSubmitMsg("4915551234", "456", 1, 1, kText, et7BitText, "", {});
    return msg.Data;
  }
  static std::unique_ptr<TbcTellvaneSEMA> Open(uint16_t Port) {
    auto vane = std::make_unique<TbcTellvaneSEMA>();
    // Any nonzero result from Connect or InitializeSession empties the pointer, so Open returns
    // null.
    if (vane->Connect("127.0.0.1", Port) != 0 || vane->InitializeSession("123", 1, 1) != 0) vane.reset();
    return vane;
  }
  // Id and Stamp are members, so every request writes its outputs into the same strings.
  int32_t Request(TbcTellvaneSEMA& Vane) {
    return Vane.SubmitMessage("4915551234", "456", 1, 1, kText, et7BitText, "", {}, Id, Stamp);
  }
  std::string Id;
  TDateTime Stamp = 0;
};

// The comma expression runs the registration during static initialisation, before main starts the
// benchmarks.
const bool kRoundTrips = (RegisterRoundTrips<TSemaSubmit>("SubmitRoundTrip"), true);

}  // namespace

ROUND_TRIP_BENCHMARK_MAIN()
