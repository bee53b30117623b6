// Inside the POSIX backend: the check of a payload entry's bytes, on several threads for a large
// entry.
//
// Every entry is checked whole before a byte of it is written. Read through the mapping of the
// program file, a large entry's check is bound by how fast one thread reads memory (at 2 GiB of
// payload some 200 ms, a fifth of the run); threads that each take a piece of it read the
// memory side by side, and their pieces' CRC-32Cs are joined (payload::Crc32cCombine). A thread
// that cannot be made costs only time: its piece is checked on the calling thread.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace platform::posix {

// Entries from this size on are checked on several threads; below it, making and joining the
// threads costs about what they save (bench/README.md, "The check on several threads").
inline constexpr std::size_t ThreadedCheckSize = std::size_t{8} << 20;
// More threads than this gain nothing once memory is the bound, and the machine is shared.
inline constexpr std::size_t MaxCheckThreads = 4;

// How many threads check an entry of size bytes: 1 below ThreadedCheckSize, else as many of the
// processors this process may run on as MaxCheckThreads allows.
std::size_t CheckThreads(std::size_t size);

// How a thread is made: pthread_create, or a stand-in for the tests.
using ThreadStart = int (*)(pthread_t* thread, const pthread_attr_t* attributes,
                            void* (*routine)(void*), void* argument);

// The CRC-32C of the size bytes at data, as payload::Crc32c gives it: cut into up to `threads`
// pieces (at most MaxCheckThreads; 0 counts as 1; fewer where an entry is too short to cut at
// 2 MiB boundaries), the first checked on the calling thread and each other one on a thread of
// its own made by start, or on the calling thread when start fails. Waits for every thread it
// made.
std::uint32_t EntryCrc32c(const std::uint8_t* data, std::size_t size, std::size_t threads,
                          ThreadStart start = pthread_create);

}  // namespace platform::posix
