// The tools' background writer: every byte reaches the sink behind it, in order, whatever the
// sizes of the writes; a failure of that sink is raised on the caller's side.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "tools/io/tool_io.h"

namespace {

using tools::BackgroundSink;

// Keeps what it is given; fails once it holds more than fail_after bytes.
class Recorder : public io::ByteSink {
 public:
  explicit Recorder(std::size_t fail_after = SIZE_MAX) : fail_after_(fail_after) {}
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    if (bytes_.size() + count > fail_after_) throw std::runtime_error("the disk is full");
    bytes_.insert(bytes_.end(), bytes, bytes + count);
  }
  std::vector<std::uint8_t> bytes_;

 private:
  std::size_t fail_after_;
};

std::vector<std::uint8_t> Counting(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t k = 0; k < size; ++k)
    data[k] = static_cast<std::uint8_t>(k * 7 + k / 251);
  return data;
}

TEST(BackgroundSink, EveryByteInOrder) {
  constexpr std::size_t Block = BackgroundSink::BackgroundBlock;
  // Nothing; less than a block (written at the flush); pieces that straddle the blocks, more of
  // them than the writer has blocks; one write of many blocks.
  struct Case {
    std::size_t total;
    std::size_t piece;
  };
  for (const Case& c : {Case{0, 1}, Case{1000, 100}, Case{Block, Block},
                        Case{11 * Block + 5, 65536 + 3}, Case{9 * Block + 1, 9 * Block + 1}}) {
    const std::vector<std::uint8_t> data = Counting(c.total);
    Recorder to;
    {
      BackgroundSink sink(to);
      for (std::size_t at = 0; at < c.total; at += c.piece)
        sink.Write(data.data() + at, std::min(c.piece, c.total - at));
      sink.Flush();
      EXPECT_EQ(to.bytes_, data) << c.total << " bytes in pieces of " << c.piece;
      // Written on after a flush, and flushed again.
      sink.Write(data.data(), std::min<std::size_t>(c.total, 10));
      sink.Flush();
    }
    EXPECT_EQ(to.bytes_.size(), c.total + std::min<std::size_t>(c.total, 10));
  }
}

TEST(BackgroundSink, TheSinksFailureIsRaisedOnTheCallersSide) {
  constexpr std::size_t Block = BackgroundSink::BackgroundBlock;
  const std::vector<std::uint8_t> data = Counting(20 * Block);
  // In the writer's first block, at the flush of a short output, and late in a long one.
  for (const std::size_t fail_after : {std::size_t{10}, 3 * Block / 2, 15 * Block}) {
    Recorder to(fail_after);
    BackgroundSink sink(to);
    const std::size_t total = fail_after < Block ? Block / 2 : data.size();
    EXPECT_THROW(
        {
          for (std::size_t at = 0; at < total; at += 4096)
            sink.Write(data.data() + at, 4096);
          sink.Flush();
        },
        std::runtime_error)
        << fail_after;
    // What it wrote before the failure is the output's start.
    ASSERT_LE(to.bytes_.size(), fail_after);
    EXPECT_TRUE(std::equal(to.bytes_.begin(), to.bytes_.end(), data.begin()));
  }
}

}  // namespace
