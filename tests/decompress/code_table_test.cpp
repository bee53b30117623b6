// The decode table over the next 8 bits stays in step with the adaptive tree through every count,
// exchange and rebuild, and UpdatePath counts exactly as UpdateTree does.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decompress/lzh.h"
#include "decompress/model.h"

namespace {

class CodeTable : public ::testing::Test {
 protected:
  void SetUp() override { model.InitTree(); }
  lzh::OwnedModel model;
};

// Walks the tree from the root for every value of 8 bits and compares with what the table holds.
void ExpectTableMatchesTree(const lzh::Model& model) {
  for (unsigned v = 0; v < 256; ++v) {
    unsigned node = lzh::RootNode;
    unsigned depth = 0;
    std::vector<unsigned> path;
    while (depth < lzh::CodeTableBits && model.Child[node] < lzh::NodeCount) {
      node = model.Child[node] + ((v >> (7 - depth)) & 1u);
      path.push_back(node);
      ++depth;
    }
    const unsigned entry = model.CodeTable[v];
    ASSERT_EQ(entry & lzh::CodeTableNodeMask, node) << "value " << v;
    ASSERT_EQ(entry >> lzh::CodeTableShift, depth) << "value " << v;
    for (unsigned d = 0; d < depth; ++d)
      ASSERT_EQ(model.CodePath[v][d], path[d]) << "value " << v << " depth " << d + 1;
  }
  // Every node's depth, capped one below the table's reach, and the first entry of those it
  // reaches (their code followed by zeros).
  std::vector<unsigned> depth(lzh::NodeCount, 0);
  std::vector<unsigned> code(lzh::NodeCount, 0);
  for (int n = lzh::RootNode; n >= 0; --n) {
    const unsigned c = model.Child[static_cast<unsigned>(n)];
    if (c < lzh::NodeCount) {
      depth[c] = depth[c + 1] = depth[static_cast<unsigned>(n)] + 1;
      code[c] = code[static_cast<unsigned>(n)] << 1;
      code[c + 1] = code[c] | 1u;
    }
  }
  for (unsigned n = 0; n < lzh::NodeCount; ++n) {
    const unsigned capped = depth[n] < lzh::CodeTableBits + 1u ? depth[n] : lzh::CodeTableBits + 1u;
    ASSERT_EQ(model.NodeDepth[n], capped) << "node " << n;
    if (depth[n] <= lzh::CodeTableBits) {
      ASSERT_EQ(model.NodeEntry[n], code[n] << (lzh::CodeTableBits - depth[n])) << "node " << n;
    }
  }
}

// Draws symbols in phases (a few over and over, then all alike) so that nodes near the root
// exchange, leaves and subtrees trade places at every depth, and the tree is rebuilt.
std::vector<int> Symbols(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::vector<int> symbols;
  for (int i = 0; i < count; ++i) {
    const unsigned range = (i / 5000) % 2 == 0 ? 6 : lzh::SymbolCount;
    symbols.push_back(static_cast<int>(random() % range));
  }
  return symbols;
}

TEST_F(CodeTable, FreshTree) {
  ExpectTableMatchesTree(model);
}

TEST_F(CodeTable, StaysInStepThroughCountsAndRebuilds) {
  // Checked after every count at first and around the first rebuild (count 32,455 from a fresh
  // tree), every 64th count elsewhere: the full check is slow under the sanitizers.
  const std::vector<int> symbols = Symbols(3, 40000);
  for (int i = 0; i < static_cast<int>(symbols.size()); ++i) {
    model.UpdateTree(symbols[static_cast<std::size_t>(i)]);
    if (i < 8000 || (i >= 32300 && i < 33300) || i % 64 == 0) {
      ExpectTableMatchesTree(model);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(CodeTable, UpdatePathCountsAsUpdateTree) {
  const std::vector<int> symbols = Symbols(5, 70000);
  std::vector<std::uint16_t> freq, parent, child;
  // First the reference: the final model after UpdateTree on every symbol.
  for (int s : symbols)
    model.UpdateTree(s);
  freq.assign(model.Freq, model.Freq + lzh::FreqSize);
  parent.assign(model.Parent, model.Parent + lzh::ParentSize);
  child.assign(model.Child, model.Child + lzh::ChildSize);
  // Then the same symbols through UpdatePath, each with its way down from the root.
  model.InitTree();
  for (int s : symbols) {
    std::vector<std::uint16_t> way;
    for (unsigned n = model.Parent[static_cast<unsigned>(s) + lzh::NodeCount]; n != lzh::RootNode;
         n = model.Parent[n]) {
      way.insert(way.begin(), static_cast<std::uint16_t>(n));
    }
    // Whatever nodes stand in the slots past the way, as the decode loop leaves them.
    const auto depth = static_cast<unsigned>(way.size());
    for (unsigned k = depth; k < lzh::CodeTableBits; ++k)
      way.push_back(
          static_cast<std::uint16_t>((static_cast<unsigned>(s) * 7 + k * 131) % lzh::NodeCount));
    model.UpdatePath(s, way.data(), depth);
  }
  EXPECT_EQ(std::vector<std::uint16_t>(model.Freq, model.Freq + lzh::FreqSize), freq);
  EXPECT_EQ(std::vector<std::uint16_t>(model.Parent, model.Parent + lzh::ParentSize), parent);
  EXPECT_EQ(std::vector<std::uint16_t>(model.Child, model.Child + lzh::ChildSize), child);
  ExpectTableMatchesTree(model);
}

}  // namespace
