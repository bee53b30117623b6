// compress: container header, buffered file input and output, and DecompressFile.
#include "decompress/compress.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "decompress/lzh.h"
#include "decompress/lzh_decoder.h"

namespace compress {

std::string InFileName;
std::string OutFileName;
std::uint8_t* InBuf = nullptr;
std::uint8_t* OutBuf = nullptr;
platform::FileHandle InHandle = 0;
platform::FileHandle OutHandle = 0;
std::uint16_t InPos = 1;
std::int32_t InCount = 0;
std::uint16_t OutPos = 1;

static_assert(BlockSize <= BufferSize && BlockSize + 1 <= 0xFFFF,
              "a 1-based position one past a full block must fit 16 bits");

namespace {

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

void CloseIfOpen(platform::FileHandle& handle) {
  if (handle > 0) {
    platform::FileFlush(handle);
    platform::FileClose(handle);
  }
}

[[noreturn]] void RaiseReadError() {
  throw ELzrw1Exception("Lzrw1/LZH : READ ERROR ON " + InFileName + " !");
}

std::int32_t ReadBlock(std::uint8_t* dest, std::int32_t count) {
  const std::int32_t got = platform::FileRead(InHandle, dest, count);
  if (got < 0) RaiseReadError();
  return got;
}

std::uint32_t LittleEndian32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Reads one 4-byte header field straight from the input handle.
std::uint32_t ReadHeaderField() {
  std::uint8_t field[4] = {};
  CheckRead(platform::FileRead(InHandle, field, 4), 4);
  return LittleEndian32(field);
}

void CheckMagic() {
  if (ReadHeaderField() != ContainerMagic) {
    throw ELzrw1Exception("Lzrw1 : " + InFileName + " : NOT A COMPRESSED FILE !");
  }
}

void ObtainBuffers() {
  InBuf = new (std::nothrow) std::uint8_t[BufferSize];
  OutBuf = InBuf ? new (std::nothrow) std::uint8_t[BufferSize] : nullptr;
  if (OutBuf == nullptr) {
    delete[] InBuf;
    InBuf = nullptr;
    throw ELzrw1Exception("Lzrw1 : no memory for I/O Buffers !!");
  }
}

void ReleaseBuffers() {
  delete[] InBuf;
  delete[] OutBuf;
  InBuf = OutBuf = nullptr;
}

void OpenInput() {
  InHandle = platform::FileOpenRead(InFileName);
  if (InHandle < 0) throw ELzrw1Exception("Lzrw1 : Inputfile " + InFileName + " not found !");
}

}  // namespace

// The decoder runs over the two buffers directly, through the same steps as the two callbacks:
// the bit input's requests go to ReadInput, and OutBuf itself is the decoder's window, handed to
// the file in blocks of BlockSize exactly where WriteOutput would write them.
namespace {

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

// The sink of TestFileCore: OutBuf is the window, and nothing is written.
struct DiscardSink : OutputSink {
  static void Wrap() {}
  static void Finish(unsigned) {}
};

}  // namespace

void CheckRead(std::int32_t Actual, std::int32_t Expected) {
  if (Actual != Expected) throw ELzrw1Exception("Lzrw1 : ERROR READING FROM " + InFileName + " !");
}

void CheckWrite(std::int32_t Actual, std::int32_t Expected) {
  if (Actual != Expected) throw ELzrw1Exception("Lzrw1 : ERROR WRITING TO " + OutFileName + " !");
}

void ReadInput(std::uint8_t* Dest, std::uint16_t Count, std::uint16_t& Got) {
  bool refilled = false;
  if (InPos > InCount) {
    // Used up: a whole new block from the start of the buffer.
    InCount = ReadBlock(InBuf, BlockSize);
    refilled = true;
  } else if (InPos + Count > InCount + 1) {
    // Fewer than Count bytes unread (only for requests above one byte): keep them and top up.
    const std::int32_t unread = InCount - InPos + 1;
    std::memmove(InBuf, InBuf + (InPos - 1), static_cast<std::size_t>(unread));
    InCount = unread + ReadBlock(InBuf + unread, BlockSize - unread);
    refilled = true;
  }
  if (refilled) {
    if (InCount == 0) {
      // Exhausted: InPos stays past the end, so the next request reads the file again.
      Got = 0;
      return;
    }
    InPos = 1;
  }
  Got = static_cast<std::uint16_t>(std::min<std::int32_t>(Count, InCount - InPos + 1));
  std::memcpy(Dest, InBuf + (InPos - 1), Got);
  InPos = static_cast<std::uint16_t>(InPos + Got);
}

void WriteOutput(const std::uint8_t* Src, std::uint16_t Count, std::uint16_t& Done) {
  const std::int32_t pending = OutPos - 1;
  if (Count == 0) {
    CheckWrite(platform::FileWrite(OutHandle, OutBuf, pending), pending);
    return;
  }
  if (OutPos > BlockSize || OutPos + Count > BlockSize + 1) {
    CheckWrite(platform::FileWrite(OutHandle, OutBuf, pending), pending);
    OutPos = 1;
  }
  std::memcpy(OutBuf + (OutPos - 1), Src, Count);
  OutPos = static_cast<std::uint16_t>(OutPos + Count);
  Done = Count;
}

void DecompressStream() {
  // The declared length comes straight from the handle, so the buffered input starts at offset 8.
  const auto length = static_cast<std::int32_t>(ReadHeaderField());
  InPos = 1;
  InCount = 0;
  OutPos = 1;
  InputSource source;
  OutputSink sink;
  lzh::DecodeStream(length, source, sink);
  std::uint16_t done = 0;
  WriteOutput(nullptr, 0, done);
}

std::int32_t DecompressFileCore() {
  ObtainBuffers();
  Finally releaseBuffers([] { ReleaseBuffers(); });
  InHandle = 0;
  OutHandle = 0;
  Finally closeFiles([] {
    CloseIfOpen(InHandle);
    CloseIfOpen(OutHandle);
  });
  OpenInput();
  OutHandle = platform::FileCreate(OutFileName);
  if (OutHandle < 0) {
    throw ELzrw1Exception("Lzrw1 : Outputfile " + OutFileName + " can not be opened !");
  }
  try {
    CheckMagic();
    DecompressStream();
  } catch (...) {
    // A half-written output goes: closed unflushed, then deleted; the error goes on unchanged.
    platform::FileClose(OutHandle);
    OutHandle = 0;
    platform::FileDelete(OutFileName);
    throw;
  }
  return 1;
}

std::int32_t DecompressFile() {
  try {
    return DecompressFileCore();
  } catch (...) {
    return -1;
  }
}

std::int32_t TestFileCore() {
  ObtainBuffers();
  Finally releaseBuffers([] { ReleaseBuffers(); });
  InHandle = 0;
  OutHandle = 0;
  Finally closeFiles([] { CloseIfOpen(InHandle); });
  OpenInput();
  CheckMagic();
  const auto length = static_cast<std::int32_t>(ReadHeaderField());
  InPos = 1;
  InCount = 0;
  InputSource source;
  DiscardSink sink;
  lzh::DecodeStream(length, source, sink);
  return length;
}

}  // namespace compress
