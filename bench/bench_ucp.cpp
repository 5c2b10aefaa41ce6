// Cost of the UCP/EMI codec per frame: building a submission in each
// encoding, classifying a received frame and decoding a delivery.
#include "RoundTrip.h"

#include <string>

#include "UcpCentre.h"
#include "bcTellvaneUCP.h"

namespace {

// Repeats the 59-character pattern until the text reaches at least 160 characters, then cuts it to
// exactly 160: three copies make 177, which are trimmed to 160. The pattern mixes digits, braces,
// brackets, an ampersand and the euro sign with plain letters.
std::u16string Text160() {
  const std::u16string pattern = u"Meet me at 10:30 {room B} - bring 5\u20AC & the [draft] please! ";
  std::u16string text;
  while (text.size() < 160) text += pattern;
  text.resize(160);
  return text;
}

void BM_UcpEncodeSubmit(benchmark::State& state) {
  const auto encoding = static_cast<TbcEncodingType>(state.range(0));
  // Hexadecimal encoding takes 280 'A' characters; the other encodings take the 160-character
  // mixed text.
  const std::u16string text = encoding == et8BitHexadecimal ? std::u16string(280, u'A') : Text160();
  TbcSMSCMessageUCP msg;
  TAllocationCounter allocations(state);
  for (auto _ : state) {
    // The same message object is encoded again on each iteration.
    msg.EncodeSubmitMsg("0612345678", "ALPHA", text, encoding, "050003010201", {soRequestStatusReport});
    benchmark::DoNotOptimize(msg.Data.data());
  }
}
BENCHMARK(BM_UcpEncodeSubmit)->Arg(et7BitText)->Arg(et8BitHexadecimal)->Arg(etUCS2Text);

// Measures only the classification of an acknowledgement to operation 51 (reference 1). No
// allocation counter is used here.
void BM_UcpClassify(benchmark::State& state) {
  TbcSMSCMessageUCP msg;
  msg.Data = UcpAck(1, 51, "0612345678:010104120000");
  for (auto _ : state) benchmark::DoNotOptimize(msg.GetMessageType());
}
BENCHMARK(BM_UcpClassify);

void BM_UcpDecodeDelivery(benchmark::State& state) {
  TbcSMSCMessageUCP msg;
  // A delivery with hex-encoded message text of 140 'x' characters and an extra services field,
  // decoded repeatedly into the same outputs.
  msg.Data = UcpDeliver({.TRN = 7,
                         .AdC = "4912345",
                         .OAdC = "4967890",
                         .SCTS = "150604123015",
                         .MT = "3",
                         .Msg = UcpHex(std::string(140, 'x')),
                         .XSer = "0103AABBCC020108"});
  std::string destination, originator, header;
  std::u16string text;
  TbcEncodingType encoding;
  TDateTime stamp;
  TAllocationCounter allocations(state);
  for (auto _ : state) {
    msg.DecodeReceiveMsg(destination, originator, text, encoding, header, stamp);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_UcpDecodeDelivery);

}  // namespace

// A submission round trip through the component against a loopback
// responder, beside the raw ping-pongs of the same frame.
namespace {

struct TUcpSubmit {
  static constexpr auto FrameLength = UcpFrameLength;
  // Only a parsable operation-51 request is acknowledged, and the acknowledgement echoes the
  // request's TRN. Anything else gets no reply.
  static std::vector<Bytes> Answer(const Bytes& Request) {
    const auto request = ParseUcpFrame(Request);
    if (!request || request->OT != 51) return {};
    return {UcpAck(request->TRN, 51, "0612345678:010104120000")};
  }
  static Bytes Frame() {
    TbcSMSCMessageUCP msg;
    msg.EncodeSubmitMsg("0612345678", "ALPHA", Text160(), et7BitText, "", {});
    return msg.Data;
  }
  // Returns null when either the connection or the session set-up returns nonzero.
  static std::unique_ptr<TbcTellvaneUCP> Open(uint16_t Port) {
    auto vane = std::make_unique<TbcTellvaneUCP>();
    if (vane->Connect("127.0.0.1", Port) != 0 || vane->InitializeSession("0612345678", 1, 1, "", false) != 0)
      vane.reset();
    return vane;
  }
  // Text is built once as a member, so composing the 160 characters is not timed with each
  // request.
  int32_t Request(TbcTellvaneUCP& Vane) {
    return Vane.SubmitMessage("0612345678", "ALPHA", Text, et7BitText, "", {}, Stamp);
  }
  TDateTime Stamp = 0;
  std::u16string Text = Text160();
};

// The comma expression registers the round trips during static initialisation.
const bool kRoundTrips = (RegisterRoundTrips<TUcpSubmit>("SubmitRoundTrip"), true);

}  // namespace

ROUND_TRIP_BENCHMARK_MAIN()
