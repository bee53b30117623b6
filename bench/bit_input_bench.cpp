// bit_input_bench: the bit input (ReadBit, Read8Bits) over a read callback, one byte a request.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decompress/lzh.h"

namespace {

std::vector<std::uint8_t> source;
std::size_t position = 0;

// Hands over at most one byte whatever Count asks, and leaves Got at 0 once source is used up.
void Read(std::uint8_t* Dest, std::uint16_t Count, std::uint16_t& Got) {
  Got = 0;
  if (Count >= 1 && position < source.size()) {
    Dest[0] = source[position++];
    Got = 1;
  }
}

void Setup(std::size_t size) {
  // Fixed seed: the same bytes in every run.
  std::mt19937 random(3);
  source.resize(size);
  for (auto& b : source)
    b = static_cast<std::uint8_t>(random());
  position = 0;
}

void BM_ReadBit(benchmark::State& state) {
  Setup(64 << 10);
  lzh::AllocTables();
  for (auto _ : state) {
    position = 0;
    // The bit input keeps its state in lzh's globals: bits left from the previous pass would
    // otherwise come before the rewound source's first byte.
    lzh::BitBuf = 0;
    lzh::BitCount = 0;
    unsigned sum = 0;
    // One call a bit: 65536 bytes make 524288 calls a pass.
    for (std::size_t i = 0; i < source.size() * 8; ++i)
      sum += lzh::ReadBit(Read);
    benchmark::DoNotOptimize(sum);
  }
  lzh::FreeTables();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_ReadBit);

void BM_Read8Bits(benchmark::State& state) {
  Setup(64 << 10);
  lzh::AllocTables();
  for (auto _ : state) {
    position = 0;
    lzh::BitBuf = 0;
    lzh::BitCount = 0;
    unsigned sum = 0;
    // A call takes a whole byte, so 65536 calls drain the source.
    for (std::size_t i = 0; i < source.size(); ++i)
      sum += lzh::Read8Bits(Read);
    benchmark::DoNotOptimize(sum);
  }
  lzh::FreeTables();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_Read8Bits);

}  // namespace
