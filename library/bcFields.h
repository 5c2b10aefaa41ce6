// Field helpers shared by the four drivers' codecs: decimal and hexadecimal
// fields, time stamps written as digit pairs, octets of a header in either
// byte order, the STX ... checksum ETX frame of the text protocols, and the
// encoding that a data coding's alphabet bits name (the inverse of
// DataCodingByte in bcTellvane.h).
//
// Internal to the library: nothing here is exported, and every reader stays
// within the text or bytes it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bcDateTime.h"
#include "buSMSCExtractSM.h"

namespace bcFields {

// Text frames (UCP, CIMD2) run from STX to ETX.
constexpr uint8_t kSTX = 0x02;
constexpr uint8_t kETX = 0x03;

bool IsDigit(char C);

// The whole text as a non-negative decimal number, or -1 when it is empty,
// holds anything but digits or does not fit 32 bits (leading zeros are fine).
int32_t DecimalOrMinusOne(std::string_view Text);

// The Count bytes of Bytes at From as DecimalOrMinusOne reads them; -1 when
// any of them lies past the end.
int32_t DecimalAt(std::span<const uint8_t> Bytes, size_t From, size_t Count);

// Decimal with at least Digits digits (leading zeros; a negative value as it is).
std::string Padded(int32_t Value, size_t Digits);

// Two upper-case hexadecimal digits.
std::string HexOctet(uint8_t Value);
// Two hexadecimal digits of either case as an octet; anything else reads 0.
uint8_t HexOctetOrZero(std::string_view Pair);

// Where the date sits in a time stamp of six digit pairs: YYMMDDhhmmss or
// DDMMYYhhmmss (year 2000 + YY).
enum class TDateOrder : uint8_t { YearFirst, DayFirst };
// The time stamp's local date-time. A pair that is missing, cut short by the
// end of the text or no two decimal digits counts as 0; text after the
// twelfth character is not read; a text that gives no valid date and time
// reads as 0.
TDateTime DateTimeFromPairs(std::string_view Text, TDateOrder Order);

// The Width (at most 4) octets of Bytes at Offset as an unsigned number;
// octets past the end read as 0.
uint32_t BigEndianAt(std::span<const uint8_t> Bytes, size_t Offset, size_t Width = 4);
uint32_t LittleEndianAt(std::span<const uint8_t> Bytes, size_t Offset, size_t Width = 4);

// The encoding that the alphabet bits (2 and 3) of a data coding name:
// 00 7-bit, 01 8-bit, 10 UCS2; none for the reserved 11.
std::optional<TbcEncodingType> EncodingOfAlphabet(uint8_t DataCoding);

// The low byte of the sum of Bytes: the checksum of a text frame.
uint8_t LowByteSum(std::span<const uint8_t> Bytes);
// Ends a text frame: the checksum of Data from SumFrom on as two upper-case
// hexadecimal digits, then ETX.
void FinishTextFrame(std::vector<uint8_t>& Data, size_t SumFrom);

}  // namespace bcFields
