// Messages a text driver (UCP, CIMD2) hands over, as its session tests
// collect them.
#pragma once

#include <gtest/gtest.h>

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
};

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
