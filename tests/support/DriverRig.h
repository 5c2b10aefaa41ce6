// One of the four drivers with what a scripted centre needs to hold a session
// with it: the centre's framer, what each client frame is, the centre's
// positive answer to a request, a delivery, lengths a header can give, and
// the component's login and submission with fixed arguments. For tests and
// benchmarks that run one scenario over every driver.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "AliveRecorder.h"
#include "FakeCentre.h"
#include "bcTellvane.h"

enum class TDriver { UCP, CIMD2, SMPP, SEMA };
inline constexpr TDriver kDrivers[] = {TDriver::UCP, TDriver::CIMD2, TDriver::SMPP, TDriver::SEMA};

// What a frame from the client is, to the centre.
enum class TClientFrame { Login, Submit, KeepAlive, Acknowledgement, Other };

// A frame header giving a zero, a tiny (below the header, when the protocol
// has one) or the largest length the header can write; for CIMD2, which has
// no length, an empty frame, a one-character frame and a start that no end
// follows within the largest frame.
enum class TLength { Zero, Tiny, Huge };

class DriverRig {
 public:
  static std::unique_ptr<DriverRig> Make(TDriver Driver);
  virtual ~DriverRig() = default;

  virtual const char* Name() const = 0;
  // The component, until DestroyVane.
  virtual TbcTellvane& Vane() = 0;
  virtual void DestroyVane() = 0;
  virtual FakeCentre::Framer Framer() const = 0;
  virtual TClientFrame Kind(const Bytes& Frame) const = 0;
  // The centre's positive answer to a request; nothing for any other frame.
  virtual std::optional<Bytes> Answer(const Bytes& Request) const = 0;
  // A delivered message; Number tells one from another.
  virtual Bytes Delivery(int Number) const = 0;
  virtual Bytes Length(TLength Which) const = 0;

  // The session start (a login, or SEMA's request delivery) and a submission.
  virtual int32_t LogIn() = 0;
  virtual int32_t Submit() = 0;
  // Counts the deliveries handed to the application (owner's thread).
  virtual void CountDeliveries(std::atomic<int>& Count) = 0;

  // What every Alive of the component returned, the keep-alive thread's
  // included; kept past DestroyVane.
  ResultLog AliveResults;
};
