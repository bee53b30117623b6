// model_bench: the adaptive model: counting symbols (UpdateTree, with its exchanges, the upkeep
// of the decode table and the rebuilds), UpdatePath, and RebuildTree alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "decompress/lzh.h"
#include "decompress/model.h"

namespace {

// 64K symbols: all alike, or Zipf-like as in text (few frequent symbols, a long tail).
std::vector<int> Symbols(bool skewed) {
  std::mt19937 random(4);
  std::vector<double> weights(lzh::SymbolCount);
  for (int s = 0; s < lzh::SymbolCount; ++s)
    weights[static_cast<std::size_t>(s)] = skewed ? 1.0 / (1 + (s * 37) % lzh::SymbolCount) : 1.0;
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::vector<int> symbols(1 << 16);
  for (int& s : symbols)
    s = pick(random);
  return symbols;
}

void BM_UpdateTree(benchmark::State& state) {
  const std::vector<int> symbols = Symbols(state.range(0) != 0);
  lzh::AllocTables();
  for (auto _ : state) {
    lzh::InitTree();
    for (int s : symbols)
      lzh::UpdateTree(s);
    benchmark::DoNotOptimize(lzh::Freq[lzh::RootNode]);
  }
  lzh::FreeTables();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(symbols.size()));
}
BENCHMARK(BM_UpdateTree)->ArgName("skewed")->Arg(0)->Arg(1);

// As the fast decode loop counts: with the way down from the root known.
void BM_UpdatePath(benchmark::State& state) {
  const std::vector<int> symbols = Symbols(state.range(0) != 0);
  lzh::AllocTables();
  std::uint16_t way[lzh::SymbolCount] = {};  // what stands past a way is left from earlier ones
  for (auto _ : state) {
    lzh::InitTree();
    for (int s : symbols) {
      unsigned depth = 0;
      for (unsigned n = lzh::Parent[static_cast<unsigned>(s) + lzh::NodeCount]; n != lzh::RootNode;
           n = lzh::Parent[n])
        ++depth;
      unsigned d = depth;
      for (unsigned n = lzh::Parent[static_cast<unsigned>(s) + lzh::NodeCount]; n != lzh::RootNode;
           n = lzh::Parent[n])
        way[--d] = static_cast<std::uint16_t>(n);
      lzh::DecoderModel.UpdatePath(s, way, depth);
    }
    benchmark::DoNotOptimize(lzh::Freq[lzh::RootNode]);
  }
  lzh::FreeTables();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(symbols.size()));
}
BENCHMARK(BM_UpdatePath)->ArgName("skewed")->Arg(0)->Arg(1);

void BM_RebuildTree(benchmark::State& state) {
  lzh::AllocTables();
  lzh::InitTree();
  for (int s : Symbols(true))
    lzh::UpdateTree(s);
  for (auto _ : state) {
    lzh::RebuildTree();
    benchmark::DoNotOptimize(lzh::Freq[lzh::RootNode]);
  }
  lzh::FreeTables();
}
BENCHMARK(BM_RebuildTree);

}  // namespace
