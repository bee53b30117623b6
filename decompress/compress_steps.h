// Inside the decompression library: the container unit's own steps (buffers, header, the
// decoder's source and sink over the two buffers), shared by DecompressFileCore and TestFileCore.
// TestFileCore lives in a file of its own so that a program that never calls it, the
// pre-installer, does not carry it: the linker keeps every function of an object it links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "decompress/compress.h"

namespace compress::detail {

// Runs an action when the scope ends, however it ends: the unit's protected clean-up blocks.
template <class Action>
class Finally {
 public:
  explicit Finally(Action action) : action_(action) {}
  ~Finally() { action_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  Action action_;
};

inline void CloseIfOpen(platform::FileHandle& handle) {
  if (handle > 0) {
    platform::FileFlush(handle);
    platform::FileClose(handle);
  }
}

[[noreturn]] inline void RaiseReadError() {
  throw ELzrw1Exception("Lzrw1/LZH : READ ERROR ON " + InFileName + " !");
}

inline std::int32_t ReadBlock(std::uint8_t* dest, std::int32_t count) {
  const std::int32_t got = platform::FileRead(InHandle, dest, count);
  if (got < 0) RaiseReadError();
  return got;
}

// Reads one 4-byte header field straight from the input handle.
inline std::uint32_t ReadHeaderField() {
  std::uint8_t field[4] = {};
  CheckRead(platform::FileRead(InHandle, field, 4), 4);
  return container::LoadField(field);
}

inline void CheckMagic() {
  if (ReadHeaderField() != ContainerMagic) {
    throw ELzrw1Exception("Lzrw1 : " + InFileName + " : NOT A COMPRESSED FILE !");
  }
}

inline void ObtainBuffers() {
  InBuf = new (std::nothrow) std::uint8_t[BufferSize];
  OutBuf = InBuf ? new (std::nothrow) std::uint8_t[BufferSize] : nullptr;
  if (OutBuf == nullptr) {
    delete[] InBuf;
    InBuf = nullptr;
    throw ELzrw1Exception("Lzrw1 : no memory for I/O Buffers !!");
  }
}

inline void ReleaseBuffers() {
  delete[] InBuf;
  delete[] OutBuf;
  InBuf = OutBuf = nullptr;
}

inline void OpenInput() {
  InHandle = platform::FileOpenRead(InFileName);
  if (InHandle < 0) throw ELzrw1Exception("Lzrw1 : Inputfile " + InFileName + " not found !");
}

// The decoder runs over the two buffers directly, through the same steps as the two callbacks:
// the bit input's requests go to ReadInput, and OutBuf itself is the decoder's window, handed to
// the file in blocks of BlockSize exactly where WriteOutput would write them.

struct InputSource {
  static constexpr bool Buffered = true;

  static std::uint8_t Fetch() {
    std::uint8_t byte = 0;
    std::uint16_t got = 0;
    ReadInput(&byte, 1, got);
    return got == 1 ? byte : 0;
  }
  static std::size_t Ready() {
    return InPos <= InCount ? static_cast<std::size_t>(InCount - InPos + 1) : 0;
  }
  static const std::uint8_t* Next() { return InBuf + (InPos - 1); }
  // A give-back of one byte (n = -1) goes back to the byte before the first one lent, which is
  // still in InBuf: the bit input took it from there.
  static void Skip(std::ptrdiff_t n) { InPos = static_cast<std::uint16_t>(InPos + n); }
};

// OutBuf as a window of BlockSize bytes; positions 1..BlockSize of the unit are 0..BlockSize - 1.
struct OutputSink {
  static constexpr unsigned Size = BlockSize;
  static constexpr unsigned Start = 0;
  static constexpr unsigned Slack = BufferSize - BlockSize;

  static std::uint8_t* Window() { return OutBuf; }
  static void Wrap() {
    CheckWrite(platform::FileWrite(OutHandle, OutBuf, BlockSize), BlockSize);
    OutPos = 1;
  }
  static void Emit(const std::uint8_t*, unsigned) {}
  static void Finish(unsigned position) { OutPos = static_cast<std::uint16_t>(position + 1); }
};

}  // namespace compress::detail
