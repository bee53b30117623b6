// The container module: its header read and written; its check (hzl's and preinst's) passes every
// whole container, decoded to exactly what the library makes of it, and finds every cut, every
// trailing garbage beyond the allowance and every match beyond the declared length; a cut stream
// is not decoded on for long; and the check over a reader and over bytes in memory agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decompress/container.h"
#include "decompress/lzh.h"
#include "encode/encode.h"
#include "tests/support/golden.h"
#include "tests/support/lzh_stream.h"
#include "tests/support/sha256.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using container::Verdict;

class MemoryReader : public container::ByteSource {
 public:
  explicit MemoryReader(const Bytes& bytes, std::size_t chunk = 1 << 20)
      : bytes_(bytes), chunk_(chunk) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    const std::size_t n = std::min({count, chunk_, bytes_.size() - at_});
    if (n == 0) return 0;
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::size_t Taken() const { return at_; }

 private:
  const Bytes& bytes_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

class MemoryWriter : public container::ByteSink {
 public:
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    data.insert(data.end(), bytes, bytes + count);
  }
  Bytes data;
};

struct Decoded {
  container::DecodeReport report;
  Bytes output;
};

Decoded Decode(const Bytes& container, std::size_t chunk = 1 << 20) {
  MemoryReader reader(container, chunk);
  MemoryWriter writer;
  Decoded d;
  d.report = container::DecodeContainer(reader, &writer);
  d.output = std::move(writer.data);
  return d;
}

// What the library's own decoder makes of the stream: the reference for the checked decode.
const Bytes* reference_stream = nullptr;
std::size_t reference_at = 0;
Bytes reference_output;
void ReadByte(std::uint8_t* dest, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  for (; got < count && reference_at < reference_stream->size(); ++got)
    dest[got] = (*reference_stream)[reference_at++];
}
void WriteByte(const std::uint8_t* src, std::uint16_t count, std::uint16_t& done) {
  reference_output.insert(reference_output.end(), src, src + count);
  done = count;
}
Bytes LibraryDecode(const Bytes& container) {
  const Bytes stream(container.begin() + 8, container.end());
  std::int32_t length = 0;
  std::memcpy(&length, container.data() + 4, 4);
  reference_stream = &stream;
  reference_at = 0;
  reference_output.clear();
  lzh::LzhDecode(length, ReadByte, WriteByte);
  return reference_output;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Inputs of every kind the encoder meets: nothing, one byte, text, binary, random, periodic.
struct Sample {
  const char* name;
  Bytes data;
};
std::vector<Sample> Samples() {
  std::mt19937 random(2024);
  std::vector<Sample> samples;
  samples.push_back({"empty", {}});
  samples.push_back({"one byte", {'x'}});
  std::string text;
  for (int i = 0; text.size() < 150000; ++i)
    text += "Zeile " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog " +
            std::to_string(i * 7919 % 1000) + "\n";
  samples.push_back({"text", Bytes(text.begin(), text.end())});
  // Records of small numbers, zero runs and addresses, as in a program file.
  Bytes binary;
  while (binary.size() < 150000) {
    const std::uint32_t value = random() % 4096;
    for (int k = 0; k < 4; ++k)
      binary.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    binary.insert(binary.end(), random() % 8, 0);
    binary.push_back(static_cast<std::uint8_t>(0xE8 + random() % 4));
  }
  samples.push_back({"binary", binary});
  Bytes noise(100000);
  for (auto& byte : noise)
    byte = static_cast<std::uint8_t>(random());
  samples.push_back({"random", noise});
  Bytes periodic;
  while (periodic.size() < 100000)
    for (const char c : std::string("abcdefg\n"))
      periodic.push_back(static_cast<std::uint8_t>(c));
  samples.push_back({"periodic", periodic});
  return samples;
}

TEST(Container, TheExampleContainersAreWhole) {
  struct Case {
    Bytes container;
    std::string output;
  };
  const Case cases[] = {
      {{0x21, 0x48, 0x5A, 0x4C, 0x01, 0, 0, 0, 0x00}, "t"},
      {{0x21, 0x48, 0x5A, 0x4C, 0x05, 0, 0, 0, 0x8E, 0x00, 0x00}, "     "},
      {testsupport::AbcContainer(), "abcabcabcabc"},
      {{0x21, 0x48, 0x5A, 0x4C, 0, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.container);
    EXPECT_EQ(d.report.verdict, Verdict::Whole) << container::DescribeDamage(d.report);
    EXPECT_EQ(Text(d.output), c.output);
    EXPECT_EQ(d.report.stream_end, static_cast<std::int64_t>(c.container.size()));
    EXPECT_EQ(d.report.input_end, static_cast<std::int64_t>(c.container.size()));
  }
}

TEST(Container, EveryInteropContainerIsWholeAndDecodesAsTheLibraryDoes) {
  const std::filesystem::path dir = PREINST_INTEROP_DIR;
  if (!std::filesystem::exists(dir / "MANIFEST.tsv")) {
    GTEST_SKIP() << "no interop set at " << dir << "; these containers live beside the project";
  }
  std::ifstream manifest(dir / "MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  int seen = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name, length, sha256;
    std::getline(fields, name, '\t');
    std::getline(fields, length, '\t');
    std::getline(fields, sha256, '\t');
    SCOPED_TRACE(name);
    const Bytes container = ReadFile(dir / name);
    // Small chunks too, as a pipe delivers them.
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{4093}}) {
      const Decoded d = Decode(container, chunk);
      EXPECT_EQ(d.report.verdict, Verdict::Whole) << container::DescribeDamage(d.report);
      EXPECT_EQ(d.output.size(), std::stoul(length));
      EXPECT_EQ(testsupport::Sha256Hex(Text(d.output)), sha256);
      EXPECT_TRUE(d.output == LibraryDecode(container));
    }
    ++seen;
  }
  EXPECT_GE(seen, 10);
}

