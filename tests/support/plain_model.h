// plain_model: the adaptive Huffman model written out plainly, rule by rule, for the tests: the
// three arrays, the initial tree, the count with its exchanges, and the halving rebuild, with no
// decode table, no search tricks and no block moves. It is the oracle that lzh::Model and the
// streams the tests build are checked against, so it shares no code with the decoder.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

struct PlainModel {
  static constexpr int kSymbols = 314;
  static constexpr int kNodes = 2 * kSymbols - 1;  // 627
  static constexpr int kRoot = kNodes - 1;         // 626
  static constexpr int kRebuildAt = 0x8000;

  // Freq: one entry per node and the sentinel 0xFFFF behind the root. Child: a value of kNodes
  // or more is the leaf of symbol value - kNodes, a smaller one c the children c and c + 1.
  // Parent: the parent of each node (the root's is 0), then the leaf of each symbol.
  std::uint16_t Freq[kNodes + 1];
  std::uint16_t Parent[kNodes + kSymbols];
  std::uint16_t Child[kNodes];

  PlainModel() { InitTree(); }
  void InitTree();
  void UpdateTree(int symbol);
  void RebuildTree();

  // The symbol's code in the current tree, first bit on the left.
  std::string CodeOf(int symbol) const;
};

}  // namespace testsupport
