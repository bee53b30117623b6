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
class FileCloser {
 public:
  explicit FileCloser(platform::FileHandle handle) : handle_(handle) {}
  ~FileCloser() { Close(); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  platform::FileHandle Get() const { return handle_; }
  void Close() {
    if (handle_ > 0) platform::FileClose(handle_);
    handle_ = 0;
  }

 private:
  platform::FileHandle handle_;
};

EEncodeException TooLarge(const std::string& path) {
  return EEncodeException(path + ": too large for a container (more than 2147483647 bytes)");
}

// The whole file, laid out for EncodeExtended: answers its size.
std::size_t ReadExtended(const std::string& path, std::vector<std::uint8_t>& buffer) {
  FileCloser in(platform::FileOpenRead(path));
  if (in.Get() < 0) throw EEncodeException(path + ": cannot be opened for reading");
  // Refused before a byte is read where the size is known; the reads below check it again, for
  // files that cannot tell their size or that grow meanwhile.
  const std::int64_t known = platform::FileSize(in.Get());
  if (known > static_cast<std::int64_t>(MaxInputSize)) throw TooLarge(path);
  if (known > 0)
    buffer.reserve(ExtendedPrefix + static_cast<std::size_t>(known) + ChunkSize + ExtendedPadding);
  std::size_t size = 0;
  for (;;) {
    buffer.resize(ExtendedPrefix + size + ChunkSize + ExtendedPadding);
    const std::int32_t got =
        platform::FileRead(in.Get(), buffer.data() + ExtendedPrefix + size, ChunkSize);
    if (got < 0) throw EEncodeException(path + ": read error");
    size += static_cast<std::size_t>(got);
    if (size > MaxInputSize) throw TooLarge(path);
    if (got == 0) break;
  }
  buffer.resize(ExtendedPrefix + size + ExtendedPadding);
  return size;
}

void WriteWhole(const std::string& path, const std::vector<std::uint8_t>& header,
                const std::vector<std::uint8_t>& bytes) {
  // Until it is committed, every way out removes it.
  platform::TemporaryFile out(path);
  if (!out.Live()) throw EEncodeException(path + ": cannot be created");
  const auto header_size = static_cast<std::int32_t>(header.size());
  if (platform::FileWrite(out.Handle(), header.data(), header_size) != header_size)
    throw EEncodeException(path + ": write error");
  for (std::size_t done = 0; done < bytes.size();) {
    const auto count = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(ChunkSize), bytes.size() - done));
    if (platform::FileWrite(out.Handle(), bytes.data() + done, count) != count)
      throw EEncodeException(path + ": write error");
    done += static_cast<std::size_t>(count);
  }
  platform::FileFlush(out.Handle());
  if (!out.Commit()) throw EEncodeException(path + ": cannot be replaced");
}

}  // namespace

FileResult CompressFile(const std::string& in_path, const std::string& out_path, int level,
                        bool overwrite) {
  if (!overwrite && platform::FileExists(out_path))
    throw EEncodeException(out_path + ": already exists; not overwritten");
  std::vector<std::uint8_t> buffer;
  const std::size_t size = ReadExtended(in_path, buffer);
  const std::vector<std::uint8_t> header = ContainerHeader(size);
  const std::vector<std::uint8_t> stream = EncodeExtended(buffer, size, LevelOptions(level));
  buffer = {};
  WriteWhole(out_path, header, stream);
  return {size, header.size() + stream.size()};
}

}  // namespace encode
