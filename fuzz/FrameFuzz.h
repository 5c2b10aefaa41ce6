// What every driver's fuzz target does with its input: cut it into frames as
// the receive side would, check that the scan never stalls, and run every
// classifier and decoder of the driver's message class on each frame (and on
// the whole input taken as one frame, since decoders must survive any bytes).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <span>

#include "bcTellvane.h"

// Aborts with a message, so that libFuzzer keeps the input as a finding.
inline void FuzzRequire(bool Holds, const char* What) {
  if (Holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", What);
  std::abort();
}

// Runs what the core runs on a received frame, then the response decoders
// (each on its own copy, as each response kind arrives alone), then the
// driver's own decoders through DecodeOwn.
template <class TMessage, class TDecodeOwn>
void DecodeFrame(std::span<const uint8_t> Frame, TDecodeOwn DecodeOwn) {
  TMessage msg;
  msg.Data.assign(Frame.begin(), Frame.end());
  (void)msg.GetMessageClass();
  (void)msg.GetMessageType();
  (void)msg.RequestId();
  (void)msg.Answers(1);
  for (auto decode : {&TbcSMSCMessage::DecodeLoginRspMsg, &TbcSMSCMessage::DecodeSubmitRspMsg,
                      &TbcSMSCMessage::DecodeAliveRspMsg, &TbcSMSCMessage::DecodeRequestDeliveryRspMsg}) {
    TMessage response = msg;
    (response.*decode)();
  }
  TMessage ack;
  ack.EncodeResponseMsg(msg);
  DecodeOwn(static_cast<const TMessage&>(msg));
}

// Scans Bytes as a stream from the centre. A scan must not claim bytes that
// are not there, nor a frame longer than the largest, and given as many bytes
// as the largest frame it must decide (skip, frame or invalid): a scan that
// waits then would leave the receive thread waiting for nothing.
template <class TMessage, class TDecodeOwn>
void FuzzFrames(std::span<const uint8_t> Bytes, TDecodeOwn DecodeOwn) {
  const TMessage scanner;
  const size_t largest = static_cast<size_t>(scanner.GetMaxMessageSize());
  DecodeFrame<TMessage>(Bytes, DecodeOwn);
  while (!Bytes.empty()) {
    const TFrameScan scan = scanner.ScanFrame(Bytes);
    if (scan.Invalid) {
      Bytes = Bytes.subspan(1);  // the session would end here; go on to fuzz what follows
      continue;
    }
    FuzzRequire(scan.Skip <= Bytes.size(), "the scan skips bytes that are not there");
    FuzzRequire(scan.Length <= largest, "the scan gives a frame longer than the largest");
    if (scan.Whole(Bytes.size())) {
      DecodeFrame<TMessage>(Bytes.subspan(scan.Skip, scan.Length), DecodeOwn);
      Bytes = Bytes.subspan(scan.Skip + scan.Length);
    } else if (scan.Skip > 0) {
      Bytes = Bytes.subspan(scan.Skip);
    } else {
      FuzzRequire(Bytes.size() < largest, "the scan waits for more bytes than the largest frame");
      break;
    }
  }
}