TEST(Container, EveryContainerOfTheEncoderIsWhole) {
  for (const Sample& sample : Samples()) {
    for (int level = encode::MinLevel; level <= encode::MaxLevel; ++level) {
      SCOPED_TRACE(std::string(sample.name) + ", level " + std::to_string(level));
      const Bytes container = encode::CompressBuffer(sample.data.data(), sample.data.size(), level);
      const Decoded d = Decode(container);
      EXPECT_EQ(d.report.verdict, Verdict::Whole) << container::DescribeDamage(d.report);
      EXPECT_TRUE(d.output == sample.data);
      EXPECT_EQ(d.report.stream_end, static_cast<std::int64_t>(container.size()));
    }
  }
}

// Cut anywhere, even by one byte, the stream needs zero bits past the end of its input.
TEST(Container, EveryCutIsFound) {
  for (const Sample& sample : Samples()) {
    if (sample.data.empty()) continue;
    SCOPED_TRACE(sample.name);
    const Bytes container = encode::CompressBuffer(sample.data.data(), sample.data.size());
    std::vector<std::size_t> sizes = {8, container.size() - 1, container.size() - 2};
    for (std::size_t k = 0; k < 64; ++k)
      sizes.push_back(8 + (container.size() - 8) * k / 64);
    for (const std::size_t size : sizes) {
      if (size < 8 || size >= container.size()) continue;
      const Bytes cut(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(size));
      const Decoded d = Decode(cut);
      EXPECT_EQ(d.report.verdict, Verdict::CutShort) << "cut to " << size;
      EXPECT_EQ(d.report.input_end, static_cast<std::int64_t>(size));
    }
  }
}

// Past the end of its input the decode stops at once: a few stream bytes that declare a huge
// length make no more than the few items that the allowance and one byte of read-ahead hold.
TEST(Container, ACutStreamIsNotDecodedOn) {
  const Bytes tiny = {0x21, 0x48, 0x5A, 0x4C, 0x00, 0xC2, 0xEB, 0x0B,
                      '1',  '2',  '3',  '4',  '5',  '6',  '7'};
  MemoryReader reader(tiny);
  const container::DecodeReport report = container::DecodeContainer(reader, nullptr);
  EXPECT_EQ(report.verdict, Verdict::CutShort);
  EXPECT_EQ(report.declared, 200000000);
  // At most one item per bit of the 7 stream bytes and of the zero bytes fetched past them.
  const std::int64_t bits = 8 * (7 + container::PastEndAllowance + 2);
  EXPECT_LE(report.produced, bits * lzh::MaxMatch);
}

