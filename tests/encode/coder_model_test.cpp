// What the encoder asks of its lzh::Model: every symbol's code and code length, agreeing with each
// other, forming a complete prefix code, and a copy that counts on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "decompress/lzh.h"
#include "decompress/model.h"

namespace {

// Checks that the model's codes are one complete prefix code, each as long as CodeLength and
// CodeLengths say; answers them, each as its length and its bits.
std::set<std::pair<int, std::uint64_t>> ExpectCompletePrefixCode(const lzh::Model& model) {
  std::array<std::uint8_t, lzh::SymbolCount> lengths{};
  model.CodeLengths(lengths.data());
  std::set<std::pair<int, std::uint64_t>> codes;
  // The share of all codes each takes, in units of 2^-63: a complete code's add up to 2^63.
  std::uint64_t kraft = 0;
  for (int s = 0; s < lzh::SymbolCount; ++s) {
    int length = -1;
    const std::uint64_t code = model.SymbolCode(s, length);
    EXPECT_GE(length, 1) << "symbol " << s;
    EXPECT_LT(length, 64) << "symbol " << s;
    EXPECT_EQ(static_cast<unsigned>(length), model.CodeLength(s)) << "symbol " << s;
    EXPECT_EQ(length, lengths[static_cast<std::size_t>(s)]) << "symbol " << s;
    EXPECT_EQ(code >> length, 0u) << "symbol " << s << ": bits beyond its length";
    codes.insert({length, code});
    if (length >= 1 && length < 64) kraft += std::uint64_t{1} << (63 - length);
  }
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(lzh::SymbolCount)) << "two symbols share a code";
  EXPECT_EQ(kraft, std::uint64_t{1} << 63) << "the code is not complete";
  // No code begins another: each shorter one differs from the front of every longer one.
  for (auto a = codes.begin(); a != codes.end(); ++a)
    for (auto b = std::next(a); b != codes.end(); ++b)
      if (b->first > a->first) {
        EXPECT_NE(b->second >> (b->first - a->first), a->second)
            << "a code of " << a->first << " bits begins one of " << b->first;
      }
  return codes;
}

TEST(CoderModel, TheCodesAreOneCompletePrefixCodeThroughCountsAndRebuilds) {
  lzh::OwnedModel model;
  model.InitTree();
  ExpectCompletePrefixCode(model);
  // Skewed counts, past several rebuilds (the root reaches its limit every 32 Ki counts or so).
  std::mt19937 random(7);
  std::geometric_distribution<int> skewed(0.05);
  for (int round = 0; round < 8; ++round) {
    for (int k = 0; k < 20000; ++k)
      model.UpdateTree(std::min(skewed(random), lzh::SymbolCount - 1));
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectCompletePrefixCode(model);
  }
}

TEST(CoderModel, ACopyHasTheSameCodesAndCountsOnItsOwn) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> any(0, lzh::SymbolCount - 1);
  std::vector<int> first, then;
  for (int k = 0; k < 50000; ++k)
    first.push_back(any(random) % 40);
  for (int k = 0; k < 40000; ++k)
    then.push_back(300 + any(random) % 14);
  lzh::OwnedModel model;
  model.InitTree();
  for (const int s : first)
    model.UpdateTree(s);
  const auto before = ExpectCompletePrefixCode(model);
  lzh::OwnedModel copy;
  copy.CopyFrom(model);
  EXPECT_EQ(ExpectCompletePrefixCode(copy), before);
  // The copy counts as a model that saw the whole sequence, and the original stays as it was.
  for (const int s : then)
    copy.UpdateTree(s);
  EXPECT_EQ(ExpectCompletePrefixCode(model), before);
  lzh::OwnedModel whole;
  whole.InitTree();
  for (const std::vector<int>* part : {&first, &then})
    for (const int s : *part)
      whole.UpdateTree(s);
  const auto counted = ExpectCompletePrefixCode(copy);
  EXPECT_NE(counted, before);
  EXPECT_EQ(counted, ExpectCompletePrefixCode(whole));
}

}  // namespace
