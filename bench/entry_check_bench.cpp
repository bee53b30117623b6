// The POSIX pre-installer's check of an entry: one thread against several (platform/posix's
// EntryCrc32c), through a fresh read-only mapping of a file in the page cache, as the
// pre-installer reads its payload. Each run maps the next piece of a 1 GiB file, so that the
// bytes come from memory and not from the processor's caches (32 MB of L3 here), and the
// mapping's faults are part of the time, as they are in the pre-installer. Arguments: the
// entry's size in MiB, the number of threads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/entry_check_posix.h"

namespace {

constexpr std::size_t FileSize = std::size_t{1} << 30;

// The file, written once beside the benchmark (ENTRY_CHECK_FILE names another place).
int File() {
  static const int fd = [] {
    const char* named = std::getenv("ENTRY_CHECK_FILE");
    const std::string path = named != nullptr ? named : "entry_check_bench.data";
    int f = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (f < 0) std::abort();
    if (lseek(f, 0, SEEK_END) != static_cast<off_t>(FileSize)) {
      std::vector<std::uint8_t> block(std::size_t{1} << 20);
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 2654435761U >> 24);
      if (ftruncate(f, 0) != 0 || lseek(f, 0, SEEK_SET) != 0) std::abort();
      for (std::size_t done = 0; done < FileSize; done += block.size()) {
        block[0] = static_cast<std::uint8_t>(done >> 20);
        if (write(f, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
          std::abort();
      }
    }
    // Read once, so that the page cache holds it (in the large pieces read-ahead makes).
    std::vector<std::uint8_t> sink(std::size_t{1} << 20);
    for (off_t at = 0; at < static_cast<off_t>(FileSize); at += static_cast<off_t>(sink.size()))
      if (pread(f, sink.data(), sink.size(), at) <= 0) std::abort();
    return f;
  }();
  return fd;
}

void BM_EntryCheck(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  const auto threads = static_cast<std::size_t>(state.range(1));
  const int fd = File();
  std::size_t offset = 0;
  for (auto _ : state) {
    if (offset + size > FileSize) offset = 0;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(offset));
    if (map == MAP_FAILED) std::abort();
    benchmark::DoNotOptimize(
        platform::posix::EntryCrc32c(static_cast<const std::uint8_t*>(map), size, threads));
    munmap(map, size);
    offset += size + (std::size_t{2} << 20);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_EntryCheck)
    ->ArgsProduct({{1, 2, 4, 8, 16, 64, 256}, {1, 2, 4}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
