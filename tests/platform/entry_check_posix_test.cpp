// The POSIX backend's check of an entry in pieces on several threads: the same CRC-32C as one
// pass, whichever threads could be made, for entries cut at any place relative to the 2 MiB
// boundaries of the address.
#include "platform/posix/entry_check_posix.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>
#include <vector>

#include "payload/crc32c.h"

namespace {

using platform::posix::EntryCrc32c;
using platform::posix::MaxCheckThreads;

// The stand-ins for pthread_create: count the calls, and make the thread or fail as told.
std::atomic<int> calls{0};
std::atomic<int> made{0};
int Real(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
         void* argument) {
  ++calls;
  const int result = pthread_create(thread, attributes, routine, argument);
  if (result == 0) ++made;
  return result;
}
int Never(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  ++calls;
  return EAGAIN;
}
int EverySecond(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                void* argument) {
  if (calls % 2 == 1) {
    ++calls;
    return EAGAIN;
  }
  return Real(thread, attributes, routine, argument);
}

const std::vector<std::uint8_t>& Data() {
  static const std::vector<std::uint8_t> data = [] {
    std::mt19937 random(5);
    std::vector<std::uint8_t> d((std::size_t{13} << 20) + 4321);
    for (auto& byte : d)
      byte = static_cast<std::uint8_t>(random());
    return d;
  }();
  return data;
}

TEST(EntryCheck, PiecesOnThreadsGiveTheCrcOfOnePass) {
  struct Case {
    const char* name;
    platform::posix::ThreadStart start;
    bool threads_made;  // whether any piece runs on a thread of its own
  };
  const Case cases[] = {
      {"every thread made", Real, true},
      {"no thread made", Never, false},
      {"every second one made", EverySecond, true},
  };
  std::mt19937 random(3);
  // Whole buffers, lengths around the 2 MiB steps and random ones, from random starts; short
  // ones that cannot be cut and the empty entry.
  std::vector<std::size_t> lengths = {0,
                                      1,
                                      4096,
                                      std::size_t{2} << 20,
                                      (std::size_t{4} << 20) + 1,
                                      std::size_t{8} << 20,
                                      Data().size() - 64};
  for (int i = 0; i < 2; ++i)
    lengths.push_back(random() % (Data().size() - 64));
  for (const Case& c : cases) {
    // 0 and one too many stand for 1 and MaxCheckThreads; 1 is a single pass.
    for (std::size_t threads = 0; threads <= MaxCheckThreads + 1; threads += threads == 0 ? 2 : 1) {
      for (const std::size_t length : lengths) {
        const std::size_t start = random() % 64;
        const std::uint8_t* p = Data().data() + start;
        calls = 0;
        made = 0;
        ASSERT_EQ(EntryCrc32c(p, length, threads, c.start), payload::Crc32c(p, length))
            << c.name << ", " << threads << " threads, " << length << " bytes from " << start;
        // An entry long enough for a piece a thread in 2 MiB steps is cut into all of them.
        const std::size_t pieces = std::min(std::max<std::size_t>(threads, 1), MaxCheckThreads);
        if (length >= (pieces + 1) * (std::size_t{2} << 20)) {
          EXPECT_EQ(calls, static_cast<int>(pieces - 1)) << c.name << ", " << length;
          EXPECT_EQ(made > 0, c.threads_made && pieces > 1) << c.name << ", " << length;
        }
      }
    }
  }
}

// A damaged byte anywhere, in any piece, changes the answer.
TEST(EntryCheck, ADamagedByteInAnyPieceIsSeen) {
  std::vector<std::uint8_t> data = Data();
  const std::uint32_t whole = payload::Crc32c(data.data(), data.size());
  std::mt19937 random(9);
  for (int i = 0; i < 6; ++i) {
    const std::size_t at = i == 0 ? 0 : i == 1 ? data.size() - 1 : random() % data.size();
    data[at] ^= 0x10;
    EXPECT_NE(EntryCrc32c(data.data(), data.size(), MaxCheckThreads), whole) << "flip at " << at;
    data[at] ^= 0x10;
  }
  EXPECT_EQ(EntryCrc32c(data.data(), data.size(), MaxCheckThreads), whole);
}

// Threads only for large entries, and no more than the processors this process may run on:
// tried with this process bound to one processor, then to all it had.
TEST(EntryCheck, ThreadsOnlyForLargeEntriesAndAvailableProcessors) {
  using platform::posix::CheckThreads;
  using platform::posix::ThreadedCheckSize;
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const auto available = static_cast<std::size_t>(CPU_COUNT(&all));
  EXPECT_EQ(CheckThreads(0), 1u);
  EXPECT_EQ(CheckThreads(ThreadedCheckSize - 1), 1u);
  EXPECT_EQ(CheckThreads(ThreadedCheckSize), std::min(available, MaxCheckThreads));
  EXPECT_EQ(CheckThreads(std::size_t{1} << 30), std::min(available, MaxCheckThreads));
  std::size_t first = 0;
  while (!CPU_ISSET(first, &all))
    ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(CheckThreads(std::size_t{1} << 30), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
