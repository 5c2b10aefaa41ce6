// Responses matched to their requests, the same cases for every protocol: an
// answer that comes after its request's time-out, while the next request
// already waits, releases nothing; every request gets its own result and
// fields, also in a burst behind such a late answer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "AliveRecorder.h"
#include "Cimd2Centre.h"
#include "SemaCentre.h"
#include "SmppPdu.h"
#include "UcpCentre.h"
#include "bcTellvaneCIMD2.h"
#include "bcTellvaneSEMA.h"
#include "bcTellvaneSMPP.h"
#include "bcTellvaneUCP.h"

using namespace std::chrono_literals;

namespace {

// The error code of every refusal below.
constexpr int32_t kRefusal = 11;

// What a submission hands back: its result, and the stamp (1..59) of the
// answer whose fields it returned (0: none).
struct TOutcome {
  int32_t Result;
  int Stamp;
};

// Stamp n travels as the time stamp 2004-01-01 12:00:n or as message
// identifier n.
int StampOf(TDateTime Value) { return Value == 0 ? 0 : DecodeDateTime(Value).Second; }
int StampOf(const std::string& MessageID) {
  const bool number =
      !MessageID.empty() && MessageID.size() < 3 && MessageID.find_first_not_of("0123456789") == std::string::npos;
  return number ? std::stoi(MessageID) : 0;
}

// How the centre answers a request.
enum TAnswerKind {
  akNone,
  akAccept,     // positive, with the stamp for a submission
  akRefuse,     // negative, with kRefusal
  akReject,     // a general error or negative acknowledgement naming it
  akKeepAlive,  // a keep-alive response with its number
};

// One protocol as these tests drive it.
struct TProtocol {
  const char* Name;
  FakeCentre::Framer Framer;
  // The component, whose keep-alives add their results to the log.
  std::function<std::unique_ptr<TbcTellvane>(ResultLog&)> Create;
  // The session start, logged in when the centre accepts what it sends.
  std::function<int32_t(TbcTellvane&)> Start;
  std::function<TOutcome(TbcTellvane&)> Submit;
  // The centre's side.
  std::function<bool(const Bytes& Frame)> IsSubmission;
  // The answer of kind Kind to Request; nothing where the protocol has none.
  std::function<std::optional<Bytes>(TAnswerKind Kind, const Bytes& Request, int Stamp)> Answer;
};

// ---------------------------------------------------------------------------
// The four protocols

TProtocol Ucp() {
  return {
      "UCP",
      UcpFrameLength,
      [](ResultLog& Log) { return std::make_unique<TAliveRecorder<TbcTellvaneUCP>>(Log); },
      [](TbcTellvane& Vane) {
        return static_cast<TbcTellvaneUCP&>(Vane).InitializeSession("4912345", 1, 1, "pw", true);
      },
      [](TbcTellvane& Vane) {
        TDateTime stamp = 0;
        const int32_t result =
            static_cast<TbcTellvaneUCP&>(Vane).SubmitMessage("0612345678", "4967890", u"Hi", et7BitText, "", {}, stamp);
        return TOutcome{result, StampOf(stamp)};
      },
      [](const Bytes& Frame) {
        auto op = ParseUcpFrame(Frame);
        return op && op->OR == 'O' && op->OT == 51;
      },
      [](TAnswerKind Kind, const Bytes& Request, int Stamp) -> std::optional<Bytes> {
        const UcpParsed op = ParseUcpFrame(Request).value_or(UcpParsed{});
        switch (Kind) {
          case akAccept:
            return UcpAck(op.TRN, op.OT, op.OT == 51 ? "0612345678:" + UcpTimeStamp(2004, 1, 1, 12, 0, Stamp) : "");
          case akRefuse:
            return UcpNack(op.TRN, op.OT, std::to_string(kRefusal));
          case akKeepAlive:
            return UcpAck(op.TRN, 31);
          default:
            return std::nullopt;
        }
      },
  };
}

TProtocol Cimd2() {
  return {
      "CIMD2",
      Cimd2FrameLength,
      [](ResultLog& Log) { return std::make_unique<TAliveRecorder<TbcTellvaneCIMD2>>(Log); },
      [](TbcTellvane& Vane) { return static_cast<TbcTellvaneCIMD2&>(Vane).InitializeSession("user", "pw"); },
      [](TbcTellvane& Vane) {
        TDateTime stamp = 0;
        const int32_t result = static_cast<TbcTellvaneCIMD2&>(Vane).SubmitMessage("0612345678", "4967890", u"Hi",
                                                                                  et7BitText, "", {}, stamp);
        return TOutcome{result, StampOf(stamp)};
      },
      [](const Bytes& Frame) {
        auto request = ParseCimd2Frame(Frame);
        return request && request->OpCode == 3;
      },
      [](TAnswerKind Kind, const Bytes& Request, int Stamp) -> std::optional<Bytes> {
        const Cimd2Parsed request = ParseCimd2Frame(Request).value_or(Cimd2Parsed{});
        switch (Kind) {
          case akAccept:
            if (request.OpCode != 3) return Cimd2Answer(request);
            return Cimd2Answer(request, {{60, Cimd2TimeStamp(2004, 1, 1, 12, 0, Stamp)}});
          case akRefuse:
            return Cimd2Answer(request, {{900, std::to_string(kRefusal)}});
          case akReject:
            return Cimd2Frame(98, request.PacketNumber);
          case akKeepAlive:
            return Cimd2Frame(90, request.PacketNumber);
          default:
            return std::nullopt;
        }
      },
  };
}

TProtocol Sema() {
  using namespace sematest;
  return {
      "SEMA",
      SemaFrameLength,
      [](ResultLog& Log) { return std::make_unique<TAliveRecorder<TbcTellvaneSEMA>>(Log); },
      [](TbcTellvane& Vane) { return static_cast<TbcTellvaneSEMA&>(Vane).InitializeSession("123", 1, 1); },
      [](TbcTellvane& Vane) {
        std::string id;
        TDateTime stamp = 0;
        const int32_t result =
            static_cast<TbcTellvaneSEMA&>(Vane).SubmitMessage("123", "456", 1, 1, u"Hi", et7BitText, "", {}, id, stamp);
        return TOutcome{result, StampOf(id)};
      },
      [](const Bytes& Frame) { return SemaClass(Frame) == kClassRequest && SemaOperation(Frame) == kOpSubmit; },
      [](TAnswerKind Kind, const Bytes& Request, int Stamp) -> std::optional<Bytes> {
        const uint32_t reference = SemaReference(Request);
        const uint8_t operation = SemaOperation(Request);
        switch (Kind) {
          case akAccept:
            if (operation != kOpSubmit) return SemaResult(reference, operation, 0);
            return SemaSubmitResponse(reference, 0, static_cast<uint32_t>(Stamp), "040101120000+0");
          case akRefuse:
            return SemaSubmitResponse(reference, kRefusal);
          case akKeepAlive:
            return SemaResult(reference, kOpRequestDelivery, 0);
          default:
            return std::nullopt;
        }
      },
  };
}

TProtocol Smpp() {
  using namespace smpptest;
  constexpr uint32_t kResponse = 0x80000000, kSubmitSm = 0x00000004, kEnquireLinkResp = 0x80000015;
  return {
      "SMPP",
      SmppFrameLength,
      [](ResultLog& Log) { return std::make_unique<TAliveRecorder<TbcTellvaneSMPP>>(Log); },
      [](TbcTellvane& Vane) { return static_cast<TbcTellvaneSMPP&>(Vane).InitializeSession("abc", "", 1, 1, ""); },
      [](TbcTellvane& Vane) {
        std::string id;
        const int32_t result =
            static_cast<TbcTellvaneSMPP&>(Vane).SubmitMessage("123", 1, 1, "456", 1, 1, u"Hi", et7BitText, "", {}, id);
        return TOutcome{result, StampOf(id)};
      },
      [](const Bytes& Frame) { return Get32(Frame, 4) == kSubmitSm; },
      [](TAnswerKind Kind, const Bytes& Request, int Stamp) -> std::optional<Bytes> {
        const uint32_t command = Get32(Request, 4), sequence = Get32(Request, 12);
        switch (Kind) {
          case akAccept:
            return Pdu(command | kResponse, 0, sequence, command == kSubmitSm ? CBody(std::to_string(Stamp)) : Bytes{});
          case akRefuse:
            return Pdu(command | kResponse, kRefusal, sequence, CBody(""));
          case akReject:
            return Pdu(kResponse, 0x03, sequence);  // generic_nack
          case akKeepAlive:
            return Pdu(kEnquireLinkResp, 0, sequence);
          default:
            return std::nullopt;
        }
      },
  };
}

// ---------------------------------------------------------------------------
// A session against a centre that answers every request but the
// submissions at once, and those as a test says.

class TSession {
 public:
  // The frames the centre sends on receiving submission Number (1-based)
  // of the session.
  using TOnSubmission = std::function<std::vector<Bytes>(int Number, const Bytes& Request)>;

