// CRC-32C: every implementation against the definition, bit by bit, on lengths and alignments
// that reach each of their paths (bytes, 8-byte steps, whole three-lane blocks and the rests).
#include "payload/crc32c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Crc = std::function<std::uint32_t(const std::uint8_t*, std::size_t, std::uint32_t)>;

std::uint32_t Bitwise(const std::uint8_t* data, std::size_t size, std::uint32_t previous) {
  std::uint32_t c = ~previous;
  for (std::size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1U) != 0 ? (c >> 1) ^ 0x82F63B78U : c >> 1;
  }
  return ~c;
}

std::vector<std::pair<std::string, Crc>> Implementations() {
  std::vector<std::pair<std::string, Crc>> all = {
      {"Crc32c", [](auto d, auto n, auto p) { return payload::Crc32c(d, n, p); }},
      {"tables", [](auto d, auto n, auto p) { return payload::Crc32cTables(d, n, p); }}};
  if (payload::HasCrc32cInstruction())
    all.push_back({"instruction",
                   [](auto d, auto n, auto p) { return payload::Crc32cInstruction(d, n, p); }});
  else
    std::printf("no CRC-32C instruction on this processor: only the tables are tested\n");
  return all;
}

TEST(Crc32c, CheckValueAndContinuation) {
  const std::string digits = "123456789";
  const auto* p = reinterpret_cast<const std::uint8_t*>(digits.data());
  for (const auto& [name, crc] : Implementations()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(crc(p, 9, 0), 0xE3069283U);
    EXPECT_EQ(crc(p + 4, 5, crc(p, 4, 0)), 0xE3069283U);
    EXPECT_EQ(crc(p, 0, 0), 0U);
  }
}

TEST(Crc32c, EveryImplementationAgreesWithTheDefinition) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(3 * 3 * 4096 + 200);
  for (auto& byte : data)
    byte = static_cast<std::uint8_t>(random());
  // Short lengths one by one, the edges of the three-lane blocks, and random ones.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 40; ++n)
    lengths.push_back(n);
  for (const std::size_t block : {std::size_t{3 * 4096}, std::size_t{2 * 3 * 4096}})
    for (const std::size_t d : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}})
      lengths.insert(lengths.end(), {block - d, block + d});
  for (int i = 0; i < 40; ++i)
    lengths.push_back(random() % (data.size() - 8));
  const auto implementations = Implementations();
  for (const std::size_t length : lengths) {
    for (std::size_t start = 0; start < 8; ++start) {
      const std::uint32_t previous = start == 3 ? 0x12345678U : 0U;
      const std::uint32_t want = Bitwise(data.data() + start, length, previous);
      for (const auto& [name, crc] : implementations)
        ASSERT_EQ(crc(data.data() + start, length, previous), want)
            << name << ", " << length << " bytes from " << start;
    }
  }
}

}  // namespace

namespace {

// Joining pieces' CRC-32Cs gives the CRC-32C of the whole, for pieces cut anywhere: empty ones,
// short ones, ones that end inside or across the instruction's three-lane blocks, at every
// alignment.
TEST(Crc32cCombine, JoinedPiecesGiveTheWholesCrc) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> data(5 * 3 * 4096 + 300);
  for (auto& byte : data)
    byte = static_cast<std::uint8_t>(random());
  const std::vector<std::size_t> sizes = {
      0, 1, 2, 3, 7, 8, 9, 31, 4096, 3 * 4096 - 1, 3 * 4096, 3 * 4096 + 13, 2 * 3 * 4096 + 5};
  for (const std::size_t size_a : sizes) {
    for (const std::size_t size_b : sizes) {
      for (const std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
        const std::uint8_t* a = data.data() + start;
        const std::uint8_t* b = a + size_a;
        ASSERT_EQ(
            payload::Crc32cCombine(payload::Crc32c(a, size_a), payload::Crc32c(b, size_b), size_b),
            payload::Crc32cTables(a, size_a + size_b))
            << size_a << " + " << size_b << " bytes from " << start;
      }
    }
  }
  // A whole cut at random places into 1 to 9 pieces, joined from the left.
  for (int turn = 0; turn < 200; ++turn) {
    const std::size_t start = random() % 64;
    const std::size_t length = random() % (data.size() - start);
    std::vector<std::size_t> cuts = {0, length};
    for (std::size_t k = random() % 9; k > 0; --k)
      cuts.push_back(random() % (length + 1));
    std::sort(cuts.begin(), cuts.end());
    const std::uint8_t* p = data.data() + start;
    std::uint32_t joined = payload::Crc32c(p, 0);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
      joined = payload::Crc32cCombine(joined, payload::Crc32c(p + cuts[i], cuts[i + 1] - cuts[i]),
                                      cuts[i + 1] - cuts[i]);
    ASSERT_EQ(joined, Bitwise(p, length, 0)) << cuts.size() - 1 << " pieces of " << length;
  }
}

// Sizes beyond 32 bits, which no buffer here can hold, from runs of zero bytes: the CRC-32C of
// 2^k zeros by doubling the one of a single zero byte (checked against real bytes at 2^16), and
// 2^40 zeros after a text joined in two ways that share no piece: by doubling 2^16 real zeros,
// and as the binary digits of 2^40 - 2^16 - 3 followed by 2^16 + 3 real zeros.
TEST(Crc32cCombine, LargeSizesJoinConsistently) {
  const std::string text = "zeros follow";
  const std::uint32_t crc_text =
      payload::Crc32c(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const std::uint8_t zero = 0;
  std::vector<std::uint32_t> powers = {payload::Crc32c(&zero, 1)};  // powers[k]: 2^k zeros
  for (int k = 0; k < 40; ++k)
    powers.push_back(payload::Crc32cCombine(powers.back(), powers.back(), std::uint64_t{1} << k));
  const std::vector<std::uint8_t> zeros(std::size_t{1} << 16, 0);
  ASSERT_EQ(powers[16], payload::Crc32c(zeros.data(), zeros.size()));

  std::uint32_t doubled = payload::Crc32c(zeros.data(), zeros.size());
  std::uint64_t size = zeros.size();
  for (; size < (std::uint64_t{1} << 40); size *= 2)
    doubled = payload::Crc32cCombine(doubled, doubled, size);

  const std::vector<std::uint8_t> tail(zeros.size() + 3, 0);
  const std::uint64_t head_size = size - tail.size();
  std::uint32_t by_digits = crc_text;
  for (int k = 0; k < 40; ++k)
    if (((head_size >> k) & 1U) != 0)
      by_digits = payload::Crc32cCombine(by_digits, powers[static_cast<std::size_t>(k)],
                                         std::uint64_t{1} << k);
  by_digits =
      payload::Crc32cCombine(by_digits, payload::Crc32c(tail.data(), tail.size()), tail.size());
  EXPECT_EQ(payload::Crc32cCombine(crc_text, doubled, size), by_digits);
  // Not what a size cut to 32 bits (here 0) would give.
  EXPECT_NE(by_digits, payload::Crc32cCombine(crc_text, doubled, 0));
}

}  // namespace
