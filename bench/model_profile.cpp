// model_profile: where the adaptive model's work goes, counted per item on real containers.
//
//   build/bench/bin/model_profile text.hzl binary.hzl random.hzl mixed.hzl
//
// Each container's stream is decoded symbol by symbol through the decoder's own interface
// (DecodeSymbol, DecodeOffset over a callback), and every symbol is counted once more in a plain
// copy of the model kept here, which counts what the update does: the code's length (the table
// look-up takes the first 8 bits, the rest walks bit by bit), the levels counted, the exchanges
// with the distance to each partner (how far the search for the last node of the old frequency
// runs), the exchanges that reach the decode table (a subtree moving within its 8 levels), the
// levels climbed by parents after an exchange (where the known way is lost), and the rebuilds.
// The copy is checked against the decoder's model after every symbol, so the counts are of the
// very tree the decoder keeps.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "decompress/container.h"
#include "decompress/lzh.h"
#include "decompress/model.h"

namespace {

std::vector<std::uint8_t> input;
std::size_t inputAt = 0;

void Read(std::uint8_t* dest, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  while (got < count && inputAt < input.size())
    dest[got++] = input[inputAt++];
}

// Counted in doubles, which hold every count here exactly and divide without casts.
struct Counts {
  double items = 0, literals = 0;
  double codeBits = 0, codesOver8 = 0, bitsPast8 = 0;
  double levels = 0;
  double exchanges = 0, itemsExchanging = 0, exchangesAtLeaf = 0;
  double partnerNext = 0, partnerWithin8 = 0, partnerWithin16 = 0, partnerFar = 0, partnerSteps = 0;
  double tableExchanges = 0;
  double climbedLevels = 0;
  double rebuilds = 0;
};

// The model as the decoder keeps it, with counters.
struct CountingModel {
  static constexpr int N = lzh::NodeCount;
  std::uint16_t freq[lzh::FreqSize];
  std::uint16_t parent[lzh::ParentSize];
  std::uint16_t child[lzh::ChildSize];

  void Init() {
    for (int s = 0; s < lzh::SymbolCount; ++s) {
      freq[s] = 1;
      child[s] = static_cast<std::uint16_t>(s + N);
      parent[s + N] = static_cast<std::uint16_t>(s);
    }
    for (int n = lzh::SymbolCount, c = 0; n < N; ++n, c += 2) {
      freq[n] = static_cast<std::uint16_t>(freq[c] + freq[c + 1]);
      child[n] = static_cast<std::uint16_t>(c);
      parent[c] = parent[c + 1] = static_cast<std::uint16_t>(n);
    }
    freq[N] = 0xFFFF;
    parent[lzh::RootNode] = 0;
  }

  unsigned Depth(unsigned n) const {
    unsigned d = 0;
    for (; n != lzh::RootNode; n = parent[n])
      ++d;
    return d;
  }

  void Rebuild() {
    int w = 0;
    for (int n = 0; n < N; ++n) {
      if (child[n] >= N) {
        freq[w] = static_cast<std::uint16_t>((freq[n] + 1) / 2);
        child[w] = child[n];
        ++w;
      }
    }
    for (int n = lzh::SymbolCount, c = 0; n < N; ++n, c += 2) {
      const int f = freq[c] + freq[c + 1];
      int p = n - 1;
      while (f < freq[p])
        --p;
      ++p;
      for (int q = n; q > p; --q) {
        freq[q] = freq[q - 1];
        child[q] = child[q - 1];
      }
      freq[p] = static_cast<std::uint16_t>(f);
      child[p] = static_cast<std::uint16_t>(c);
    }
    for (int n = 0; n < N; ++n) {
      const int c = child[n];
      parent[c] = static_cast<std::uint16_t>(n);
      if (c < N) parent[c + 1] = static_cast<std::uint16_t>(n);
    }
  }

