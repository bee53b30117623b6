// temporary_names: what both backends of the tools' temporary files (TemporaryFile,
// tool_files.h) share: the name drawn for a temporary and the fixed list of the temporaries alive,
// which an interrupt empties. Each backend gives only its random source and guards the list in
// its own way (POSIX: signals blocked; Windows: a lock, as the console's handler runs on a
// thread of its own).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace platform::temporary {

// At most this many temporaries are listed at a time.
inline constexpr int Slots = 8;
// The random part of a name, in characters.
inline constexpr std::size_t SuffixLength = 16;
// How often a creation tries another name when one is taken.
inline constexpr int Attempts = 16;

// Fills buffer with count bytes of the system's cryptographic random source; false when it has
// none to give.
using RandomSource = bool (*)(unsigned char* buffer, std::size_t count);

// The temporary's name for final_path: the final path, a dot, SuffixLength characters drawn
// evenly from lower case letters and digits (so that names stay distinct on a file system that
// ignores case) and ".tmp". Empty when random gives nothing.
std::string TemporaryName(const std::string& final_path, RandomSource random);

// The temporaries alive, in fixed storage, since the handler that removes them on an interrupt
// may touch nothing that allocates or locks: names of Char, each shorter than Length, and a flag
// per slot (POSIX: volatile sig_atomic_t, which a handler may read at any moment). A global one is
// empty before anything runs. Add and Remove are called with the list guarded.
template <class Char, std::size_t Length, class Flag>
struct SlotList {
  Char names[Slots][Length];
  Flag listed[Slots];

  // Lists name (size characters, fewer than Length). Answers its slot, or -1 when the list is
  // full.
  int Add(const Char* name, std::size_t size) {
    for (int i = 0; i < Slots; ++i) {
      if (listed[i] != 0) continue;
      std::memcpy(names[i], name, size * sizeof(Char));
      names[i][size] = Char{};
      listed[i] = 1;
      return i;
    }
    return -1;
  }
  void Remove(int slot) {
    if (slot >= 0) listed[slot] = 0;
  }
  // remove(name) for every listed name.
  template <class Remover>
  void ForEach(Remover remove) const {
    for (int i = 0; i < Slots; ++i) {
      if (listed[i] != 0) remove(names[i]);
    }
  }
};

}  // namespace platform::temporary
