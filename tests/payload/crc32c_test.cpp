// CRC-32C: every implementation against the definition, bit by bit, on lengths and alignments
// that reach each of their paths (bytes, 8-byte steps, whole three-lane blocks and the rests).
#include "payload/crc32c.h"

#include <gtest/gtest.h>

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