// Bytes behind a whole stream: up to the allowance they are taken for an archiver's padding,
// beyond it for a sign of damage, and so is a stream that reaches its declared length early.
TEST(Container, TrailingBytesBeyondTheAllowanceAreFound) {
  const Sample text = Samples()[2];
  const Bytes container = encode::CompressBuffer(text.data.data(), text.data.size());
  for (std::int64_t extra = 1; extra <= container::TrailingAllowance + 3; ++extra) {
    SCOPED_TRACE(extra);
    Bytes padded = container;
    padded.insert(padded.end(), static_cast<std::size_t>(extra), 0);
    const Decoded d = Decode(padded);
    if (extra <= container::TrailingAllowance) {
      EXPECT_EQ(d.report.verdict, Verdict::Whole) << container::DescribeDamage(d.report);
      EXPECT_TRUE(d.output == text.data);
    } else {
      EXPECT_EQ(d.report.verdict, Verdict::TrailingBytes);
      EXPECT_EQ(d.report.stream_end, static_cast<std::int64_t>(container.size()));
      // Read no further than needed to tell: the end of the input may not have been seen.
      EXPECT_TRUE(d.report.input_end == -1 ||
                  d.report.input_end == static_cast<std::int64_t>(padded.size()));
      // The last block waits for the verdict: a damaged stream's end is not written.
      EXPECT_LT(d.output.size(), text.data.size());
    }
  }
  // A declared length that ends the text early, where no match crosses it.
  Bytes shortened = container;
  const std::int32_t length = static_cast<std::int32_t>(text.data.size()) / 2;
  std::memcpy(shortened.data() + 4, &length, 4);
  const Decoded d = Decode(shortened);
  EXPECT_TRUE(d.report.verdict == Verdict::TrailingBytes ||
              d.report.verdict == Verdict::MatchCrossesLength);
}

TEST(Container, AMatchBeyondTheDeclaredLengthIsFound) {
  // Five spaces, declared as three: the one match is longer than the whole.
  const Bytes container = {0x21, 0x48, 0x5A, 0x4C, 0x03, 0, 0, 0, 0x8E, 0x00, 0x00};
  const Decoded d = Decode(container);
  EXPECT_EQ(d.report.verdict, Verdict::MatchCrossesLength);
  EXPECT_EQ(d.report.produced, 5);
  EXPECT_EQ(d.report.declared, 3);
  EXPECT_TRUE(d.output.empty());
  EXPECT_NE(container::DescribeDamage(d.report).find("beyond the declared length of 3"),
            std::string::npos);
}

TEST(Container, WhatIsNoContainerIsToldApart) {
  struct Case {
    Bytes input;
    Verdict verdict;
  };
  const Case cases[] = {
      {{}, Verdict::ShortHeader},
      {{0x21, 0x48, 0x5A}, Verdict::ShortHeader},
      {{0x21, 0x48, 0x5A, 0x4C, 0x01, 0, 0}, Verdict::ShortHeader},
      {{'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'}, Verdict::NotAContainer},
      {{'p', 'l', 'a', 'i'}, Verdict::NotAContainer},
      {{0x21, 0x48, 0x5A, 0x4C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, Verdict::NegativeLength},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.input);
    EXPECT_EQ(d.report.verdict, c.verdict) << c.input.size();
    EXPECT_TRUE(d.output.empty());
    EXPECT_FALSE(container::DescribeDamage(d.report).empty());
  }
}

// A read that fails passes through the decode unchanged.
TEST(Container, AReadFailurePassesThrough) {
  struct Failing : container::ByteSource {
    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
      if (calls++ > 0) throw std::runtime_error("in: read error");
      const std::uint8_t header[] = {0x21, 0x48, 0x5A, 0x4C, 0x00, 0x10, 0, 0, 0xAA};
      const std::size_t n = std::min(count, sizeof header);
      std::memcpy(buffer, header, n);
      return n;
    }
    int calls = 0;
  } failing;
  EXPECT_THROW(container::DecodeContainer(failing, nullptr), std::runtime_error);
  // The decoder's work areas were given back: another decode works.
  EXPECT_EQ(Decode({0x21, 0x48, 0x5A, 0x4C, 0x01, 0, 0, 0, 0x00}).report.verdict, Verdict::Whole);
}

