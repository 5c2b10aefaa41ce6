// Values the codec and session tests write out by hand.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

#include "FakeCentre.h"
#include "bcDateTime.h"
#include "bcTellvane.h"
#include "buSMSCExtractSM.h"

// Octets written in hexadecimal; blanks between them are for the reader.
inline Bytes Hex(const std::string& Text) {
  std::string digits;
  for (char c : Text)
    if (c != ' ') digits += c;
  return HexStrToBin(digits);
}

// A local date-time that must exist.
inline TDateTime At(int Year, int Month, int Day, int Hour, int Minute, int Second, int MilliSecond = 0) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, MilliSecond, value));
  return value;
}

inline void PrintTo(const TFrameScan& Scan, std::ostream* Out) {
  *Out << "{skip " << Scan.Skip << ", length " << Scan.Length << (Scan.Invalid ? ", invalid}" : "}");
}

// The scan of each case's bytes is the one expected.
struct FrameScanCase {
  const char* Name;
  Bytes Received;
  TFrameScan Expected;
};
inline void ExpectScans(const TbcSMSCMessage& Msg, std::initializer_list<FrameScanCase> Cases) {
  for (const auto& c : Cases) EXPECT_EQ(Msg.ScanFrame(c.Received), c.Expected) << c.Name;
}
