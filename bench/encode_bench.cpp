// encode_bench: size and speed of the encoder's parsers on a mixed corpus.
//
// The corpus is built from files every Debian machine has (text: the licence texts and C++
// headers; binaries: programs from /usr/bin), plus generated random and repetitive data, so that
// the figures can be made again elsewhere. Run: build/release/bin/encode_bench
// (--benchmark_filter=mixed for the table of bench/README.md).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decompress/lzh.h"
#include "encode/encode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& to, const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() > limit - std::min(limit, to.size())) data.resize(limit - to.size());
  to.insert(to.end(), data.begin(), data.end());
}

Bytes Text() {
  Bytes b;
  const std::size_t limit = 1 << 20;
  for (const char* folder : {"/usr/share/common-licenses", "/usr/include/c++/12/bits"}) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files)
      if (b.size() < limit) Append(b, f, limit);
  }
  return b;
}

Bytes Binary() {
  Bytes b;
  const std::size_t limit = 1 << 20;
  for (const char* f : {"/usr/bin/bash", "/usr/bin/ls", "/usr/bin/cp"})
    if (b.size() < limit) Append(b, f, limit);
  return b;
}

Bytes Random() {
  std::mt19937 rng(1);
  Bytes b(256 << 10);
  for (auto& x : b)
    x = static_cast<std::uint8_t>(rng());
  return b;
}

// Log-like lines: long repeats with small changes.
Bytes Repetitive() {
  Bytes b;
  char line[128];
  for (unsigned i = 0; b.size() < (512u << 10); ++i) {
    const int n =
        std::snprintf(line, sizeof line, "%06u INFO setup: copied file %u of 8 (%u bytes)\n", i,
                      i % 8 + 1, (i * 7919u) % 100000u);
    b.insert(b.end(), line, line + n);
  }
  return b;
}

struct Part {
  std::string name;
  Bytes data;
};

const std::vector<Part>& Corpus() {
  static const std::vector<Part> parts = [] {
    std::vector<Part> p{
        {"text", Text()}, {"binary", Binary()}, {"random", Random()}, {"repetitive", Repetitive()}};
    Bytes mixed;
    for (const Part& part : p)
      mixed.insert(mixed.end(), part.data.begin(), part.data.end());
    p.push_back({"mixed", mixed});
    return p;
  }();
  return parts;
}

struct Config {
  std::string name;
  encode::Options options;
};

// Decodes the stream with lzh and compares: the figures are only worth having for exact streams.
const Bytes* check_expected = nullptr;
std::size_t check_position = 0;
bool check_equal = true;
void CheckWrite(const std::uint8_t* Src, std::uint16_t, std::uint16_t&) {
  if (check_position >= check_expected->size() || (*check_expected)[check_position] != *Src)
    check_equal = false;
  ++check_position;
}
const Bytes* check_stream = nullptr;
std::size_t check_read = 0;
void CheckRead(std::uint8_t* Dest, std::uint16_t, std::uint16_t& Got) {
  Got = check_read < check_stream->size() ? 1 : 0;
  if (Got) *Dest = (*check_stream)[check_read++];
}
bool RoundTrips(const Bytes& stream, const Bytes& data) {
  check_expected = &data, check_stream = &stream;
  check_position = check_read = 0;
  check_equal = true;
  lzh::LzhDecode(static_cast<std::int32_t>(data.size()), CheckRead, CheckWrite);
  return check_equal && check_position == data.size();
}

void Encode(benchmark::State& state, const Part* part, encode::Options options) {
  Bytes stream;
  for (auto _ : state) {
    stream = encode::EncodeStream(part->data.data(), part->data.size(), options);
    benchmark::DoNotOptimize(stream.data());
  }
  if (!RoundTrips(stream, part->data)) state.SkipWithError("stream does not decode exactly");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(part->data.size()));
  state.counters["in"] = static_cast<double>(part->data.size());
  state.counters["out"] = static_cast<double>(stream.size());
  state.counters["ratio%"] =
      100.0 * static_cast<double>(stream.size()) / static_cast<double>(part->data.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Config> configs{
      {"greedy-longest",
       {.parser = encode::Parser::Greedy, .search = encode::Search::Chains, .max_chain = 4096}}};
  // On the caller's thread alone: the benchmark counts that thread's CPU time (hzl compress -T
  // and bench/encode_vs_jlha.py measure the threads).
  for (int level = encode::MinLevel; level <= encode::MaxLevel; ++level) {
    encode::Options options = encode::LevelOptions(level);
    options.threads = 0;
    configs.push_back({"level" + std::to_string(level), options});
  }
  for (const Part& part : Corpus())
    for (const Config& c : configs)
      benchmark::RegisterBenchmark((part.name + "/" + c.name).c_str(), Encode, &part, c.options)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
