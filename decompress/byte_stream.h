// byte_stream: the one vocabulary of bytes moving through the system's libraries and tools: a
// source that hands out bytes, a sink that takes them, and a progress that is told how far a
// long piece of work has got. The encoder reads its input from a ByteSource and writes its stream
// to a ByteSink; the container check reads a container from a ByteSource and writes the expansion
// to a ByteSink; the tools give both their files, pipes and buffers through these, so that one
// reader serves them all without adapters between them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace io {

// Where bytes come from: Read fills buffer with up to count bytes and answers how many, 0 once
// the input has ended; a failure raises (the caller's error passes through whoever reads).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t count) = 0;
};

// Where bytes go: Write takes all count bytes; a failure raises.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const std::uint8_t* bytes, std::size_t count) = 0;
};

// Told from time to time how many bytes of a piece of work are coded: the encoder's input bytes
// read into the stream, of the total its caller announced; the check's bytes decoded, of the
// declared length (every 64 KiB of output).
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void Coded(std::uint64_t bytes, std::uint64_t total) = 0;
};

// Bytes already in memory as a source, handed out as a file gives them: as many as are asked for
// while they last.
class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    const std::size_t n = std::min(count, size_ - at_);
    if (n > 0) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace io
