// compress: the "!HZL" container and the file-level decompression over lzh.
//
// A container is "!HZL" (ContainerMagic, little-endian), the declared length of the
// uncompressed data as a signed 32-bit little-endian number, then the LZH stream up to the end of
// the file. There is no checksum, no name and no trailer. The header's constants are the container
// module's (decompress/container.h); this unit links none of its code.
//
// The caller stores the two paths in InFileName and OutFileName, then calls DecompressFile. Input
// and output pass through two 32 KB buffers: the input is read in blocks of up to 32768 bytes,
// the output written in blocks of exactly 32768 bytes and a final flush of the rest. All state is
// module-level and set up afresh by every call; calls must neither overlap nor nest.
#pragma once

#include <cstdint>
#include <string>

#include "decompress/container.h"
#include "platform/files.h"

namespace compress {

inline constexpr std::uint32_t ContainerMagic = container::Magic;  // "!HZL" read little-endian
inline constexpr int HeaderSize = container::HeaderSize;
inline constexpr int BlockSize = 32768;   // the most one file transfer moves
inline constexpr int BufferSize = 32784;  // what is obtained for each buffer

// Every failure the unit itself detects.
class ELzrw1Exception : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const noexcept override { return "ELzrw1Exception"; }
};

// --- Module state ------------------------------------------------------------------------------
extern std::string InFileName;
extern std::string OutFileName;
extern std::uint8_t* InBuf;
extern std::uint8_t* OutBuf;
extern platform::FileHandle InHandle;  // 0 not opened, < 0 failed, > 0 open
extern platform::FileHandle OutHandle;
extern std::uint16_t InPos;   // 1-based position in InBuf of the next byte to hand out
extern std::int32_t InCount;  // valid bytes in InBuf (positions 1..InCount)
extern std::uint16_t OutPos;  // 1-based position in OutBuf of the next free byte

// Decompresses InFileName into OutFileName. Answers 1 on success and -1 on any failure; no error
// leaves it. After a failure once the output was created, the output file has been deleted; when
// the input cannot be opened or the output cannot be created, a file of the output's name is left
// as it was. A stream that ends early is not detected: it decodes from zero bits.
std::int32_t DecompressFile();

// The work of DecompressFile: answers 1, or raises the failure (ELzrw1Exception, ElzhException,
// or a run-time error) after the same clean-up.
std::int32_t DecompressFileCore();

// Reads the declared length, empties both buffers, decodes and makes the final flush.
void DecompressStream();

// The decoder's byte source and sink over the two buffers (lzh::TLzhReadProc, TLzhWriteProc).
// A Count of 0 asks WriteOutput to write out everything pending.
void ReadInput(std::uint8_t* Dest, std::uint16_t Count, std::uint16_t& Got);
void WriteOutput(const std::uint8_t* Src, std::uint16_t Count, std::uint16_t& Done);

// Raise the reading text (naming InFileName) or the writing text (naming OutFileName) when the
// two counts differ.
void CheckRead(std::int32_t Actual, std::int32_t Expected);
void CheckWrite(std::int32_t Actual, std::int32_t Expected);

// Decodes InFileName as DecompressFileCore does, with the same checks and texts, but writes no
// file: answers the declared length.
std::int32_t TestFileCore();

}  // namespace compress
