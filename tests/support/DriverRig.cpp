/*
 * Gives each of the four drivers a rig that lets a scenario run without knowing the protocol.
 * Rig<TVane> owns the component, built as a TAliveRecorder so that each Alive result lands in the
 * base's AliveResults. Each subclass adds the protocol's framer, a sorter of client frames into
 * TClientFrame kinds, a positive answer built from the request's own header (operation, packet
 * number, sequence or reference), a numbered delivery, header-only frames with extreme lengths,
 * and login and submission calls with fixed arguments. Make picks the rig for a TDriver.
 */
#include "DriverRig.h"

#include "Cimd2Centre.h"
#include "SemaCentre.h"
#include "SmppPdu.h"
#include "UcpCentre.h"
#include "bcTellvaneCIMD2.h"
#include "bcTellvaneSEMA.h"
#include "bcTellvaneSMPP.h"
#include "bcTellvaneUCP.h"
#include "buSMSCExtractSM.h"

namespace {

template <class TVane>
class Rig : public DriverRig {
 public:
  TbcTellvane& Vane() override { return *FVane; }
  void DestroyVane() override { FVane.reset(); }
  void CountDeliveries(std::atomic<int>& Count) override {
    // Replaces any handler set before; each delivery only increments Count, which must outlive the
    // component.
    FVane->OnMessageReceived = [&Count](auto&&...) { ++Count; };
  }

 protected:
  // AliveResults belongs to the base, so it is built before this member and destroyed after it;
  // the recorder's reference stays valid for the component's whole life, DestroyVane included.
  std::unique_ptr<TVane> FVane = std::make_unique<TAliveRecorder<TVane>>(AliveResults);
};

class UcpRig : public Rig<TbcTellvaneUCP> {
 public:
  const char* Name() const override { return "UCP"; }
  FakeCentre::Framer Framer() const override { return UcpFrameLength; }
  // A frame ParseUcpFrame cannot read counts as Other; any result (OR 'R') counts as an
  // acknowledgement, whatever its operation type.
  TClientFrame Kind(const Bytes& Frame) const override {
    const auto op = ParseUcpFrame(Frame);
    if (!op) return TClientFrame::Other;
    if (op->OR == 'R') return TClientFrame::Acknowledgement;
    switch (op->OT) {
      case 60:
        return TClientFrame::Login;
      case 51:
        return TClientFrame::Submit;
      case 31:
        return TClientFrame::KeepAlive;
      default:
        return TClientFrame::Other;
    }
  }
  std::optional<Bytes> Answer(const Bytes& Request) const override {
    const auto op = ParseUcpFrame(Request);
    if (!op || op->OR != 'O') return std::nullopt;
    // Acknowledges with the request's transaction number and operation type. For a submission
    // (51), the text is Field(1) of the request, a colon and a fixed time stamp; otherwise it is
    // empty.
    return UcpAck(op->TRN, op->OT, op->OT == 51 ? op->Field(1) + ":010104120000" : "");
  }
  Bytes Delivery(int Number) const override {
    // The transaction number keeps two digits, so Number wraps: delivery 105 has TRN 5.
    return UcpDeliver({.TRN = Number % 100,
                       .AdC = "4912345",
                       .OAdC = "4967890",
                       .SCTS = "010104120000",
                       .MT = "3",
                       .Msg = UcpHex("delivery " + std::to_string(Number))});
  }
  Bytes Length(TLength Which) const override {
    // After STX and a transaction number come five length digits: zero, one, and the largest that
    // five digits allow; no ETX follows.
    switch (Which) {
      case TLength::Zero:
        return ToBytes(
            "\x02"
            "01/00000/");
      case TLength::Tiny:
        return ToBytes(
            "\x02"
            "01/00001/");
      default:
        return ToBytes(
            "\x02"
            "01/99999/");
    }
  }
  int32_t LogIn() override { return FVane->InitializeSession("4912345", 1, 1, "secret", false); }
  int32_t Submit() override {
    TDateTime stamp;
    return FVane->SubmitMessage("0612345678", "4967890", u"Hi", et7BitText, "", {}, stamp);
  }
};

class Cimd2Rig : public Rig<TbcTellvaneCIMD2> {
 public:
  const char* Name() const override { return "CIMD2"; }
  FakeCentre::Framer Framer() const override { return Cimd2FrameLength; }
  TClientFrame Kind(const Bytes& Frame) const override {
    const auto op = ParseCimd2Frame(Frame);
    if (!op) return TClientFrame::Other;
    switch (op->OpCode) {
      case 1:
        return TClientFrame::Login;
      case 3:
        return TClientFrame::Submit;
      case 40:
        return TClientFrame::KeepAlive;
      case 70:
      case 73:
        return TClientFrame::Acknowledgement;
      default:
        return TClientFrame::Other;
    }
  }
  std::optional<Bytes> Answer(const Bytes& Request) const override {
    const auto op = ParseCimd2Frame(Request);
    // Codes of 50 and above are in the answer range that Cimd2Answer produces by adding 50, so
    // they get no answer; a submission (3) gets parameter 60 with a fixed time stamp.
    if (!op || op->OpCode >= 50) return std::nullopt;
    return Cimd2Answer(*op, op->OpCode == 3 ? Cimd2Params{{60, "040622123015"}} : Cimd2Params{});
  }
  Bytes Delivery(int Number) const override {
    // Packet numbers are always odd and at most 511, so they fit three digits: delivery 3 has 7,
    // and delivery 300 has 44 * 2 + 1 = 89.
    return Cimd2Frame(20, Number % 256 * 2 + 1,
                      {{21, "123"}, {23, "456"}, {33, "delivery " + std::to_string(Number)}, {60, "040622123015"}});
  }
  Bytes Length(TLength Which) const override {
    switch (Which) {
      case TLength::Zero:
        // CIMD2 has no length field, so the three cases are an empty STX..ETX frame, a
        // one-character frame, and 1100 bytes after STX with no ETX, which leaves a framer waiting
        // for the end.
        return ToBytes("\x02\x03");
      case TLength::Tiny:
        return ToBytes(
            "\x02"
            "x\x03");
      default:
        return ToBytes("\x02" + std::string(1100, 'a'));
    }
  }
  int32_t LogIn() override { return FVane->InitializeSession("user", "secret"); }
  int32_t Submit() override {
    TDateTime stamp;
    return FVane->SubmitMessage("123", "456", u"Hi", et7BitText, "", {}, stamp);
  }
};

class SmppRig : public Rig<TbcTellvaneSMPP> {
 public:
  // These are compared with the 32-bit word at byte 4 of each PDU; the delivery response is the
  // delivery command with the top bit set.
  static constexpr uint32_t kBind = 0x09, kSubmit = 0x04, kEnquire = 0x15, kDeliverResp = 0x80000005;

