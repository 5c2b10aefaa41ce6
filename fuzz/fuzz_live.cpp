// A live component fed through a loopback socket: the first input octet picks
// the driver (bits 0-1) and, when bits 2-4 are all set, has the owner wait on
// a keep-alive meanwhile; the rest is what the centre sends before it closes
// the connection. Each session must end with exactly one disconnection
// report, promptly.
#include <chrono>
#include <memory>

#include "FrameFuzz.h"
#include "Pump.h"
#include "TestProtocol.h"
#include "bcTellvaneCIMD2.h"
#include "bcTellvaneSEMA.h"
#include "bcTellvaneSMPP.h"
#include "bcTellvaneUCP.h"

namespace {

// A driver whose session starts without a login, so that the fuzzed bytes
// meet the receive side at once.
template <class TDriver>
class TStarted : public TDriver {
 public:
  ~TStarted() override { this->Shutdown(); }
  using TDriver::InternalInitializeSession;
};

std::unique_ptr<TbcTellvane> Driver(uint8_t Selector) {
  switch (Selector % 4) {
    case 0:
      return std::make_unique<TStarted<TbcTellvaneUCP>>();
    case 1:
      return std::make_unique<TStarted<TbcTellvaneCIMD2>>();
    case 2:
      return std::make_unique<TStarted<TbcTellvaneSMPP>>();
    default:
      return std::make_unique<TStarted<TbcTellvaneSEMA>>();
  }
}

int32_t Start(TbcTellvane& Vane, uint8_t Selector) {
  switch (Selector % 4) {
    case 0:
      return static_cast<TStarted<TbcTellvaneUCP>&>(Vane).InternalInitializeSession();
    case 1:
      return static_cast<TStarted<TbcTellvaneCIMD2>&>(Vane).InternalInitializeSession();
    case 2:
      return static_cast<TStarted<TbcTellvaneSMPP>&>(Vane).InternalInitializeSession();
    default:
      return static_cast<TStarted<TbcTellvaneSEMA>&>(Vane).InternalInitializeSession();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace std::chrono_literals;
  static FakeCentre centre([](const Bytes& Buffer) { return Buffer.size(); });
  if (Size == 0) return 0;
  const uint8_t selector = Data[0];
  const Bytes stream(Data + 1, Data + Size);

  auto vane = Driver(selector);
  int reports = 0;
  vane->OnDisconnected = [&](TObject*, int32_t) { ++reports; };
  vane->SetResponseTimeOut(20);
  FuzzRequire(vane->Connect("127.0.0.1", centre.Port()) == 0, "connects");
  FuzzRequire(centre.WaitForClient(5s), "the centre sees the client");
  FuzzRequire(Start(*vane, selector) == rcSuccess, "the session starts");
  centre.Send(stream);
  if ((selector & 0x1C) == 0x1C) (void)vane->Alive();  // waits while the receive side reads the stream
  centre.CloseClient();
  FuzzRequire(PumpUntil([&] { return reports > 0; }, 10s), "the session ends and reports it");
  PumpFor(1ms);
  FuzzRequire(reports == 1, "exactly one disconnection report");
  vane.reset();
  FuzzRequire(centre.WaitForClientClosed(5s), "the connection is closed");
  return 0;
}
