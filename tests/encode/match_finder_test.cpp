// The match finders against a brute-force search: every match real and within the window, the
// longest one found, and the chains' distances the nearest.
#include "encode/match_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using encode::Match;
using encode::Search;

// The decoder's view (4036 spaces, then the input) with the finder's padding behind it.
struct Extended {
  // The padding stays zero and is not counted in size, so the finder may read past the last input
  // byte while matches still have to end at size.
  explicit Extended(const std::vector<std::uint8_t>& input) {
    bytes.assign(lzh::InitialSpaces + input.size() + encode::MatchFinder::ReadPadding, 0);
    std::memset(bytes.data(), ' ', lzh::InitialSpaces);
    std::copy(input.begin(), input.end(), bytes.begin() + lzh::InitialSpaces);
    size = lzh::InitialSpaces + input.size();
  }
  // The two ranges may overlap: with a one byte before b, a run of equal bytes counts in full,
  // just as a byte-by-byte copy would rebuild it.
  std::size_t Common(std::size_t a, std::size_t b, std::size_t limit) const {
    std::size_t n = 0;
    while (n < limit && bytes[a + n] == bytes[b + n])
      ++n;
    return n;
  }
  std::vector<std::uint8_t> bytes;
  std::size_t size;
};

// Short runs, text-like repeats and random bytes, so that matches of every length occur.
std::vector<std::uint8_t> Input() {
  std::mt19937 engine(7);
  const auto rng = [&engine] { return static_cast<unsigned>(engine()); };
  std::vector<std::uint8_t> b;
  while (b.size() < 9000) {
    const unsigned kind = rng() % 3;
    if (kind == 0) {
      b.insert(b.end(), 1 + rng() % 70, static_cast<std::uint8_t>(rng() % 4 + ' '));
    } else if (kind == 1 && b.size() > 100) {
      // The source lies 1 to 5000 bytes back. When n is larger than that distance, the loop below
      // reads bytes it has just appended and so writes a periodic run.
      const std::size_t from = b.size() - 1 - rng() % std::min<std::size_t>(b.size() - 1, 5000);
      const std::size_t n = 3 + rng() % 80;
      for (std::size_t k = 0; k < n; ++k)
        b.push_back(b[from + k]);
    } else {
      for (unsigned k = rng() % 20; k > 0; --k)
        b.push_back(static_cast<std::uint8_t>(rng() % 6 + 'a'));
    }
  }
  return b;
}

class Finder : public testing::TestWithParam<Search> {};

TEST_P(Finder, FindsRealMatchesAndTheLongestAtEveryPosition) {
  const Extended ext(Input());
  encode::MatchFinder finder(GetParam(), ext.bytes.data(), ext.size, 4096, lzh::MaxMatch);
  finder.InsertUpTo(lzh::InitialSpaces);
  std::array<Match, lzh::MaxMatch> found;
  std::size_t wrong = 0, notLongest = 0, notNearest = 0, badOrder = 0;
  for (std::size_t p = lzh::InitialSpaces; p < ext.size; ++p) {
    // Near the end the limit shrinks, to 5 when 5 bytes are left, so that padding never counts as
    // part of a match.
    const std::size_t limit = std::min<std::size_t>(lzh::MaxMatch, ext.size - p);
    // Brute force: the nearest source of each length.
    std::array<int, lzh::MaxMatch + 1> nearest;
    nearest.fill(-1);
    std::size_t longest = 0;
    // Every source in the window that the decoder has written: the initial spaces from
    // extended position 0 on, at most the whole window back.
    const int farthest = std::min(encode::MaxDistanceField, static_cast<int>(p) - 1);
    // A field d means d + 1 bytes back, so 0 is the previous byte.
    for (int d = 0; d <= farthest; ++d) {
      const std::size_t n = ext.Common(p - static_cast<std::size_t>(d) - 1, p, limit);
      // The lengths already filled run without gaps from MinMatch up, so the walk down can stop at
      // the first one taken. If d = 2 matched 10 bytes and d = 9 matches 12, only 12 and 11 get 9.
      for (std::size_t l = n; l >= lzh::MinMatch && nearest[l] < 0; --l)
        nearest[l] = d;
      longest = std::max(longest, n);
    }
    const int count = finder.FindAll(p, found.data());
    // Starting one below MinMatch makes the order check also reject a first match that is too
    // short.
    int previous = lzh::MinMatch - 1;
    for (int k = 0; k < count; ++k) {
      const Match m = found[static_cast<std::size_t>(k)];
      if (m.length <= previous) ++badOrder;
      // The range tests come first because a distance beyond the start would wrap the unsigned
      // index given to Common.
      if (m.d < 0 || m.d > farthest ||
          ext.Common(p - static_cast<std::size_t>(m.d) - 1, p, limit) <
              static_cast<std::size_t>(m.length))
        ++wrong;
      // The tree may report any real source of the right length; only the chains are held to the
      // nearest.
      if (GetParam() == Search::Chains && m.d != nearest[static_cast<std::size_t>(m.length)])
        ++notNearest;
      previous = m.length;
    }
    const std::size_t reported = count > 0 ? static_cast<std::size_t>(previous) : 0;
    if (reported != (longest >= lzh::MinMatch ? longest : 0)) ++notLongest;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(badOrder, 0u);
  EXPECT_EQ(notLongest, 0u);
  EXPECT_EQ(notNearest, 0u);
}

TEST_P(Finder, FindLongestAgreesWithFindAll) {
  const Extended ext(Input());
  // Each method gets its own finder with equal settings, so neither search can disturb the state
  // the other depends on.
  encode::MatchFinder all(GetParam(), ext.bytes.data(), ext.size, 64, lzh::MaxMatch);
  encode::MatchFinder longest(GetParam(), ext.bytes.data(), ext.size, 64, lzh::MaxMatch);
  all.InsertUpTo(lzh::InitialSpaces);
  longest.InsertUpTo(lzh::InitialSpaces);
  std::array<Match, lzh::MaxMatch> found;
  for (std::size_t p = lzh::InitialSpaces; p < ext.size; ++p) {
    const int count = all.FindAll(p, found.data());
    const Match m = longest.FindLongest(p);
    // FindAll's lengths rise, so its last entry is the longest. With no match the length must be
    // 0, and the distance is not compared.
    ASSERT_EQ(m.length, count > 0 ? found[static_cast<std::size_t>(count - 1)].length : 0) << p;
    if (count > 0) {
      ASSERT_EQ(m.d, found[static_cast<std::size_t>(count - 1)].d) << p;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Finder, testing::Values(Search::Chains, Search::Tree),
                         [](const testing::TestParamInfo<Search>& kind) {
                           // Test names must be unique within the suite, so a third kind would
                           // need its own name here.
                           return kind.param == Search::Chains ? "Chains" : "Tree";
                         });

}  // namespace
