// Messages a text driver (UCP, CIMD2) hands over, as its tests collect and
// compare them.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bcDateTime.h"
#include "bcTellvane.h"

struct Delivered {
  std::string Destination, Originator;
  std::u16string Text;
  TbcEncodingType Encoding;
  std::string UserDataHeader;
  TDateTime TimeStamp;
  bool operator==(const Delivered&) const = default;
};

inline void PrintTo(const Delivered& D, std::ostream* Out) {
  *Out << D.Destination << "|" << D.Originator << "|" << D.Text.size() << " units|" << int(D.Encoding) << "|"
       << D.UserDataHeader << "|" << D.TimeStamp;
}

// Collects what Vane hands over into Into, from Vane itself.
template <class Driver>
void CollectMessages(Driver& Vane, std::vector<Delivered>& Into) {
  Vane.OnMessageReceived = [&Vane, &Into](TObject* Sender, const std::string& Destination,
                                          const std::string& Originator, const std::u16string& Text,
                                          TbcEncodingType Encoding, const std::string& UserDataHeader,
                                          TDateTime TimeStamp) {
    EXPECT_EQ(Sender, &Vane);
    Into.push_back({Destination, Originator, Text, Encoding, UserDataHeader, TimeStamp});
  };
}
