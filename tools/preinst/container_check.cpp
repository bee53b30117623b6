// container_check: the stream decoded over a source that counts what it hands out past the end
// and a sink that counts what is produced and keeps nothing.
#include "tools/preinst/container_check.h"

#include <exception>

#include "decompress/compress.h"
#include "decompress/lzh_decoder.h"

namespace preinst {
namespace {

// Thrown from inside the decoder to end it at once; DecodeStream releases its tables.
struct PastTheEnd {};

// The whole stream in memory, lent to the fast loop; behind it, zero bytes, counted.
class MemorySource {
 public:
  static constexpr bool Buffered = true;

  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Fetch() {
    if (pos_ < size_) return data_[pos_++];
    if (++past_end_ > TrailingZeroBytes) throw PastTheEnd{};
    return 0;
  }
  std::size_t Ready() const { return size_ - pos_; }
  const std::uint8_t* Next() const { return data_ + pos_; }
  void Skip(std::ptrdiff_t n) {
    pos_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pos_) + n);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t past_end_ = 0;
};

// A window of its own; only the count of bytes produced is kept.
class CountingSink {
 public:
  static constexpr unsigned Size = 4 * lzh::WindowSize;
  static constexpr unsigned Start = 0;
  static constexpr unsigned Slack = 16;

  std::uint8_t* Window() { return window_; }
  void Wrap() {}
  void Emit(const std::uint8_t*, unsigned n) { produced += n; }
  void Finish(unsigned) {}

  std::uint64_t produced = 0;

 private:
  std::uint8_t window_[Size + Slack] = {};
};

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::string ContainerProblem(const std::uint8_t* data, std::size_t size) {
  if (size < static_cast<std::size_t>(compress::HeaderSize))
    return "shorter than a container's header";
  if (Le32(data) != compress::ContainerMagic) return "no \"!HZL\" magic";
  const auto declared = static_cast<std::int32_t>(Le32(data + 4));
  if (declared < 0) return "a negative declared length";
  MemorySource source(data + compress::HeaderSize, size - compress::HeaderSize);
  CountingSink sink;
  try {
    lzh::DecodeStream(declared, source, sink);
  } catch (const PastTheEnd&) {
    return "its stream ends before the declared length of " + std::to_string(declared) + " bytes";
  } catch (const std::exception& error) {
    return error.what();
  }
  if (sink.produced != static_cast<std::uint64_t>(declared))
    return "its last match runs past the declared length of " + std::to_string(declared) + " bytes";
  return "";
}

}  // namespace preinst
