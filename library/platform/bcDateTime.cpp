#include "bcDateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

using namespace std::chrono;

constexpr sys_days kEpoch = sys_days{year{1899} / December / 30};
constexpr double kMsPerDay = 86400000.0;

}  // namespace

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
  if (Year < 1 || Year > 9999) return false;
  const year_month_day date{year{Year}, month{static_cast<unsigned>(Month)}, day{static_cast<unsigned>(Day)}};
  if (Month < 1 || Month > 12 || Day < 1 || !date.ok()) return false;
  Result = static_cast<double>((sys_days{date} - kEpoch).count());
  return true;
}

bool TryEncodeTime(int Hour, int Minute, int Second, int MilliSecond, TDateTime& Result) {
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MilliSecond < 0 ||
      MilliSecond > 999)
    return false;
  Result = (((Hour * 60.0 + Minute) * 60.0 + Second) * 1000.0 + MilliSecond) / kMsPerDay;
  return true;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MilliSecond,
                       TDateTime& Result) {
  TDateTime date, time;
  if (!TryEncodeDate(Year, Month, Day, date) || !TryEncodeTime(Hour, Minute, Second, MilliSecond, time)) return false;
  // Before the epoch the fraction still counts forwards from midnight.
  Result = date >= 0 ? date + time : date - time;
  return true;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  double days = std::trunc(Value);
  double ms = std::round(std::fabs(Value - days) * kMsPerDay);
  if (ms >= kMsPerDay) {  // rounding reached the next day
    ms -= kMsPerDay;
    days += Value >= 0 ? 1 : -1;
  }
  const year_month_day date{kEpoch + std::chrono::days{static_cast<int64_t>(days)}};
  const auto total = static_cast<int64_t>(ms);
  return TDateTimeParts{static_cast<int>(date.year()),
                        static_cast<int>(static_cast<unsigned>(date.month())),
                        static_cast<int>(static_cast<unsigned>(date.day())),
                        static_cast<int>(total / 3600000),
                        static_cast<int>(total / 60000 % 60),
                        static_cast<int>(total / 1000 % 60),
                        static_cast<int>(total % 1000)};
}

TDateTime Now() {
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  TDateTime result = 0;
  TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    ms, result);
  return result;
}

namespace {

// The local zone's offset from UTC in seconds at the moment T.
long OffsetAt(std::time_t T) {
  std::tm local{};
  localtime_r(&T, &local);
  return local.tm_gmtoff;
}

}  // namespace

int32_t LocalUtcOffsetMinutes(TDateTime LocalTime) {
  // The local fields counted as if they were UTC: the moment plus the offset
  // sought. mktime cannot be asked, since what it makes of a local time that
  // a change of offset repeats or skips depends on its earlier calls.
  const TDateTimeParts parts = DecodeDateTime(LocalTime);
  const year_month_day date{year{parts.Year}, month{static_cast<unsigned>(parts.Month)},
                            day{static_cast<unsigned>(parts.Day)}};
  const auto fields = sys_days{date} + hours{parts.Hour} + minutes{parts.Minute} + seconds{parts.Second};
  const auto asUtc = static_cast<std::time_t>(fields.time_since_epoch().count());
  // A change of offset near the time leaves two offsets to choose from: the
  // one in force before it and the one after. Each is right when the moment
  // it gives is in force with it; in the hour that the end of summer time
  // repeats both are, and the one before (summer time) is taken. In the hour
  // that a change skips neither is; the one before is taken too.
  const long before = OffsetAt(asUtc - 86400);
  const long after = OffsetAt(asUtc + 86400);
  const long offset = OffsetAt(asUtc - before) == before || OffsetAt(asUtc - after) != after ? before : after;
  return static_cast<int32_t>(offset / 60);
}