  TSession(const TProtocol& Protocol, TOnSubmission OnSubmission)
      : P(Protocol),
        FOnSubmission(std::move(OnSubmission)),
        Centre(Protocol.Framer),
        Vane(Protocol.Create(AliveResults)) {
    Centre.SetResponder([this](const Bytes& Frame) { return Respond(Frame); });
    Vane->SetKeepAliveInterval(60000);
    Vane->SetResponseTimeOut(2000);
  }

  bool Start() {
    const bool started = Vane->Connect("127.0.0.1", Centre.Port()) == 0 && Centre.WaitForClient() &&
                         P.Start(*Vane) == 0 && Vane->State() == rsLoggedIn;
    while (AliveResults.Next(0ms)) {
    }  // SEMA's session starts with one
    return started;
  }
  // Lets the keep-alive thread send one keep-alive and no other; true once
  // the centre holds it.
  bool KeepAliveHeld() {
    Vane->SetKeepAliveInterval(10);
    const bool held = WaitForHeld();
    Vane->SetKeepAliveInterval(60000);
    return held;
  }
  // From now on the centre keeps the requests other than submissions
  // unanswered; Held gives the last of them (empty while there is none),
  // WaitForHeld waits until there is one.
  void HoldOthers() {
    std::lock_guard lock(FLock);
    FHoldOthers = true;
  }
  Bytes Held() {
    std::lock_guard lock(FLock);
    return FHeld;
  }
  bool WaitForHeld() {
    std::unique_lock lock(FLock);
    return FHeldChanged.wait_for(lock, 5s, [&] { return !FHeld.empty(); });
  }
  // The request the centre received as submission Number.
  Bytes Submission(int Number) {
    std::lock_guard lock(FLock);
    return Number >= 1 && Number <= static_cast<int>(FSubmissions.size()) ? FSubmissions[Number - 1] : Bytes{};
  }
  // The answer of kind Kind to Request, as a list of none or one frame.
  std::vector<Bytes> Answer(TAnswerKind Kind, const Bytes& Request, int Stamp = 0) const {
    auto frame = P.Answer(Kind, Request, Stamp);
    return frame ? std::vector<Bytes>{*frame} : std::vector<Bytes>{};
  }

