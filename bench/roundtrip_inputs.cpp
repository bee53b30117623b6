// roundtrip_inputs DIR: writes the inputs of the encoder's round-trip table
// (tests/encode/encode_test.cpp, kInputs) as DIR/NAME.bin, made by the same generators with the
// same seeds, and periodic data with the periods 4034..4097 around the window's reach as
// DIR/PeriodSweepP.bin, for bench/encode_vs_jlha.py; prints the names written, one a line.
// The generators are copies of the test's: the test keeps its own, so that the benchmark never
// changes what the tests check. If the table there changes, change it here too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b)
    x = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes Repeat(std::size_t size, std::uint8_t byte) {
  return Bytes(size, byte);
}

// The first `period` bytes of random data, repeated up to size.
Bytes Periodic(std::size_t size, std::size_t period, unsigned seed) {
  const Bytes unit = Random(period, seed);
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i)
    b[i] = unit[i % period];
  return b;
}

// Words drawn with a skewed distribution: text-like statistics and many repeats.
Bytes Text(std::size_t size, unsigned seed) {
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
Bytes Mixture(std::size_t size) {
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

Bytes SpacesThenText() {
  Bytes b(5000, ' ');
  const Bytes t = Text(3000, 7);
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

struct InputCase {
  std::string name;
  std::function<Bytes()> make;
};

const InputCase kInputs[] = {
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
    {"Random100k", [] { return Random(100000, 16); }},
    {"Text120k", [] { return Text(120000, 17); }},
    {"Mixture150k", [] { return Mixture(150000); }},
};

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: roundtrip_inputs DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::pair<std::string, Bytes>> all;
  for (const InputCase& c : kInputs)
    all.emplace_back(c.name, c.make());
  // The periods about the farthest a match reaches back and the window's size (4096): 16,000
  // bytes each, the unit drawn with the period as its seed.
  for (unsigned period = 4034; period <= 4097; ++period)
    all.emplace_back("PeriodSweep" + std::to_string(period), Periodic(16000, period, period));
  for (const auto& [name, bytes] : all) {
    if (!Write(dir + "/" + name + ".bin", bytes)) {
      std::fprintf(stderr, "roundtrip_inputs: cannot write %s/%s.bin\n", dir.c_str(), name.c_str());
      return 1;
    }
    std::printf("%s\n", name.c_str());
  }
  return 0;
}
