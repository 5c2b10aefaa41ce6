// Date-time values as days since 1899-12-30 (local time), with the time of
// day as the fraction.
#pragma once

#include "bcExport.h"

#include <cstdint>

using TDateTime = double;

// False (and Result untouched) when a field is out of range.
TLVN_API bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
TLVN_API bool TryEncodeTime(int Hour, int Minute, int Second, int MilliSecond, TDateTime& Result);
TLVN_API bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MilliSecond,
                                TDateTime& Result);

struct TDateTimeParts {
  int Year, Month, Day, Hour, Minute, Second, MilliSecond;
};
// Splits a value into its calendar fields (rounded to the millisecond).
TLVN_API TDateTimeParts DecodeDateTime(TDateTime Value);

// The current local date and time.
TLVN_API TDateTime Now();

// The local time zone's offset from UTC in minutes (east positive), daylight
// saving included, in force at the given local date-time. A local time that a
// change of offset repeats or skips takes the offset in force before the
// change: in the hour repeated at the end of summer time, the summer offset.
TLVN_API int32_t LocalUtcOffsetMinutes(TDateTime LocalTime);