 private:
  std::vector<Bytes> Respond(const Bytes& Frame) {
    int number;
    {
      std::lock_guard lock(FLock);
      if (!P.IsSubmission(Frame)) {
        if (!FHoldOthers) return Answer(akAccept, Frame);
        FHeld = Frame;
        FHeldChanged.notify_all();
        return {};
      }
      FSubmissions.push_back(Frame);
      number = static_cast<int>(FSubmissions.size());
    }
    return FOnSubmission(number, Frame);
  }

  const TProtocol& P;
  TOnSubmission FOnSubmission;
  std::mutex FLock;
  std::vector<Bytes> FSubmissions;
  bool FHoldOthers = false;
  Bytes FHeld;
  std::condition_variable FHeldChanged;

 public:
  ResultLog AliveResults;  // declared ahead of the component that adds to it
  FakeCentre Centre;
  std::unique_ptr<TbcTellvane> Vane;
};

// A list of frames followed by another.
std::vector<Bytes> operator+(std::vector<Bytes> A, const std::vector<Bytes>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

class ResponseMatching : public ::testing::TestWithParam<TProtocol> {
 protected:
  // Whether the protocol has answers of kind Kind (none it always has).
  bool Has(TAnswerKind Kind) const { return Kind == akNone || GetParam().Answer(Kind, {}, 0).has_value(); }
};

// The centre answers submission 1 only when submission 2 has arrived, after
// 1 timed out; submissions 3 to 12 are answered at once, every third refused.
TEST_P(ResponseMatching, ALateAnswerReleasesNoLaterRequestAndABurstBehindItTakesItsOwn) {
  struct Case {
    const char* Name;
    TAnswerKind Late, Own;
    int32_t Result;  // of submission 2
  } cases[] = {
      {"late refusal, own acceptance", akRefuse, akAccept, 0},
      {"late acceptance, own refusal", akAccept, akRefuse, kRefusal},
      {"late acceptance, no own answer", akAccept, akNone, rcNoResponse},
      {"late rejection, own acceptance", akReject, akAccept, 0},
      {"late acceptance, own rejection", akAccept, akReject, rcNegativeAck},
      {"late acceptance, own answered as a keep-alive", akAccept, akKeepAlive, rcNoResponse},
  };
  for (const auto& c : cases) {
    if (!Has(c.Late) || !Has(c.Own)) continue;
    SCOPED_TRACE(c.Name);
    TSession* self = nullptr;
    TSession session(GetParam(), [&](int Number, const Bytes& Request) {
      if (Number == 1) return std::vector<Bytes>{};
      if (Number == 2) return self->Answer(c.Late, self->Submission(1), 1) + self->Answer(c.Own, Request, 2);
      return self->Answer(Number % 3 == 0 ? akRefuse : akAccept, Request, Number);
    });
    self = &session;
    ASSERT_TRUE(session.Start());
    TbcTellvane& vane = *session.Vane;

    vane.SetResponseTimeOut(100);
    EXPECT_EQ(GetParam().Submit(vane).Result, rcNoResponse);
    vane.SetResponseTimeOut(c.Result == rcNoResponse ? 200 : 5000);
    const TOutcome second = GetParam().Submit(vane);
    EXPECT_EQ(second.Result, c.Result);
    EXPECT_NE(second.Stamp, 1) << "the fields of submission 1's answer";
    if (c.Result == 0) {
      EXPECT_EQ(second.Stamp, 2);
    }

    vane.SetResponseTimeOut(5000);
    for (int number = 3; number <= 12; ++number) {
      SCOPED_TRACE("submission " + std::to_string(number));
      const TOutcome outcome = GetParam().Submit(vane);
      const bool refused = number % 3 == 0;
      EXPECT_EQ(outcome.Result, refused ? kRefusal : 0);
      if (!refused) {
        EXPECT_EQ(outcome.Stamp, number);
      }
    }
    EXPECT_EQ(vane.State(), rsLoggedIn);
  }
}

// While a keep-alive and a submission both wait, the centre answers the
// keep-alive first, then the submission: each takes its own answer.
TEST_P(ResponseMatching, KeepAliveAndSubmissionTakeOnlyTheirOwnAnswers) {
  struct Case {
    const char* Name;
    TAnswerKind KeepAliveAnswer;
    int32_t KeepAliveResult;
  } cases[] = {
      {"keep-alive accepted", akAccept, 0},
      {"keep-alive rejected", akReject, rcNegativeAck},
  };
  for (const auto& c : cases) {
    if (!Has(c.KeepAliveAnswer)) continue;
    SCOPED_TRACE(c.Name);
    TSession* self = nullptr;
    TSession session(GetParam(), [&](int, const Bytes& Request) {
      return self->Answer(c.KeepAliveAnswer, self->Held()) + self->Answer(akAccept, Request, 7);
    });
    self = &session;
    ASSERT_TRUE(session.Start());
    TbcTellvane& vane = *session.Vane;
    vane.SetResponseTimeOut(5000);
    session.HoldOthers();
    ASSERT_TRUE(session.KeepAliveHeld());
    const TOutcome submitted = GetParam().Submit(vane);
    EXPECT_EQ(submitted.Result, 0);
    EXPECT_EQ(submitted.Stamp, 7);
    EXPECT_EQ(session.AliveResults.Next(), c.KeepAliveResult) << "the keep-alive";
  }
}

std::string NameOf(const ::testing::TestParamInfo<TProtocol>& Info) { return Info.param.Name; }
void PrintTo(const TProtocol& Protocol, std::ostream* Out) { *Out << Protocol.Name; }

INSTANTIATE_TEST_SUITE_P(EveryProtocol, ResponseMatching, ::testing::Values(Ucp(), Cimd2(), Sema(), Smpp()), NameOf);

// ---------------------------------------------------------------------------
// A generic_nack that names no request

TEST(SmppGenericNack, NumberedZeroReleasesEveryWaitingRequestWithMinusThree) {
  const TProtocol smpp = Smpp();
  TSession session(smpp, [](int, const Bytes&) { return std::vector<Bytes>{smpptest::Pdu(0x80000000, 0x03, 0)}; });
  ASSERT_TRUE(session.Start());
  TbcTellvane& vane = *session.Vane;
  vane.SetResponseTimeOut(5000);
  session.HoldOthers();
  ASSERT_TRUE(session.KeepAliveHeld());
  EXPECT_EQ(smpp.Submit(vane).Result, rcNegativeAck);
  EXPECT_EQ(session.AliveResults.Next(), rcNegativeAck) << "the keep-alive";
  EXPECT_EQ(vane.State(), rsLoggedIn);
}

}  // namespace
