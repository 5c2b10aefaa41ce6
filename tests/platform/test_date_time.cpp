// Date-time values as days since 1899-12-30.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

#include "bcDateTime.h"

namespace {

TEST(DateTime, EncodesAndDecodesKnownValues) {
  // Each case pairs a calendar time with its value in days, and the fraction is the time of day:
  // 1900-01-01 12:00 is two days after the start plus half a day, 2.5. Before the start the
  // fraction keeps the day's sign, so 1899-12-29 06:00 is -1 - 0.25 = -1.25, not -0.75.
  const struct {
    int Y, M, D, h, m, s, ms;
    double Value;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},
      {1900, 1, 1, 12, 0, 0, 0, 2.5},
      {2000, 2, 29, 6, 0, 0, 0, 36585.25},
      {1899, 12, 29, 6, 0, 0, 0, -1.25},
  };
  for (const auto& c : cases) {
    // Starts away from every expected value, so a call that reported success without writing would
    // fail the comparison below.
    TDateTime value = 99;
    ASSERT_TRUE(TryEncodeDateTime(c.Y, c.M, c.D, c.h, c.m, c.s, c.ms, value));
    EXPECT_DOUBLE_EQ(value, c.Value);
    // Decoding the encoded value must give back every field, milliseconds included, so each case
    // round-trips.
    const auto p = DecodeDateTime(value);
    EXPECT_EQ(std::tie(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond),
              std::tie(c.Y, c.M, c.D, c.h, c.m, c.s, c.ms));
  }
}

TEST(DateTime, RefusesFieldsOutOfRange) {
  TDateTime value = 7;
  EXPECT_FALSE(TryEncodeDate(2001, 2, 29, value));
  EXPECT_FALSE(TryEncodeDate(2000, 13, 1, value));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, value));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, value));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, value));
  // Every call above failed, and a failing call leaves its output untouched.
  EXPECT_EQ(value, 7);
}

TEST(DateTime, LocalOffsetFollowsTheZoneAndDaylightSaving) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // Sets the zone and calls tzset so the C library rereads TZ before the offset is asked for; the
  // zone stays set until it is restored at the end.
  auto offset_at = [](const char* zone, int month) {
    setenv("TZ", zone, 1);
    tzset();
    TDateTime t;
    TryEncodeDateTime(2024, month, 15, 12, 0, 0, 0, t);
    return LocalUtcOffsetMinutes(t);
  };
  EXPECT_EQ(offset_at("UTC0", 7), 0);
  // POSIX zone strings give the offset west of UTC, so CET-1 is one hour east: 60 in January, 120
  // in July under summer time, while EST5EDT in January gives -300.
  EXPECT_EQ(offset_at("CET-1CEST,M3.5.0,M10.5.0/3", 1), 60);
  EXPECT_EQ(offset_at("CET-1CEST,M3.5.0,M10.5.0/3", 7), 120);
  EXPECT_EQ(offset_at("EST5EDT,M3.2.0,M11.1.0", 1), -300);
  // Puts back the caller's TZ, or removes it if there was none, so later tests see the zone they
  // started with.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// mktime resolves a local time that a change repeats by the answer to its
// call before; the offset must not depend on what was asked before it.
TEST(DateTime, LocalOffsetAroundAChangeIsTheOneBeforeItWhenTwoOrNoneFit) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // In 2024 the last Sundays are 31 March and 27 October; the rule moves to summer time at 02:00
  // and back at 03:00, so on 27 October 02:00-02:59 occurs twice and on 31 March it never occurs.
  struct Case {
    int Month, Day, Hour, Minute, Offset;
  } cases[] = {
      {10, 27, 1, 59, 120}, {10, 27, 2, 0, 120}, {10, 27, 2, 30, 120},  // repeated: summer time
      {10, 27, 3, 0, 60},   {3, 31, 1, 59, 60},  {3, 31, 2, 30, 60},    // skipped: standard time
      {3, 31, 3, 0, 120},   {7, 1, 12, 0, 120},  {12, 1, 12, 0, 60},
  };
  // Running the cases forward and then backward gives each one a different case before it, so an
  // offset carried over from the previous call shows up in one pass or the other.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[pass == 0 ? i : std::size(cases) - 1 - i];
      SCOPED_TRACE(testing::Message() << c.Month << "-" << c.Day << " " << c.Hour << ":" << c.Minute);
      TDateTime t;
      ASSERT_TRUE(TryEncodeDateTime(2024, c.Month, c.Day, c.Hour, c.Minute, 0, 0, t));
      EXPECT_EQ(LocalUtcOffsetMinutes(t), c.Offset);
    }
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
