// One request/response round trip through the connection core against a
// loopback responder, beside a raw socket ping-pong of the same frame sizes.
#include "RoundTrip.h"
#include "TestProtocol.h"

namespace {

const std::string kText(40, 'x');

}  // namespace

static std::vector<Bytes> Answer(const Bytes& Frame) {
  switch (Frame[2]) {
    case tkLogin: return {TestResponse(mtLoginRsp, 0)};
    case tkSubmit: return {TestResponse(mtSubmitRsp, 0, 1)};
    default: return {};
  }
}

static void RoundTrip_raw(benchmark::State& state) {
  FakeCentre centre(TestFrameLength);
  centre.SetResponder(Answer);
  RawRoundTrips(state, centre.Port(), TestFrame(tkSubmit, ToBytes(kText)), TestResponse(mtSubmitRsp, 0, 1).size());
}

static void RoundTrip_rawthread(benchmark::State& state) {
  FakeCentre centre(TestFrameLength);
  centre.SetResponder(Answer);
  RawThreadedRoundTrips(state, centre.Port(), TestFrame(tkSubmit, ToBytes(kText)),
                        TestResponse(mtSubmitRsp, 0, 1).size());
}

static void RoundTrip_library(benchmark::State& state) {
  FakeCentre centre(TestFrameLength);
  centre.SetResponder(Answer);
  LibraryRoundTrips(
      state,
      [&] {
        auto vane = std::make_unique<TTestVane>();
        vane->SetKeepAlive(false);
        if (vane->Connect("127.0.0.1", centre.Port()) != 0 || vane->InitializeSession() != 0) vane.reset();
        return vane;
      },
      [](TTestVane& vane) { return vane.SubmitMessage(kText); });
}

BENCHMARK(RoundTrip_raw)->Name("RoundTrip/raw")->UseRealTime();
BENCHMARK(RoundTrip_rawthread)->Name("RoundTrip/rawthread")->UseRealTime();
BENCHMARK(RoundTrip_library)->Name("RoundTrip/library")->UseRealTime();

ROUND_TRIP_BENCHMARK_MAIN()
