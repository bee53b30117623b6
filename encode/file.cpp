// encode: whole files in, containers out, never a half-written container left behind.
#include <algorithm>
#include <vector>

#include "encode/encode.h"
#include "encode/extended.h"
#include "platform/tool_files.h"

namespace encode {
namespace {

constexpr std::int32_t ChunkSize = 1 << 20;

// Closes a handle on every path.
class THandle {
 public:
  explicit THandle(platform::FileHandle Handle) : handle_(Handle) {}
  ~THandle() { Close(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  platform::FileHandle Get() const { return handle_; }
  void Close() {
    if (handle_ > 0) platform::FileClose(handle_);
    handle_ = 0;
  }

 private:
  platform::FileHandle handle_;
};

EEncodeException TooLarge(const std::string& Path) {
  return EEncodeException(Path + ": too large for a container (more than 2147483647 bytes)");
}

// The whole file, laid out for EncodeExtended: answers its size.
std::size_t ReadExtended(const std::string& Path, std::vector<std::uint8_t>& Buffer) {
  THandle in(platform::FileOpenRead(Path));
  if (in.Get() < 0) throw EEncodeException(Path + ": cannot be opened for reading");
  // Refused before a byte is read where the size is known; the reads below check it again, for
  // files that cannot tell their size or that grow meanwhile.
  const std::int64_t known = platform::FileSize(in.Get());
  if (known > static_cast<std::int64_t>(MaxInputSize)) throw TooLarge(Path);
  if (known > 0)
    Buffer.reserve(ExtendedPrefix + static_cast<std::size_t>(known) + ChunkSize + ExtendedPadding);
  std::size_t size = 0;
  for (;;) {
    Buffer.resize(ExtendedPrefix + size + ChunkSize + ExtendedPadding);
    const std::int32_t got =
        platform::FileRead(in.Get(), Buffer.data() + ExtendedPrefix + size, ChunkSize);
    if (got < 0) throw EEncodeException(Path + ": read error");
    size += static_cast<std::size_t>(got);
    if (size > MaxInputSize) throw TooLarge(Path);
    if (got == 0) break;
  }
  Buffer.resize(ExtendedPrefix + size + ExtendedPadding);
  return size;
}

void WriteWhole(const std::string& Path, const std::vector<std::uint8_t>& Header,
                const std::vector<std::uint8_t>& Bytes) {
  // Until it is committed, every way out removes it.
  platform::TemporaryFile out(Path);
  if (!out.Live()) throw EEncodeException(Path + ": cannot be created");
  const auto headerSize = static_cast<std::int32_t>(Header.size());
  if (platform::FileWrite(out.Handle(), Header.data(), headerSize) != headerSize)
    throw EEncodeException(Path + ": write error");
  for (std::size_t done = 0; done < Bytes.size();) {
    const auto count = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(ChunkSize), Bytes.size() - done));
    if (platform::FileWrite(out.Handle(), Bytes.data() + done, count) != count)
      throw EEncodeException(Path + ": write error");
    done += static_cast<std::size_t>(count);
  }
  platform::FileFlush(out.Handle());
  if (!out.Commit()) throw EEncodeException(Path + ": cannot be replaced");
}

}  // namespace

TFileResult CompressFile(const std::string& InPath, const std::string& OutPath, int Level,
                         bool Overwrite) {
  if (!Overwrite && platform::FileExists(OutPath))
    throw EEncodeException(OutPath + ": already exists; not overwritten");
  std::vector<std::uint8_t> buffer;
  const std::size_t size = ReadExtended(InPath, buffer);
  const std::vector<std::uint8_t> header = ContainerHeader(size);
  const std::vector<std::uint8_t> stream = EncodeExtended(buffer, size, LevelOptions(Level));
  buffer = {};
  WriteWhole(OutPath, header, stream);
  return {size, header.size() + stream.size()};
}

}  // namespace encode
