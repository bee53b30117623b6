// container: the whole-container check, the library's decoder over a counting source and a
// counting sink.
#include "decompress/container.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "decompress/lzh.h"
#include "decompress/lzh_decoder.h"

namespace container {
namespace {

constexpr std::size_t InputBlock = std::size_t{1} << 16;

// Raised by the source once the stream is known to need more than the allowance past the end.
struct StreamRunsPastEnd {};

// The input in blocks, lent to the decoder's fast loop; past the end of the input it hands out
// zero bytes, as the library does, and counts them.
class CountingSource {
 public:
  static constexpr bool Buffered = true;

  explicit CountingSource(ByteSource& reader) : reader_(reader), buffer_(InputBlock) {}

  std::uint8_t Fetch() {
    if (pos_ == end_ && !Refill()) return PastEnd();
    return buffer_[pos_++];
  }
  std::size_t Ready() const { return end_ - pos_; }
  const std::uint8_t* Next() const { return buffer_.data() + pos_; }
  // A give-back (n = -1) returns the byte the bit input took last, which is in this block: the
  // fast loop runs only while the block holds bytes beyond it.
  void Skip(std::ptrdiff_t n) {
    pos_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pos_) + n);
  }

  // Up to count bytes of the input for the header; answers how many there were.
  std::size_t Take(std::uint8_t* dest, std::size_t count) {
    std::size_t got = 0;
    while (got < count && (pos_ < end_ || Refill()))
      dest[got++] = buffer_[pos_++];
    return got;
  }

  // Bytes handed out so far, counted from the start of the input, zero bytes past its end
  // included.
  std::int64_t HandedOut() const { return before_ + static_cast<std::int64_t>(pos_) + past_end_; }
  // Whether the input has ended, and then its size.
  bool Ended() const { return ended_; }
  std::int64_t Size() const { return before_ + static_cast<std::int64_t>(end_); }

  // Reads on until the input ends or holds at least limit bytes.
  void ReadUpTo(std::int64_t limit) {
    while (!ended_ && Size() < limit) {
      // Behind what is held, so that Size() grows; only a little is needed.
      if (end_ == buffer_.size()) {
        before_ += static_cast<std::int64_t>(end_);
        pos_ = end_ = 0;
      }
      const std::size_t got = reader_.Read(buffer_.data() + end_, buffer_.size() - end_);
      if (got == 0) ended_ = true;
      end_ += got;
    }
  }

 private:
  bool Refill() {
    if (ended_) return false;
    before_ += static_cast<std::int64_t>(end_);
    pos_ = end_ = 0;
    end_ = reader_.Read(buffer_.data(), buffer_.size());
    if (end_ == 0) ended_ = true;
    return end_ > 0;
  }

  std::uint8_t PastEnd() {
    ++past_end_;
    // The bit input fetches a byte only when it is about to hand out a bit of the byte before:
    // so the stream needs every zero byte but the last one fetched.
    if (past_end_ - 1 > PastEndAllowance) throw StreamRunsPastEnd{};
    return 0;
  }

  ByteSource& reader_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t before_ = 0;  // bytes of the blocks before this one
  std::int64_t past_end_ = 0;
  bool ended_ = false;
};

// A window of its own, handed to the writer whenever it is full, up to the declared length; the
// last part waits for the verdict.
class CountingSink {
 public:
  static constexpr unsigned Size = 1u << 16;
  static constexpr unsigned Start = 0;
  static constexpr unsigned Slack = 16;

  CountingSink(ByteSink* out, std::int32_t declared, Progress* progress)
      : out_(out), declared_(declared), progress_(progress), window_(Size + Slack) {}

  std::uint8_t* Window() { return window_.data(); }
  void Wrap() { Deliver(Size); }
  void Emit(const std::uint8_t*, unsigned n) { produced_ += n; }
  void Finish(unsigned position) { last_ = position; }

  // The last part of the window, once the stream has shown no damage.
  void DeliverLast() { Deliver(last_); }
  std::int64_t Produced() const { return produced_; }

 private:
  void Deliver(unsigned count) {
    const std::int64_t wanted =
        std::min<std::int64_t>(count, std::max<std::int64_t>(0, declared_ - delivered_));
    if (out_ != nullptr && wanted > 0)
      out_->Write(window_.data(), static_cast<std::size_t>(wanted));
    delivered_ += count;
    if (progress_ != nullptr)
      progress_->Coded(static_cast<std::uint64_t>(std::min<std::int64_t>(delivered_, declared_)),
                       static_cast<std::uint64_t>(declared_));
  }

