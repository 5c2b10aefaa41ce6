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
  RawPingPong client(centre.Port());
  const Bytes request = TestFrame(tkSubmit, ToBytes(kText));
  const size_t reply = TestResponse(mtSubmitRsp, 0, 1).size();
  for (auto _ : state)
    if (!client.RoundTrip(request, reply)) state.SkipWithError("round trip failed");
}

static void RoundTrip_library(benchmark::State& state) {
  FakeCentre centre(TestFrameLength);
  centre.SetResponder(Answer);
  TTestVane vane;
  vane.SetKeepAlive(false);
  if (vane.Connect("127.0.0.1", centre.Port()) != 0 || vane.InitializeSession() != 0) {
    state.SkipWithError("no session");
    return;
  }
  for (auto _ : state)
    if (vane.SubmitMessage(kText) != 0) state.SkipWithError("submit failed");
}

BENCHMARK(RoundTrip_raw)->Name("RoundTrip/raw")->UseRealTime();
BENCHMARK(RoundTrip_library)->Name("RoundTrip/library")->UseRealTime();

ROUND_TRIP_BENCHMARK_MAIN()