// The header as the encoder writes it and as every reader takes it apart.
TEST(Container, TheHeaderIsWrittenAndReadBack) {
  EXPECT_EQ(container::HeaderSize, 8);
  const auto empty = container::WriteHeader(0);
  EXPECT_EQ(Bytes(empty.begin(), empty.end()), Bytes({0x21, 0x48, 0x5A, 0x4C, 0, 0, 0, 0}));
  for (const std::int32_t declared : {0, 1, 0x1234567, 0x7FFFFFFF}) {
    const auto header = container::WriteHeader(declared);
    const container::Header read = container::ReadHeader(header.data());
    EXPECT_TRUE(read.HasMagic());
    EXPECT_EQ(read.declared, declared);
  }
  const std::uint8_t negative[] = {0x21, 0x48, 0x5A, 0x4C, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(container::ReadHeader(negative).declared, -2);
  const std::uint8_t other[] = {'!', 'H', 'Z', 'M', 1, 0, 0, 0};
  EXPECT_FALSE(container::ReadHeader(other).HasMagic());
  // The library's constants are the module's.
  EXPECT_EQ(container::LoadField(empty.data()), container::Magic);
  EXPECT_EQ(encode::MaxInputSize, static_cast<std::uint64_t>(container::MaxDeclared));
}

// Every kind of container, whole and damaged, through the reader in blocks of every size (as
// files and pipes give them) and in memory: the same verdict, the same figures, the same text.
TEST(Container, TheReaderAndTheMemoryFormAgree) {
  const Sample text = Samples()[2];
  const Bytes whole = encode::CompressBuffer(text.data.data(), text.data.size());
  auto cut = [&](std::size_t by) {
    return Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(by));
  };
  auto padded = [&](std::size_t extra) {
    Bytes b = whole;
    b.insert(b.end(), extra, 0);
    return b;
  };
  auto with_length = [&](std::int32_t length) {
    Bytes b = whole;
    const auto header = container::WriteHeader(length);
    std::copy(header.begin(), header.end(), b.begin());
    return b;
  };
  // A literal and then a match of 10: 11 bytes, declared as 5 (crossing) and as 11 (whole).
  const Bytes stream = testsupport::StreamBuilder().Literal('a').Match(10, 0).Finish();
  const std::string crossing = testsupport::Container(5, stream);
  const std::string exact = testsupport::Container(11, stream);
  struct Case {
    const char* what;
    Bytes input;
    Verdict verdict;
  };
  const std::vector<Case> cases = {
      {"whole", whole, Verdict::Whole},
      {"empty", {}, Verdict::ShortHeader},
      {"a short header", Bytes(whole.begin(), whole.begin() + 7), Verdict::ShortHeader},
      {"plain text", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, Verdict::NotAContainer},
      {"a negative length", with_length(-1), Verdict::NegativeLength},
      {"cut by one byte", cut(1), Verdict::CutShort},
      {"cut in half", cut(whole.size() / 2), Verdict::CutShort},
      {"the header alone", Bytes(whole.begin(), whole.begin() + 8), Verdict::CutShort},
      {"a length beyond the stream",
       with_length(static_cast<std::int32_t>(text.data.size()) + 1000), Verdict::CutShort},
      {"no trailing byte", padded(0), Verdict::Whole},
      {"1 trailing byte", padded(1), Verdict::Whole},
      {"2 trailing bytes", padded(2), Verdict::Whole},
      {"3 trailing bytes", padded(3), Verdict::TrailingBytes},
      {"a match across the length", Bytes(crossing.begin(), crossing.end()),
       Verdict::MatchCrossesLength},
      {"the same stream with its real length", Bytes(exact.begin(), exact.end()), Verdict::Whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryWriter memory_out;
    const container::DecodeReport memory =
        container::DecodeContainer(c.input.data(), c.input.size(), &memory_out);
    EXPECT_EQ(memory.verdict, c.verdict) << container::DescribeDamage(memory);
    EXPECT_EQ(memory.input_end, static_cast<std::int64_t>(c.input.size()));
    const std::string text_of_memory = container::DescribeDamage(memory);
    EXPECT_EQ(text_of_memory.empty(), c.verdict == Verdict::Whole) << text_of_memory;
    EXPECT_EQ(container::ContainerDamage(c.input.data(), c.input.size()), text_of_memory);
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{7}, std::size_t{4093}, std::size_t{1} << 20}) {
      SCOPED_TRACE(chunk);
      Decoded streamed = Decode(c.input, chunk);
      EXPECT_EQ(streamed.report.verdict, memory.verdict);
      EXPECT_EQ(streamed.report.declared, memory.declared);
      EXPECT_EQ(streamed.report.produced, memory.produced);
      EXPECT_EQ(streamed.report.stream_end, memory.stream_end);
      EXPECT_TRUE(streamed.output == memory_out.data);
      // Where the reader was not read to its end, hzl tells the file's size, as memory does.
      if (streamed.report.input_end < 0)
        streamed.report.input_end = static_cast<std::int64_t>(c.input.size());
      EXPECT_EQ(container::DescribeDamage(streamed.report), text_of_memory);
    }
  }
}

}  // namespace