  ByteSink* out_;
  std::int32_t declared_;
  Progress* progress_;
  std::vector<std::uint8_t> window_;
  std::int64_t produced_ = 0;
  std::int64_t delivered_ = 0;
  unsigned last_ = 0;
};

}  // namespace

DecodeReport DecodeContainer(ByteSource& in, ByteSink* out, Progress* progress) {
  DecodeReport report;
  CountingSource source(in);
  std::uint8_t header[HeaderSize] = {};
  report.header_bytes = static_cast<std::int64_t>(source.Take(header, sizeof header));
  if (report.header_bytes >= 4 && LoadField(header) != Magic) {
    report.verdict = Verdict::NotAContainer;
    return report;
  }
  if (report.header_bytes < HeaderSize) {
    report.verdict = Verdict::ShortHeader;
    report.input_end = report.header_bytes;
    return report;
  }
  report.declared = ReadHeader(header).declared;
  if (report.declared < 0) {
    report.verdict = Verdict::NegativeLength;
    return report;
  }

  CountingSink sink(out, report.declared, progress);
  try {
    lzh::DecodeStream(report.declared, source, sink);
  } catch (const StreamRunsPastEnd&) {
    report.verdict = Verdict::CutShort;
    report.produced = sink.Produced();
    report.input_end = source.Size();
    return report;
  }
  report.produced = sink.Produced();
  // Every bit handed out and not left in the bit input was used; the last one lies in this byte.
  const std::int64_t used_bits = source.HandedOut() * 8 - static_cast<std::int64_t>(lzh::BitCount);
  report.stream_end = (used_bits + 7) / 8;

  if (source.Ended() && report.stream_end > source.Size() + PastEndAllowance) {
    report.verdict = Verdict::CutShort;
    report.input_end = source.Size();
    return report;
  }
  if (report.produced > report.declared) {
    report.verdict = Verdict::MatchCrossesLength;
    return report;
  }
  source.ReadUpTo(report.stream_end + TrailingAllowance + 1);
  if (source.Ended()) report.input_end = source.Size();
  if (!source.Ended() || source.Size() - report.stream_end > TrailingAllowance) {
    report.verdict = Verdict::TrailingBytes;
    return report;
  }
  sink.DeliverLast();
  return report;
}

DecodeReport DecodeContainer(const std::uint8_t* data, std::size_t size, ByteSink* out) {
  io::MemorySource reader(data, size);
  DecodeReport report = DecodeContainer(reader, out);
  // As hzl tells a regular file's size where the decode did not read to its end.
  report.input_end = static_cast<std::int64_t>(size);
  return report;
}

std::string ContainerDamage(const std::uint8_t* data, std::size_t size) {
  return DescribeDamage(DecodeContainer(data, size));
}

std::string DescribeDamage(const DecodeReport& report) {
  const auto n = [](std::int64_t value) { return std::to_string(value); };
  switch (report.verdict) {
    case Verdict::Whole:
      return "";
    case Verdict::ShortHeader:
      return "too short for a container: " + n(report.header_bytes) +
             " bytes, where the header alone takes 8";
    case Verdict::NotAContainer:
      return "not a container: it does not start with \"!HZL\"";
    case Verdict::NegativeLength:
      return "damaged: the header declares a negative length (" + n(report.declared) + ")";
    case Verdict::CutShort:
      return "damaged or cut short: the stream goes on past the end of the file at offset " +
             n(report.input_end) + ", with " +
             n(std::min<std::int64_t>(report.produced, report.declared)) + " of " +
             n(report.declared) + " bytes decoded";
    case Verdict::TrailingBytes:
      return "damaged: the stream ends at offset " + n(report.stream_end) + ", " +
             (report.input_end >= 0 ? n(report.input_end - report.stream_end) + " bytes"
                                    : "more than " + n(TrailingAllowance) + " bytes") +
             " before the end of the file (garbled, or something appended)";
    case Verdict::MatchCrossesLength:
      return "damaged: the last match ends at byte " + n(report.produced) +
             ", beyond the declared length of " + n(report.declared) + " bytes (offset " +
             n(report.stream_end) + ")";
  }
  return "";
}

}  // namespace container
