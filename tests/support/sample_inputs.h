// The encoder's test inputs: seeded generators of text-like, random, periodic and mixed data, and
// the fixed cases of the round-trip table. Shared by the encoder's tests and by the benchmark that
// writes the same inputs out (bench/roundtrip_inputs.cpp), so both always mean the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Random(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b)
    x = static_cast<std::uint8_t>(rng());
  return b;
}

inline Bytes Repeat(std::size_t size, std::uint8_t byte) {
  return Bytes(size, byte);
}

// The first `period` bytes of random data, repeated up to size.
inline Bytes Periodic(std::size_t size, std::size_t period, unsigned seed) {
  const Bytes unit = Random(period, seed);
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i)
    b[i] = unit[i % period];
  return b;
}

// Words drawn with a skewed distribution: text-like statistics and many repeats.
inline Bytes Text(std::size_t size, unsigned seed) {
  static const char* const words[] = {
      "the",      "window",  "of",       "four",    "thousand", "bytes", "adaptive", "Huffman",
      "code",     "tree",    "symbol",   "match",   "length",   "and",   "distance", "a",
      "Setup",    "install", "Brimvale", "program", "file",     "is",    "to",       "in",
      "compress", "LZSS",    "stream",   "literal", "rebuild",  "node",  "\n",       "."};
  std::mt19937 rng(seed);
  std::geometric_distribution<int> pick(0.12);
  Bytes b;
  while (b.size() < size) {
    const std::string w = words[std::min(pick(rng), 31)];
    b.insert(b.end(), w.begin(), w.end());
    b.push_back(' ');
  }
  b.resize(size);
  return b;
}

// Text, random, runs and periodic pieces one after another.
inline Bytes Mixture(std::size_t size) {
  Bytes b;
  for (unsigned part = 0; b.size() < size; ++part) {
    Bytes piece;
    switch (part % 4) {
      case 0:
        piece = Text(9000, part);
        break;
      case 1:
        piece = Random(3000, part);
        break;
      case 2:
        piece = Repeat(700, static_cast<std::uint8_t>(part));
        break;
      default:
        piece = Periodic(5000, 1 + part % 97, part);
        break;
    }
    b.insert(b.end(), piece.begin(), piece.end());
  }
  b.resize(size);
  return b;
}

struct InputCase {
  std::string name;
  std::function<Bytes()> make;
};

inline std::ostream& operator<<(std::ostream& os, const InputCase& c) {
  return os << c.name;
}

inline Bytes SpacesThenText() {
  Bytes b(5000, ' ');
  const Bytes t = Text(3000, 7);
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

inline const InputCase kFixedInputs[] = {
    {"Empty", [] { return Bytes{}; }},
    {"OneByte", [] { return Bytes{0x74}; }},
    {"TwoBytes",
     [] {
       return Bytes{0x00, 0xFF};
     }},
    {"ThreeSpaces",
     [] {
       return Bytes{' ', ' ', ' '};
     }},
    {"ThreeBytes",
     [] {
       return Bytes{1, 2, 3};
     }},
    {"Text4095", [] { return Text(4095, 1); }},
    {"Text4096", [] { return Text(4096, 2); }},
    {"Mixture4097", [] { return Mixture(4097); }},
    {"Text32767", [] { return Text(32767, 3); }},
    {"Mixture32768", [] { return Mixture(32768); }},
    {"Random32769", [] { return Random(32769, 4); }},
    {"RunOfZeros", [] { return Repeat(70000, 0); }},
    {"RunOfSpaces", [] { return Repeat(9000, ' '); }},
    {"SpacesAtTheStart", SpacesThenText},
    {"Period1", [] { return Periodic(20000, 1, 5); }},
    {"Period2", [] { return Periodic(20000, 2, 6); }},
    {"Period3", [] { return Periodic(20000, 3, 7); }},
    {"Period59", [] { return Periodic(20000, 59, 8); }},
    {"Period60", [] { return Periodic(20000, 60, 9); }},
    {"Period61", [] { return Periodic(20000, 61, 10); }},
    {"Period4035", [] { return Periodic(16000, 4035, 11); }},
    {"Period4036", [] { return Periodic(16000, 4036, 12); }},
    {"Period4095", [] { return Periodic(16000, 4095, 13); }},
    {"Period4096", [] { return Periodic(16000, 4096, 14); }},
    {"Period4097", [] { return Periodic(16000, 4097, 15); }},
    // Random bytes: nearly every item is a literal, so the tree rebuilds every ~16,300 bytes.
    {"Random100k", [] { return Random(100000, 16); }},
    {"Text120k", [] { return Text(120000, 17); }},
    {"Mixture150k", [] { return Mixture(150000); }},
};

}  // namespace testsupport
