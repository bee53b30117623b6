// tool_io: byte sources and sinks over handles, the copy, the scratch files.
#include "tools/io/tool_io.h"

#include <algorithm>
#include <cstring>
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

BackgroundSink::BackgroundSink(io::ByteSink& to) : to_(to) {
  blocks_[0].reset(new std::uint8_t[BackgroundBlock]);
}

BackgroundSink::~BackgroundSink() {
  if (!writer_) return;
  // A block of no bytes ends the writer's loop, behind every block handed over before it.
  sizes_[filling_] = 0;
  full_.Post();
  writer_.reset();
}

void BackgroundSink::Write(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t n = std::min(count, BackgroundBlock - filled_);
    std::memcpy(blocks_[filling_].get() + filled_, bytes, n);
    filled_ += n;
    bytes += n;
    count -= n;
    if (filled_ == BackgroundBlock) HandOver();
  }
}

void BackgroundSink::Flush() {
  if (!writer_ && !no_thread_) {
    // All of it fitted in one block: no thread is worth starting for it.
    to_.Write(blocks_[filling_].get(), std::exchange(filled_, 0));
    return;
  }
  if (filled_ > 0) HandOver();
  if (writer_) {
    // Every other block back in hand: the writer has finished with each.
    for (std::size_t k = 1; k < Blocks; ++k)
      free_.Wait();
    for (std::size_t k = 1; k < Blocks; ++k)
      free_.Post();
  }
  RaiseFailure();
}

void BackgroundSink::HandOver() {
  if (!writer_ && !no_thread_) {
    writer_ = platform::Thread::Start([this] { Drain(); });
    no_thread_ = !writer_;
  }
  const std::size_t size = filled_;
  filled_ = 0;
  if (no_thread_) {
    to_.Write(blocks_[filling_].get(), size);
    return;
  }
  sizes_[filling_] = size;
  full_.Post();
  // The next block, once the writer is done with it.
  filling_ = (filling_ + 1) % Blocks;
  free_.Wait();
  if (!blocks_[filling_]) blocks_[filling_].reset(new std::uint8_t[BackgroundBlock]);
  RaiseFailure();
}

void BackgroundSink::Drain() {
  for (std::size_t k = 0;; k = (k + 1) % Blocks) {
    full_.Wait();
    if (sizes_[k] == 0) return;
    // After a failure the rest is not written; the caller raises it.
    if (!failed_.load(std::memory_order_relaxed)) {
      try {
        to_.Write(blocks_[k].get(), sizes_[k]);
      } catch (...) {
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
      }
    }
    free_.Post();
  }
}

void BackgroundSink::RaiseFailure() {
  // Once failed_ is set the writer leaves failure_ alone.
  if (failed_.load(std::memory_order_acquire) && failure_)
    std::rethrow_exception(std::exchange(failure_, nullptr));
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