  void Update(int symbol, Counts& k) {
    if (freq[lzh::RootNode] == lzh::RebuildLimit) {
      Rebuild();
      ++k.rebuilds;
    }
    unsigned n = parent[symbol + N];
    const unsigned code = Depth(n);
    k.codeBits += code;
    if (code > lzh::CodeTableBits) {
      ++k.codesOver8;
      k.bitsPast8 += code - lzh::CodeTableBits;
    }
    bool exchanged = false;  // since the last exchange whose partner lies below the table
    bool any = false;
    bool atLeaf = true;
    do {
      ++k.levels;
      if (exchanged) ++k.climbedLevels;
      const auto f = static_cast<std::uint16_t>(freq[n] + 1);
      freq[n] = f;
      if (freq[n + 1] < f) {
        unsigned l = n + 1;
        while (freq[l] < f)
          ++l;
        --l;
        ++k.exchanges;
        any = true;
        if (atLeaf) ++k.exchangesAtLeaf;
        const unsigned steps = l - n;
        k.partnerSteps += steps;
        if (steps == 1)
          ++k.partnerNext;
        else if (steps <= 9)
          ++k.partnerWithin8;
        else if (steps <= 17)
          ++k.partnerWithin16;
        else
          ++k.partnerFar;
        // The table changes when a subtree (not two leaves) moves and one end lies within it.
        const bool leaves = child[n] >= N && child[l] >= N;
        if (!leaves && (Depth(n) < lzh::CodeTableBits || Depth(l) < lzh::CodeTableBits))
          ++k.tableExchanges;
        freq[n] = freq[l];
        freq[l] = f;
        const unsigned i = child[n];
        parent[i] = static_cast<std::uint16_t>(l);
        if (i < N) parent[i + 1] = static_cast<std::uint16_t>(l);
        const unsigned j = child[l];
        child[l] = static_cast<std::uint16_t>(i);
        parent[j] = static_cast<std::uint16_t>(n);
        if (j < N) parent[j + 1] = static_cast<std::uint16_t>(n);
        child[n] = static_cast<std::uint16_t>(j);
        n = l;
        // The decoder takes the partner's way up from the table when the partner lies within
        // its depths; only deeper does it climb by parents.
        exchanged = Depth(l) > lzh::CodeTableBits;
      }
      atLeaf = false;
      n = parent[n];
    } while (n != 0);
    if (any) ++k.itemsExchanging;
  }
};

bool Profile(const char* path, Counts& k) {
  std::ifstream in(path, std::ios::binary);
  input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (input.size() < container::HeaderSize) return false;
  const std::int64_t length = container::ReadHeader(input.data()).declared;
  inputAt = container::HeaderSize;
  lzh::AllocTables();
  lzh::InitTree();
  static CountingModel mirror;
  mirror.Init();
  std::int64_t produced = 0;
  bool same = true;
  while (produced < length && same) {
    const int symbol = lzh::DecodeSymbol(Read);
    mirror.Update(symbol, k);
    ++k.items;
    same = std::memcmp(mirror.freq, lzh::Freq, sizeof mirror.freq) == 0 &&
           std::memcmp(mirror.child, lzh::Child, sizeof mirror.child) == 0;
    if (symbol < lzh::LiteralCount) {
      ++k.literals;
      ++produced;
    } else {
      lzh::DecodeOffset(Read);
      produced += symbol - lzh::MatchSymbolBias;
    }
  }
  lzh::FreeTables();
  if (!same) std::fprintf(stderr, "%s: the counting model parted from the decoder's\n", path);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%-12s %9s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s\n", "container",
              "items", "lit%", "bits", ">8 %", "past8", "levels", "exch", "exch%", "atleaf",
              "p=1 %", "p<=9%", "p>17%", "steps", "table");
  std::printf("%-12s %9s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s\n", "", "", "",
              "/item", "", "/item", "/item", "/item", "items", "/item", "exch", "exch", "exch",
              "/exch", "/item");
  int failed = 0;
  for (int a = 1; a < argc; ++a) {
    Counts k;
    if (!Profile(argv[a], k)) {
      ++failed;
      continue;
    }
    const double items = k.items;
    const double ex = k.exchanges > 0 ? k.exchanges : 1;
    std::printf(
        "%-12s %9.0f %6.1f %6.2f %6.1f %6.2f %6.2f %6.2f %6.1f %6.2f %6.1f %6.1f %6.1f %6.2f "
        "%6.3f\n",
        argv[a], k.items, 100.0 * k.literals / items, k.codeBits / items,
        100.0 * k.codesOver8 / items, k.bitsPast8 / items, k.levels / items, k.exchanges / items,
        100.0 * k.itemsExchanging / items, k.exchangesAtLeaf / items, 100.0 * k.partnerNext / ex,
        100.0 * k.partnerWithin8 / ex, 100.0 * k.partnerFar / ex, k.partnerSteps / ex,
        k.tableExchanges / items);
    std::printf(
        "%-12s partner 10 to 17 nodes on: %.1f %% of exchanges; climbed by parents %.2f "
        "levels/item; rebuilds %.0f (%.1f per M items)\n",
        "", 100.0 * k.partnerWithin16 / ex, k.climbedLevels / items, k.rebuilds,
        1e6 * k.rebuilds / items);
  }
  return failed;
}