  const char* Name() const override { return "SMPP"; }
  FakeCentre::Framer Framer() const override { return smpptest::SmppFrameLength; }
  TClientFrame Kind(const Bytes& Frame) const override {
    switch (smpptest::Get32(Frame, 4)) {
      case kBind:
        return TClientFrame::Login;
      case kSubmit:
        return TClientFrame::Submit;
      case kEnquire:
        return TClientFrame::KeepAlive;
      case kDeliverResp:
        return TClientFrame::Acknowledgement;
      default:
        return TClientFrame::Other;
    }
  }
  std::optional<Bytes> Answer(const Bytes& Request) const override {
    const uint32_t command = smpptest::Get32(Request, 4);
    // A set top bit marks a response, which the centre never answers. A request gets its command
    // with the top bit set, status 0 and the sequence number from byte 12; an enquiry's answer has
    // no body, while the others carry a body that CBody builds from a fixed text.
    if (command & 0x80000000) return std::nullopt;
    const Bytes body = command == kEnquire ? Bytes{} : smpptest::CBody(command == kBind ? "SMSC" : "abc");
    return smpptest::Pdu(command | 0x80000000, 0, smpptest::Get32(Request, 12), body);
  }
  Bytes Delivery(int Number) const override {
    return smpptest::DeliverSm{}.Text("delivery " + std::to_string(Number)).Build(static_cast<uint32_t>(Number) + 1000);
  }
  Bytes Length(TLength Which) const override {
    // Written big-endian over the length word of a real enquiry header: Tiny is 1, below the
    // header's own size, and Huge is 0xFFFFFFFF; the rest of the header is untouched.
    const uint32_t length = Which == TLength::Zero ? 0 : Which == TLength::Tiny ? 1 : 0xFFFFFFFF;
    Bytes header = smpptest::Pdu(kEnquire, 0, 77);
    header[0] = static_cast<uint8_t>(length >> 24);
    header[1] = static_cast<uint8_t>(length >> 16);
    header[2] = static_cast<uint8_t>(length >> 8);
    header[3] = static_cast<uint8_t>(length);
    return header;
  }
  int32_t LogIn() override { return FVane->InitializeSession("abc", "", 1, 1, ""); }
  int32_t Submit() override {
    std::string id;
    return FVane->SubmitMessage("123", 1, 1, "456", 1, 1, u"Hi", et7BitText, "", {}, id);
  }
};

class SemaRig : public Rig<TbcTellvaneSEMA> {
 public:
  const char* Name() const override { return "SEMA"; }
  FakeCentre::Framer Framer() const override { return sematest::SemaFrameLength; }
  TClientFrame Kind(const Bytes& Frame) const override {
    using namespace sematest;
    // Any frame that is not of the request class counts as an acknowledgement, whatever its
    // operation.
    if (SemaClass(Frame) != kClassRequest) return TClientFrame::Acknowledgement;
    switch (SemaOperation(Frame)) {
      case kOpLogin:
        return TClientFrame::Login;
      case kOpSubmit:
        return TClientFrame::Submit;
      case kOpRequestDelivery:
        return TClientFrame::KeepAlive;  // also what starts the session
      default:
        return TClientFrame::Other;
    }
  }
  std::optional<Bytes> Answer(const Bytes& Request) const override {
    using namespace sematest;
    if (SemaClass(Request) != kClassRequest) return std::nullopt;
    // A submission gets its own response with status 0 and fixed values; every other request gets
    // a plain result for its operation with status 0.
    if (SemaOperation(Request) == kOpSubmit)
      return SemaSubmitResponse(SemaReference(Request), 0, 12345, "040622123015+0");
    return SemaResult(SemaReference(Request), SemaOperation(Request), 0);
  }
  Bytes Delivery(int Number) const override {
    using namespace sematest;
    const std::string text = "delivery " + std::to_string(Number);
    SemaDelivery d;
    // UserDataLength is the character count of the text; UserData is what BinCompose makes of the
    // text's bytes, and the septet count it reports is not used.
    d.UserDataLength = static_cast<uint8_t>(text.size());
    int32_t septets = 0;
    d.UserData = BinCompose({}, StrToBin(text), true, septets);
    return SemaFrame(static_cast<uint32_t>(Number) + 1000, kClassRequest, kOpDelivery, d.Body());
  }
  Bytes Length(TLength Which) const override {
    Bytes header = sematest::SemaFrame(77, sematest::kClassRequest, 0x77);  // an operation no driver knows
    // Writes the body length as 16 bits, low byte first, into bytes 8 and 9 of a request header;
    // Tiny also appends one byte so the announced one-byte body is present.
    const uint16_t body = Which == TLength::Zero ? 0 : Which == TLength::Tiny ? 1 : 0xFFFF;
    header[8] = static_cast<uint8_t>(body);
    header[9] = static_cast<uint8_t>(body >> 8);
    if (Which == TLength::Tiny) header.push_back('x');
    return header;
  }
  int32_t LogIn() override { return FVane->InitializeSession("123", 1, 1); }
  int32_t Submit() override {
    std::string id;
    TDateTime stamp;
    return FVane->SubmitMessage("123", "456", 1, 1, u"abc", et7BitText, "", {}, id, stamp);
  }
};

}  // namespace

std::unique_ptr<DriverRig> DriverRig::Make(TDriver Driver) {
  // Any value after SMPP, SEMA included, builds a SemaRig.
  switch (Driver) {
    case TDriver::UCP:
      return std::make_unique<UcpRig>();
    case TDriver::CIMD2:
      return std::make_unique<Cimd2Rig>();
    case TDriver::SMPP:
      return std::make_unique<SmppRig>();
    default:
      return std::make_unique<SemaRig>();
  }
}
