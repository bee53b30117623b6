// decoder_bench: the whole decoder, as LzhDecode over per-byte callbacks in memory and as
// DecompressFile from file to file (page cache), on text, program bytes and random bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/decode_corpus.h"
#include "decompress/compress.h"
#include "decompress/lzh.h"

namespace {

using decodebench::Bytes;
using decodebench::Kind;

// The callbacks take no context argument, so their read cursor lives here, reset before each
// decode.
const std::uint8_t* in = nullptr;
std::size_t inLeft = 0;
std::size_t produced = 0;

void Read(std::uint8_t* Dest, std::uint16_t Count, std::uint16_t& Got) {
  Got = 0;
  if (Count >= 1 && inLeft > 0) {
    Dest[0] = *in++;
    --inLeft;
    Got = 1;
  }
}

// Drops the output after touching its first byte, and reports all Count bytes as taken.
void Write(const std::uint8_t* Src, std::uint16_t Count, std::uint16_t& Done) {
  benchmark::DoNotOptimize(*Src);
  produced += Count;
  Done = Count;
}

// Joins header bytes 4 to 7, lowest first: 00 00 10 00 gives 0x100000 = 1048576, the size Plain
// makes.
std::int32_t DeclaredLength(const Bytes& c) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(c[4]) | static_cast<std::uint32_t>(c[5]) << 8 |
      static_cast<std::uint32_t>(c[6]) << 16 | static_cast<std::uint32_t>(c[7]) << 24);
}

void BM_LzhDecodeCallbacks(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  // The first call for a kind compresses its data, so it comes before the timed loop.
  const Bytes& c = decodebench::Container(kind);
  for (auto _ : state) {
    in = c.data() + compress::HeaderSize;
    inLeft = c.size() - compress::HeaderSize;
    produced = 0;
    lzh::LzhDecode(DeclaredLength(c), Read, Write);
  }
  state.SetLabel(decodebench::Name(kind));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * DeclaredLength(c));
}
// 0 to 2 are the values of Kind in order: Text, Program, Random.
BENCHMARK(BM_LzhDecodeCallbacks)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DecompressFile(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const Bytes& c = decodebench::Container(kind);
  // The process id keeps runs at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("decoder_bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner block closes the stream, so its buffer is written out before DecompressFile opens
    // the file.
    std::ofstream out(dir / "in", std::ios::binary);
    out.write(reinterpret_cast<const char*>(c.data()), static_cast<std::streamsize>(c.size()));
  }
  compress::InFileName = (dir / "in").string();
  compress::OutFileName = (dir / "out").string();
  for (auto _ : state) {
    // DecompressFile turns exceptions into -1, so the result must be checked. The time includes
    // flushing both files before closing.
    if (compress::DecompressFile() != 1) state.SkipWithError("DecompressFile failed");
  }
  std::filesystem::remove_all(dir);
  state.SetLabel(decodebench::Name(kind));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * DeclaredLength(c));
}
BENCHMARK(BM_DecompressFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
