// POSIX backend: an entry's CRC-32C in pieces on several threads (entry_check_posix.h).
#include "platform/posix/entry_check_posix.h"

#include <sched.h>

#include <algorithm>
#include <array>

#include "payload/crc32c.h"

namespace platform::posix {
namespace {

struct Piece {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint32_t crc = 0;
  pthread_t thread{};
  bool on_thread = false;
};

void* CheckPiece(void* argument) {
  auto* piece = static_cast<Piece*>(argument);
  piece->crc = payload::Crc32c(piece->data, piece->size);
  return nullptr;
}

// The pieces are cut at multiples of 2 MiB of the address, the largest piece of a file the page
// cache maps at a time, so that no two threads wait on the fault of the same one.
constexpr std::uintptr_t CutAlignment = std::uintptr_t{2} << 20;

}  // namespace

std::size_t CheckThreads(std::size_t size) {
  if (size < ThreadedCheckSize) return 1;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return std::clamp<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&allowed)), 1, MaxCheckThreads);
}

std::uint32_t EntryCrc32c(const std::uint8_t* data, std::size_t size, std::size_t threads,
                          ThreadStart start) {
  threads = std::clamp<std::size_t>(threads, 1, MaxCheckThreads);
  if (threads == 1) return payload::Crc32c(data, size);
  std::array<Piece, MaxCheckThreads> pieces{};
  const auto base = reinterpret_cast<std::uintptr_t>(data);
  std::size_t begin = 0;
  for (std::size_t i = 0; i < threads; ++i) {
    std::size_t end = size;
    if (i + 1 < threads) {
      const std::uintptr_t cut = (base + size / threads * (i + 1)) & ~(CutAlignment - 1);
      end = cut > base + begin ? cut - base : begin;
    }
    pieces[i].data = data + begin;
    pieces[i].size = end - begin;
    begin = end;
  }
  for (std::size_t i = 1; i < threads; ++i)
    pieces[i].on_thread =
        pieces[i].size != 0 && start(&pieces[i].thread, nullptr, CheckPiece, &pieces[i]) == 0;
  CheckPiece(&pieces[0]);
  std::uint32_t crc = pieces[0].crc;
  for (std::size_t i = 1; i < threads; ++i) {
    // A thread of ours, joinable and joined once: pthread_join cannot fail here.
    if (pieces[i].on_thread)
      (void)pthread_join(pieces[i].thread, nullptr);
    else
      CheckPiece(&pieces[i]);
    crc = payload::Crc32cCombine(crc, pieces[i].crc, pieces[i].size);
  }
  return crc;
}

}  // namespace platform::posix
