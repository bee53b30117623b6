// compress: container header, buffered file input and output, and DecompressFile.
#include "decompress/compress.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "decompress/compress_steps.h"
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

using namespace detail;

static_assert(BlockSize <= BufferSize && BlockSize + 1 <= 0xFFFF,
              "a 1-based position one past a full block must fit 16 bits");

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
}  // namespace compress
