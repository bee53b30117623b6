// tool_io: byte sources and sinks over handles, the copy, the scratch files.
#include "tools/io/tool_io.h"

#include <algorithm>
#include <vector>

namespace tools {

std::size_t HandleSource::Read(std::uint8_t* buffer, std::size_t count) {
  const auto asked = static_cast<std::int32_t>(std::min<std::size_t>(count, 1u << 30));
  const std::int32_t got = platform::FileRead(handle_, buffer, asked);
  if (got < 0) throw Error(display_ + ": read error: " + platform::LastErrorText());
  return static_cast<std::size_t>(got);
}

void HandleSink::Write(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const auto chunk = static_cast<std::int32_t>(std::min<std::size_t>(count, 1u << 20));
    const std::int32_t done = platform::FileWrite(handle_, bytes, chunk);
    if (done != chunk) throw Error(display_ + ": write error: " + platform::LastErrorText());
    bytes += chunk;
    count -= static_cast<std::size_t>(chunk);
  }
}

std::uint64_t Copy(io::ByteSource& from, io::ByteSink& to, std::uint64_t limit) {
  std::vector<std::uint8_t> block(CopyBlock);
  std::uint64_t copied = 0;
  while (const std::size_t got = from.Read(block.data(), block.size())) {
    copied += got;
    if (copied > limit) break;
    to.Write(block.data(), got);
  }
  return copied;
}

std::unique_ptr<platform::TemporaryFile> ScratchFile(const std::string& tool,
                                                     const std::string& what) {
  // A buffer of the longest path the system takes, its zero included, in the system's units.
  constexpr auto BufferLength = static_cast<std::uint32_t>(platform::MaxPathLength + 1);
  std::string folder;
  const std::uint32_t length = platform::GetTempPath(BufferLength, folder);
  if (length == 0 || length >= BufferLength) return nullptr;
  auto file = std::make_unique<platform::TemporaryFile>(folder + tool + "-" + what);
  if (!file->Live()) return nullptr;
  return file;
}

std::unique_ptr<platform::TemporaryFile> Spool(io::ByteSource& from, const std::string& display,
                                               const std::string& tool, std::uint64_t limit,
                                               const std::string& too_large) {
  auto spool = ScratchFile(tool, "stdin");
  if (!spool) throw Error(display + ": no temporary file to hold it: " + platform::LastErrorText());
  HandleSink into(spool->Handle(), spool->Path());
  if (Copy(from, into, limit) > limit) throw Error(too_large);
  spool->Close();
  return spool;
}

void CopyFile(const std::string& path, io::ByteSink& to, const std::string& cannot) {
  const platform::FileCloser file(platform::FileOpenRead(path));
  if (file.Get() <= 0) throw Error(path + ": " + cannot + ": " + platform::LastErrorText());
  HandleSource from(file.Get(), path);
  (void)Copy(from, to);
}

}  // namespace tools
