// Throughput of the text codecs on message-sized inputs.
#include "buSMSCEncGSM.h"
#include "buSMSCExtractSM.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// 160 characters of the default alphabet, a few from the extension table.
std::string SmsText() {
  // 59 bytes, so three copies give 177 and the resize keeps 160.
  const std::string pattern = "Meet me at 10:30 {room B} - bring 5\x80 & the [draft] please! ";
  std::string text;
  while (text.size() < 160) text += pattern;
  text.resize(160);
  return text;
}

std::vector<uint8_t> Octets(size_t count) {
  std::vector<uint8_t> octets(count);
  // Deterministic bytes that vary from one index to the next, truncated to 8 bits; for example i =
  // 7 gives 270, which is stored as 14.
  for (size_t i = 0; i < count; ++i) octets[i] = static_cast<uint8_t>(i * 37 + 11);
  return octets;
}

void BM_StrToGSM(benchmark::State& state) {
  const std::string text = SmsText();
  // Arg(0) and Arg(1) below run the packing with each fill-bit count.
  const auto fillBits = static_cast<int32_t>(state.range(0));
  int32_t septets = 0;
  // septets is an output of StrToGSM; it is overwritten on every iteration and never read here.
  for (auto _ : state) benchmark::DoNotOptimize(StrToGSM(text, septets, fillBits, gsmaExtended));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrToGSM)->Arg(0)->Arg(1);

void BM_GSMToStr(benchmark::State& state) {
  int32_t septets = 0;
  // Packed once outside the loop; the septet count from the packing tells GSMToStr how many to
  // unpack.
  const std::vector<uint8_t> packed = StrToGSM(SmsText(), septets, 0, gsmaExtended);
  for (auto _ : state) benchmark::DoNotOptimize(GSMToStr(packed, septets, gsmaExtended));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packed.size()));
}
BENCHMARK(BM_GSMToStr);

void BM_BinCompose7Bit(benchmark::State& state) {
  const std::vector<uint8_t> header = {0x05, 0x00, 0x03, 0x01, 0x02, 0x01};
  const std::string text = SmsText().substr(0, 153);
  const std::vector<uint8_t> body(text.begin(), text.end());
  int32_t length = 0;
  for (auto _ : state) benchmark::DoNotOptimize(BinCompose(header, body, true, length));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_BinCompose7Bit);

void BM_BinSplit7Bit(benchmark::State& state) {
  const std::vector<uint8_t> header = {0x05, 0x00, 0x03, 0x01, 0x02, 0x01};
  const std::string text = SmsText().substr(0, 153);
  int32_t length = 0;
  // Composed once; the length that BinCompose sets is then passed to BinSplit on each iteration.
  const std::vector<uint8_t> data = BinCompose(header, std::vector<uint8_t>(text.begin(), text.end()), true, length);
  // Declared outside the loop so the split reuses the same output vectors on every iteration.
  std::vector<uint8_t> udh, ud;
  for (auto _ : state) {
    BinSplit(data, true, true, length, udh, ud);
    benchmark::DoNotOptimize(ud.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_BinSplit7Bit);

void BM_BinToHexStr(benchmark::State& state) {
  const std::vector<uint8_t> octets = Octets(140);
  for (auto _ : state) benchmark::DoNotOptimize(BinToHexStr(octets));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets.size()));
}
BENCHMARK(BM_BinToHexStr);

void BM_HexStrToBin(benchmark::State& state) {
  const std::string hex = BinToHexStr(Octets(140));
  for (auto _ : state) benchmark::DoNotOptimize(HexStrToBin(hex));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hex.size()));
}
BENCHMARK(BM_HexStrToBin);

void BM_WideStringToHexStr(benchmark::State& state) {
  std::u16string text;
  // Fills 70 consecutive code units starting at 0x0410, which are all beyond Latin-1.
  for (char16_t unit = 0x0410; text.size() < 70; ++unit) text += unit;
  for (auto _ : state) benchmark::DoNotOptimize(WideStringToHexStr(text));
  // Each UTF-16 code unit is two bytes, so 70 units count as 140 bytes processed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_WideStringToHexStr);

void BM_HexStrToWideString(benchmark::State& state) {
  const std::string hex = BinToHexStr(Octets(140));
  for (auto _ : state) benchmark::DoNotOptimize(HexStrToWideString(hex));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hex.size()));
}
BENCHMARK(BM_HexStrToWideString);

void BM_WideStringToBin(benchmark::State& state) {
  const std::u16string text(70, u'\u20AC');
  for (auto _ : state) benchmark::DoNotOptimize(WideStringToBin(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_WideStringToBin);

}  // namespace

// Uses the library's default reporter; the round-trip programs use ROUND_TRIP_BENCHMARK_MAIN for
// the ratio rows.
BENCHMARK_MAIN();
