// The fast decode loop's hand-back of the bytes it loaded and did not use: over damaged streams
// with declared lengths far beyond them, it gives back exactly what it took (and, where the bit
// input held a whole byte when it began, one byte more, as a signed count), so that decoding
// over lent buffers gives the very bytes that decoding over the per-byte callbacks gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "decompress/lzh.h"
#include "decompress/lzh_decoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The stream in chunks, as a file read block by block: the bytes of the current chunk are lent
// to the decoder, and a byte behind them loads the next chunk.
class ChunkedSource {
 public:
  static constexpr bool Buffered = true;

  ChunkedSource(const Bytes& stream, std::size_t chunk) : stream_(stream), chunk_(chunk) {}

  std::uint8_t Fetch() {
    if (pos_ == end_) {
      if (end_ == stream_.size()) return 0;
      begin_ = end_;
      end_ = std::min(stream_.size(), begin_ + chunk_);
    }
    return stream_[pos_++];
  }
  std::size_t Ready() const { return end_ - pos_; }
  const std::uint8_t* Next() const { return stream_.data() + pos_; }
  template <class Count>
  void Skip(Count n) {
    static_assert(std::is_signed_v<Count>, "a give-back is a negative count");
    const auto to = static_cast<std::ptrdiff_t>(pos_) + n;
    // Only bytes of the current chunk can be taken or given back.
    ASSERT_GE(to, static_cast<std::ptrdiff_t>(begin_));
    ASSERT_LE(to, static_cast<std::ptrdiff_t>(end_));
    if (n < 0) ++give_backs;
    pos_ = static_cast<std::size_t>(to);
  }

  int give_backs = 0;

 private:
  const Bytes& stream_;
  std::size_t chunk_;
  std::size_t begin_ = 0, end_ = 0, pos_ = 0;
};

// A window of its own, appended to the output whenever it is full.
struct StringSink {
  static constexpr unsigned Size = 32768;
  static constexpr unsigned Start = 0;
  static constexpr unsigned Slack = 16;

  std::uint8_t* Window() { return window.data(); }
  void Wrap() { output.append(window.data(), window.data() + Size); }
  void Emit(const std::uint8_t*, unsigned) {}
  void Finish(unsigned position) { output.append(window.data(), window.data() + position); }

  std::vector<std::uint8_t> window = std::vector<std::uint8_t>(Size + Slack);
  std::string output;
};

// The reference: the per-byte callbacks.
const Bytes* reference_stream = nullptr;
std::size_t reference_pos = 0;
std::string reference_output;
void ReadByte(std::uint8_t* dest, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  for (; got < count && reference_pos < reference_stream->size(); ++got)
    dest[got] = (*reference_stream)[reference_pos++];
}
void WriteByte(const std::uint8_t* src, std::uint16_t count, std::uint16_t& done) {
  reference_output.append(src, src + count);
  done = count;
}

TEST(GiveBack, DamagedStreamsDecodeAlikeOverLentBuffersAndCallbacks) {
  int give_backs = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    // Garbage as a stream: codes of every length, matches everywhere, and at the end zero bits
    // up to a declared length far beyond the input.
    Bytes stream(100000 + random() % 200000);
    for (auto& byte : stream)
      byte = static_cast<std::uint8_t>(random());
    const std::int32_t length = static_cast<std::int32_t>(stream.size()) * 4;
    reference_stream = &stream;
    reference_pos = 0;
    reference_output.clear();
    lzh::LzhDecode(length, ReadByte, WriteByte);
    // Whole blocks as the file level reads them, odd sizes, and chunks just above the fast
    // loop's margin, which it enters right after the bit input has taken a byte and leaves
    // after one item.
    for (const std::size_t chunk : {std::size_t{32768}, std::size_t{1000 + random() % 9000},
                                    std::size_t{lzh::detail::FastMargin + random() % 8}}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", chunks of " + std::to_string(chunk));
      ChunkedSource source(stream, chunk);
      StringSink sink;
      lzh::DecodeStream(length, source, sink);
      ASSERT_EQ(sink.output.size(), reference_output.size());
      EXPECT_TRUE(sink.output == reference_output);
      give_backs += source.give_backs;
    }
  }
  // The case in question was met: the loop stopped while the bit input held a whole byte.
  EXPECT_GT(give_backs, 0);
}

}  // namespace
