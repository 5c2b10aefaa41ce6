// Cost of the CIMD2 codec per frame: building a submission in each encoding,
// classifying a received frame, and decoding a delivered message and a
// status report.
#include "RoundTrip.h"

#include <string>

#include "Cimd2Centre.h"
#include "bcTellvaneCIMD2.h"

namespace {

// Repeats the 59-unit pattern until there are at least 160 code units, then cuts to exactly 160:
// three copies give 177 units, and resize drops the last 17.
std::u16string Text160() {
  const std::u16string pattern = u"Meet me at 10:30 {room B} - bring 5\u20AC & the [draft] please! ";
  std::u16string text;
  while (text.size() < 160) text += pattern;
  text.resize(160);
  return text;
}

void BM_Cimd2EncodeSubmit(benchmark::State& state) {
  // Each Arg below passes one TbcEncodingType value as range(0), so one run is made per encoding.
  const auto encoding = static_cast<TbcEncodingType>(state.range(0));
  std::u16string text = Text160();
  // The 8-bit and UCS-2 cases get inputs of their own sizes in place of the 160-unit text.
  if (encoding == et8BitHexadecimal) text = std::u16string(280, u'A');
  if (encoding == etUCS2Text) text.resize(70);
  TbcSMSCMessageCIMD2 msg;
  // The message is reset once and then reused, so every iteration encodes into the same object.
  msg.Reset();
  for (auto _ : state) {
    msg.EncodeSubmitMsg("+358401234567", "Shop", text, encoding, "050003010201", {soRequestStatusReport});
    // Handing the encoded data to DoNotOptimize keeps the encoding from being discarded as unused.
    benchmark::DoNotOptimize(msg.Data.data());
  }
}
BENCHMARK(BM_Cimd2EncodeSubmit)->Arg(et7BitText)->Arg(et8BitHexadecimal)->Arg(etUCS2Text);

// The 7-bit text alone, as EncodeSubmit/0 writes it.
void BM_Cimd2WideToText(benchmark::State& state) {
  const std::u16string text = Text160();
  for (auto _ : state) benchmark::DoNotOptimize(bcTellvaneCIMD2::WideToCIMD2Text(text));
}
BENCHMARK(BM_Cimd2WideToText);

void BM_Cimd2Classify(benchmark::State& state) {
  TbcSMSCMessageCIMD2 msg;
  // The frame is built once before the loop, so only GetMessageType is timed.
  msg.Data = Cimd2Frame(53, 3, {{60, "040622123015"}});
  for (auto _ : state) benchmark::DoNotOptimize(msg.GetMessageType());
}
BENCHMARK(BM_Cimd2Classify);

void BM_Cimd2DecodeDelivery(benchmark::State& state) {
  TbcSMSCMessageCIMD2 msg;
  msg.Data = Cimd2Frame(20, 7,
                        {{21, "123"},
                         {23, "+358401234567"},
                         {30, "8"},
                         {32, "050003010201"},
                         {34, std::string(280, 'A')},
                         {60, "040622123015"}});
  std::string destination, originator, header;
  std::u16string text;
  TbcEncodingType encoding;
  TDateTime stamp;
  // A receiver keeps its strings: once they have room, decoding allocates nothing.
  msg.DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
  // Constructed after the first decode, so the counter sees only the loop's allocations and not
  // the ones that first size the output strings.
  TAllocationCounter allocations(state);
  for (auto _ : state) {
    msg.DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_Cimd2DecodeDelivery);

void BM_Cimd2DecodeStatusReport(benchmark::State& state) {
  TbcSMSCMessageCIMD2 msg;
  msg.Data = Cimd2Frame(23, 9, {{21, "123"}, {60, "040622123015"}, {61, "4"}, {62, "5"}, {63, "040622123100"}});
  std::string destination;
  uint8_t status;
  int32_t reason;
  TDateTime messageStamp, stamp;
  // No warm-up call comes before this counter, so allocations made by the first decode are counted
  // too.
  TAllocationCounter allocations(state);
  for (auto _ : state) {
    msg.DecodeStatusReportMsg(messageStamp, destination, status, reason, stamp);
    benchmark::DoNotOptimize(reason);
  }
}
BENCHMARK(BM_Cimd2DecodeStatusReport);

}  // namespace

// A submission round trip through the component against a loopback
// responder, beside the raw ping-pongs of the same frame.
namespace {

struct TCimd2Submit {
  static constexpr auto FrameLength = Cimd2FrameLength;
  static std::vector<Bytes> Answer(const Bytes& Request) {
    const auto request = ParseCimd2Frame(Request);
    // Frames that fail to parse, and any op code other than 1 or 3, get no answer.
    // RegisterRoundTrips takes front() of the answer to Frame() as the reply size, so Frame() has
    // to be one of the answered kinds.
    if (!request || (request->OpCode != 1 && request->OpCode != 3)) return {};
    return {Cimd2Answer(*request, {{60, "040622123015"}})};
  }
  static Bytes Frame() {
    TbcSMSCMessageCIMD2 msg;
    // Uses the arguments that Request passes to SubmitMessage, so the raw clients send a
    // comparable submission.
    msg.EncodeSubmitMsg("+358401234567", "Shop", Text160(), et7BitText, "", {});
    return msg.Data;
  }
  static std::unique_ptr<TbcTellvaneCIMD2> Open(uint16_t Port) {
    auto vane = std::make_unique<TbcTellvaneCIMD2>();
    // If either the connection or the session fails, the pointer is reset, and the harness reports
    // that as no session.
    if (vane->Connect("127.0.0.1", Port) != 0 || vane->InitializeSession("bench", "secret") != 0) vane.reset();
    return vane;
  }
  int32_t Request(TbcTellvaneCIMD2& Vane) {
    return Vane.SubmitMessage("+358401234567", "Shop", Text, et7BitText, "", {}, Stamp);
  }
  // Stamp receives SubmitMessage's output on every call, and Text is built once per case object
  // rather than once per request.
  TDateTime Stamp = 0;
  std::u16string Text = Text160();
};

// The comma expression runs the registration during static initialization, before main starts the
// benchmarks.
const bool kRoundTrips = (RegisterRoundTrips<TCimd2Submit>("SubmitRoundTrip"), true);

}  // namespace

ROUND_TRIP_BENCHMARK_MAIN()
