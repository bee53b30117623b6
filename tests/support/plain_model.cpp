// plain_model: each routine as the rules of the model state it, one step at a time.
#include "tests/support/plain_model.h"

namespace testsupport {

void PlainModel::InitTree() {
  // The leaves in symbol order, each counted once.
  for (int s = 0; s < kSymbols; ++s) {
    Freq[s] = 1;
    Child[s] = static_cast<std::uint16_t>(s + kNodes);
    Parent[s + kNodes] = static_cast<std::uint16_t>(s);
  }
  // Then the pairs 0 and 1, 2 and 3, ... joined in turn.
  for (int n = kSymbols; n < kNodes; ++n) {
    const int c = 2 * (n - kSymbols);
    Freq[n] = static_cast<std::uint16_t>(Freq[c] + Freq[c + 1]);
    Child[n] = static_cast<std::uint16_t>(c);
    Parent[c] = static_cast<std::uint16_t>(n);
    Parent[c + 1] = static_cast<std::uint16_t>(n);
  }
  Freq[kNodes] = 0xFFFF;
  Parent[kRoot] = 0;
}

void PlainModel::UpdateTree(int symbol) {
  if (Freq[kRoot] == kRebuildAt) RebuildTree();
  int n = Parent[symbol + kNodes];
  do {
    Freq[n] = static_cast<std::uint16_t>(Freq[n] + 1);
    const int k = Freq[n];
    // Only a neighbour strictly below k makes the node move.
    if (Freq[n + 1] < k) {
      // The partner: the last node whose frequency is still below k.
      int l = n + 1;
      while (Freq[l] < k)
        ++l;
      --l;
      // The two trade frequencies and subtrees; their own places in Parent stay.
      Freq[n] = Freq[l];
      Freq[l] = static_cast<std::uint16_t>(k);
      const int i = Child[n];
      Parent[i] = static_cast<std::uint16_t>(l);
      if (i < kNodes) Parent[i + 1] = static_cast<std::uint16_t>(l);
      const int j = Child[l];
      Child[l] = static_cast<std::uint16_t>(i);
      Parent[j] = static_cast<std::uint16_t>(n);
      if (j < kNodes) Parent[j + 1] = static_cast<std::uint16_t>(n);
      Child[n] = static_cast<std::uint16_t>(j);
      n = l;
    }
    n = Parent[n];
  } while (n != 0);
}

void PlainModel::RebuildTree() {
  // The leaves, in the order they stand, to the front, halved and rounded up.
  int w = 0;
  for (int n = 0; n < kNodes; ++n) {
    if (Child[n] >= kNodes) {
      Freq[w] = static_cast<std::uint16_t>((Freq[n] + 1) / 2);
      Child[w] = Child[n];
      ++w;
    }
  }
  // Each pair joined and put behind every node of its frequency or less, the others moving up.
  for (int n = kSymbols; n < kNodes; ++n) {
    const int c = 2 * (n - kSymbols);
    const int f = Freq[c] + Freq[c + 1];
    int p = n - 1;
    while (f < Freq[p])
      --p;
    ++p;
    for (int q = n; q > p; --q) {
      Freq[q] = Freq[q - 1];
      Child[q] = Child[q - 1];
    }
    Freq[p] = static_cast<std::uint16_t>(f);
    Child[p] = static_cast<std::uint16_t>(c);
  }
  // The parents from the children.
  for (int n = 0; n < kNodes; ++n) {
    const int c = Child[n];
    Parent[c] = static_cast<std::uint16_t>(n);
    if (c < kNodes) Parent[c + 1] = static_cast<std::uint16_t>(n);
  }
}

std::string PlainModel::CodeOf(int symbol) const {
  std::string code;
  for (int node = Parent[symbol + kNodes]; node != kRoot; node = Parent[node])
    code.insert(code.begin(), node == Child[Parent[node]] ? '0' : '1');
  return code;
}

}  // namespace testsupport
