// lzh::Model against the plain model of the tests, count by count: the same three arrays after
// every symbol, through exchanges at every depth and through rebuilds, whether the symbol is
// counted by UpdateTree or, as the fast decode loop counts it, by UpdatePath along its way down.
#include "decompress/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/plain_model.h"

namespace {

using testsupport::PlainModel;

static_assert(PlainModel::kSymbols == lzh::SymbolCount && PlainModel::kNodes == lzh::NodeCount);
static_assert(sizeof(PlainModel::Freq) / 2 == lzh::FreqSize &&
              sizeof(PlainModel::Parent) / 2 == lzh::ParentSize &&
              sizeof(PlainModel::Child) / 2 == lzh::ChildSize);

// Enough symbols for three rebuilds from a fresh tree (at 32,455, then every 16,227 to 16,384).
constexpr int kLength = 66000;

// Uniform, Zipf-like as in text, runs of one symbol (deep trees, leaves that climb to the root),
// and phases of a few symbols and of all of them.
std::vector<int> Uniform(std::mt19937& random) {
  std::vector<int> symbols(kLength);
  for (int& s : symbols)
    s = static_cast<int>(random() % lzh::SymbolCount);
  return symbols;
}

std::vector<int> Skewed(std::mt19937& random) {
  std::vector<double> weights(lzh::SymbolCount);
  for (std::size_t s = 0; s < weights.size(); ++s)
    weights[s] = 1.0 / static_cast<double>(1 + (s * 37) % lzh::SymbolCount);
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::vector<int> symbols(kLength);
  for (int& s : symbols)
    s = pick(random);
  return symbols;
}

std::vector<int> Runs(std::mt19937& random) {
  std::vector<int> symbols;
  while (symbols.size() < static_cast<std::size_t>(kLength)) {
    const int s = static_cast<int>(random() % lzh::SymbolCount);
    symbols.insert(symbols.end(), 1 + random() % 3000, s);
  }
  symbols.resize(kLength);
  return symbols;
}

std::vector<int> Phases(std::mt19937& random) {
  std::vector<int> symbols(kLength);
  for (int i = 0; i < kLength; ++i) {
    const int range = (i / 4000) % 2 == 0 ? 1 + (i / 8000) % 7 : lzh::SymbolCount;
    symbols[static_cast<std::size_t>(i)] =
        static_cast<int>(random() % static_cast<unsigned>(range));
  }
  return symbols;
}

// The first entry in which the models differ, or "" when all three arrays agree.
std::string FirstDifference(const lzh::Model& model, const PlainModel& plain) {
  const struct {
    const char* name;
    const std::uint16_t* actual;
    const std::uint16_t* expected;
    int size;
  } arrays[] = {{"Freq", model.Freq, plain.Freq, lzh::FreqSize},
                {"Parent", model.Parent, plain.Parent, lzh::ParentSize},
                {"Child", model.Child, plain.Child, lzh::ChildSize}};
  for (const auto& a : arrays) {
    // Whole arrays at once first: this runs after each of some 500,000 counts.
    if (std::memcmp(a.actual, a.expected, static_cast<std::size_t>(a.size) * 2) == 0) continue;
    const auto [actual, expected] = std::mismatch(a.actual, a.actual + a.size, a.expected);
    if (actual != a.actual + a.size) {
      return std::string(a.name) + "[" + std::to_string(actual - a.actual) + "] is " +
             std::to_string(*actual) + ", the plain model has " + std::to_string(*expected);
    }
  }
  return "";
}

// The way down to the symbol's leaf, from the plain model's tree, padded as the decode loop
// leaves it: whatever nodes stand in the slots past the way.
std::vector<std::uint16_t> WayDown(const PlainModel& plain, int symbol, unsigned& depth) {
  std::vector<std::uint16_t> way;
  for (int n = plain.Parent[symbol + lzh::NodeCount]; n != lzh::RootNode; n = plain.Parent[n])
    way.insert(way.begin(), static_cast<std::uint16_t>(n));
  depth = static_cast<unsigned>(way.size());
  for (unsigned k = depth; k < lzh::CodeTableBits; ++k)
    way.push_back(
        static_cast<std::uint16_t>((static_cast<unsigned>(symbol) * 7 + k * 131) % lzh::NodeCount));
  return way;
}

// The exchange partner's search on its own: for a counted node at every position, runs of every
// length from its neighbour on, across the 16 nodes looked at together and past them, up to the
// node before the sentinel; the array is exactly as long as the model's, so that a look past its
// end shows under the address sanitizer.
TEST(ModelOracle, RunEndIsTheLastNodeOfEveryRun) {
  std::vector<std::uint16_t> freq(lzh::FreqSize);
  for (unsigned n = 0; n + 1 < static_cast<unsigned>(lzh::NodeCount); ++n) {
    for (unsigned length = 1; n + length < static_cast<unsigned>(lzh::NodeCount); ++length) {
      if (length > 40 && length % 50 != 0) continue;
      for (unsigned i = 0; i < static_cast<unsigned>(lzh::NodeCount); ++i)
        freq[i] = static_cast<std::uint16_t>(i <= n ? 1 + i / 64 : i <= n + length ? 20 : 21 + i);
      freq[lzh::NodeCount] = lzh::FreqSentinel;
      ASSERT_EQ(lzh::detail::RunEnd(freq.data(), n), n + length)
          << "a run of " << length << " after node " << n;
    }
  }
}

TEST(ModelOracle, CountsAsThePlainModelSymbolBySymbol) {
  const struct {
    const char* name;
    std::vector<int> (*make)(std::mt19937&);
  } sequences[] = {{"uniform", Uniform}, {"skewed", Skewed}, {"runs", Runs}, {"phases", Phases}};
  for (const auto& sequence : sequences) {
    for (const bool alongPath : {false, true}) {
      SCOPED_TRACE(std::string(sequence.name) + (alongPath ? ", UpdatePath" : ", UpdateTree"));
      std::mt19937 random(11);
      const std::vector<int> symbols = sequence.make(random);
      lzh::OwnedModel model;
      PlainModel plain;
      model.InitTree();
      ASSERT_EQ(FirstDifference(model, plain), "") << "after InitTree";
      int rebuilds = 0;
      for (std::size_t i = 0; i < symbols.size(); ++i) {
        const int s = symbols[i];
        if (alongPath) {
          unsigned depth = 0;
          const std::vector<std::uint16_t> way = WayDown(plain, s, depth);
          model.UpdatePath(s, way.data(), depth);
        } else {
          model.UpdateTree(s);
        }
        rebuilds += plain.Freq[lzh::RootNode] == PlainModel::kRebuildAt ? 1 : 0;
        plain.UpdateTree(s);
        ASSERT_EQ(FirstDifference(model, plain), "") << "after symbol " << i << " (" << s << ")";
      }
      // The root stood at the limit before each rebuild.
      EXPECT_EQ(rebuilds, 3);
    }
  }
}

}  // namespace
