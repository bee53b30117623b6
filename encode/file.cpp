// encode: files in, containers out, streamed, never a half-written container left behind.
#include <algorithm>
#include <vector>

#include "encode/encode.h"
#include "platform/tool_files.h"

namespace encode {
namespace {

// CompressFile checks the input and its size, writes the header to a temporary file, then has
// EncodeStreamed pull from a FileSource and push into a FileSink on that same file. The header
// goes out first and declares a length taken before any input is read, so the count read is
// compared with it before the commit. Failed checks leave by exception, and destructors do the
// cleanup.
constexpr std::int32_t ChunkSize = 1 << 20;

// Keeps a reference to the path, so the string must outlive the source. The handle stays the
// caller's to close.
class FileSource : public ByteSource {
 public:
  FileSource(platform::FileHandle handle, const std::string& path) : handle_(handle), path_(path) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    // The cap also keeps the cast within a signed 32-bit number, whatever count is asked for.
    const auto want = static_cast<std::int32_t>(std::min<std::size_t>(count, ChunkSize));
    const std::int32_t got = platform::FileRead(handle_, buffer, want);
    if (got < 0) throw EEncodeException(path_ + ": read error");
    return static_cast<std::size_t>(got);
  }

 private:
  platform::FileHandle handle_;
  const std::string& path_;
};

class FileSink : public ByteSink {
 public:
  FileSink(platform::FileHandle handle, const std::string& path) : handle_(handle), path_(path) {}
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    // With 2500000 bytes this writes 1048576, 1048576 and then 402848. A count of 0 writes
    // nothing.
    for (std::size_t done = 0; done < count;) {
      const auto n = static_cast<std::int32_t>(
          std::min<std::size_t>(static_cast<std::size_t>(ChunkSize), count - done));
      // A short write counts as a failure and is not resumed.
      if (platform::FileWrite(handle_, bytes + done, n) != n)
        throw EEncodeException(path_ + ": write error");
      done += static_cast<std::size_t>(n);
    }
    written_ += count;
  }
  std::uint64_t Written() const { return written_; }

 private:
  platform::FileHandle handle_;
  const std::string& path_;
  std::uint64_t written_ = 0;
};

}  // namespace

FileResult CompressFile(const std::string& in_path, const std::string& out_path, int level,
                        bool overwrite) {
  if (!overwrite && platform::FileExists(out_path))
    throw EEncodeException(out_path + ": already exists; not overwritten");
  const platform::FileCloser in(platform::FileOpenRead(in_path));
  if (in.Get() < 0) throw EEncodeException(in_path + ": cannot be opened for reading");
  const std::int64_t size = platform::FileSize(in.Get());
  if (size < 0) throw EEncodeException(in_path + ": its size is not known");
  if (size > static_cast<std::int64_t>(MaxInputSize))
    throw EEncodeException(in_path + ": too large for a container (more than 2147483647 bytes)");
  const std::vector<std::uint8_t> header = ContainerHeader(static_cast<std::uint64_t>(size));
  // Until it is committed, every way out removes it.
  platform::TemporaryFile out(out_path);
  if (!out.Live()) throw EEncodeException(out_path + ": cannot be created");
  FileSink sink(out.Handle(), out_path);
  sink.Write(header.data(), header.size());
  FileSource source(in.Get(), in_path);
  const std::uint64_t read = EncodeStreamed(source, sink, LevelOptions(level));
  if (read != static_cast<std::uint64_t>(size))
    throw EEncodeException(in_path + ": changed its size while it was read; nothing written");
  platform::FileFlush(out.Handle());
  if (!out.Commit()) throw EEncodeException(out_path + ": cannot be replaced");
  return {static_cast<std::uint64_t>(size), sink.Written()};
}

}  // namespace encode
