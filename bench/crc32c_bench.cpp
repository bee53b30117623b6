// The payload's checksum: the tables against the SSE 4.2 instruction, over 8 MB (a payload's
// entries are several megabytes each), with plain memory reading as the bound.
#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "payload/crc32c.h"

namespace {

const std::vector<std::uint8_t>& Data() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> d(8 << 20);
    std::iota(d.begin(), d.end(), std::uint8_t{7});
    return d;
  }();
  return data;
}

void BM_Crc32cTables(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(payload::Crc32cTables(Data().data(), Data().size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Data().size()));
}
BENCHMARK(BM_Crc32cTables);

void BM_Crc32cInstruction(benchmark::State& state) {
  if (!payload::HasCrc32cInstruction()) {
    state.SkipWithError("no CRC-32C instruction");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(payload::Crc32cInstruction(Data().data(), Data().size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Data().size()));
}
BENCHMARK(BM_Crc32cInstruction);

// Reading the bytes once, summed 8 at a time: what memory allows.
void BM_ReadOnly(benchmark::State& state) {
  for (auto _ : state) {
    std::uint64_t sum = 0;
    const std::uint8_t* p = Data().data();
    for (std::size_t i = 0; i + 8 <= Data().size(); i += 8) {
      std::uint64_t v;
      std::memcpy(&v, p + i, 8);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Data().size()));
}
BENCHMARK(BM_ReadOnly);

}  // namespace

BENCHMARK_MAIN();
