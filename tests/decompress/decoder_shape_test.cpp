// The decoder's source and sink shapes (decompress/decoder_shape.h): the shapes the decoder is
// written for pass, and each slip from them (an unsigned or narrower give-back count, another
// byte type, a window size that is no power of two, a count of another width) is refused, so
// that DecodeStream over it does not compile instead of converting the slip silently.
#include "decompress/decoder_shape.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "decompress/compress_steps.h"
#include "decompress/lzh_decoder.h"

namespace {

// --- Sources ---------------------------------------------------------------------------------

struct Lending {
  static constexpr bool Buffered = true;
  std::uint8_t Fetch() { return 0; }
  std::size_t Ready() const { return 0; }
  const std::uint8_t* Next() const { return nullptr; }
  void Skip(std::ptrdiff_t) {}
};

// All static, as the library's own buffers are.
struct StaticLending {
  static constexpr bool Buffered = true;
  static std::uint8_t Fetch() { return 0; }
  static std::size_t Ready() { return 0; }
  static const std::uint8_t* Next() { return nullptr; }
  static void Skip(std::ptrdiff_t) {}
};

// A give-back of -1 through it would move the position by almost 2^64.
struct UnsignedSkip : Lending {
  void Skip(std::size_t) {}
};
struct StaticUnsignedSkip : StaticLending {
  static void Skip(std::size_t) {}
};
// Narrower than std::ptrdiff_t on every target (int is std::ptrdiff_t itself on i686).
struct NarrowSkip : Lending {
  void Skip(short) {}
};
struct NoSkip {
  static constexpr bool Buffered = false;
  std::uint8_t Fetch() { return 0; }
  std::size_t Ready() const { return 0; }
  const std::uint8_t* Next() const { return nullptr; }
};
struct WideFetch : Lending {
  int Fetch() { return 0; }
};
struct SignedReady : Lending {
  std::ptrdiff_t Ready() const { return 0; }
};
struct WritableNext : Lending {
  std::uint8_t* Next() const { return nullptr; }
};
// Whether it lends must be known when the decoder is compiled.
struct BufferedAtRunTime {
  bool Buffered = true;
  std::uint8_t Fetch() { return 0; }
  std::size_t Ready() const { return 0; }
  const std::uint8_t* Next() const { return nullptr; }
  void Skip(std::ptrdiff_t) {}
};

static_assert(lzh::DecoderSource<Lending>);
static_assert(lzh::DecoderSource<StaticLending>);
static_assert(lzh::DecoderSource<compress::detail::InputSource>);
static_assert(!lzh::DecoderSource<UnsignedSkip>);
static_assert(!lzh::DecoderSource<StaticUnsignedSkip>);
static_assert(!lzh::DecoderSource<NarrowSkip>);
static_assert(!lzh::DecoderSource<NoSkip>);
static_assert(!lzh::DecoderSource<WideFetch>);
static_assert(!lzh::DecoderSource<SignedReady>);
static_assert(!lzh::DecoderSource<WritableNext>);
static_assert(!lzh::DecoderSource<BufferedAtRunTime>);

// --- Sinks -----------------------------------------------------------------------------------

struct GoodSink {
  static constexpr unsigned Size = 4096;
  static constexpr unsigned Start = 0;
  static constexpr unsigned Slack = 16;
  std::uint8_t* Window() { return nullptr; }
  void Wrap() {}
  void Emit(const std::uint8_t*, unsigned) {}
  void Finish(unsigned) {}
};

struct OddSize : GoodSink {
  static constexpr unsigned Size = 3000;
};
// Wider than unsigned on every target (std::size_t is unsigned itself on i686).
struct WideEmit : GoodSink {
  void Emit(const std::uint8_t*, std::uint64_t) {}
};
struct SignedFinish : GoodSink {
  void Finish(int) {}
};
struct ReadOnlyWindow : GoodSink {
  const std::uint8_t* Window() { return nullptr; }
};
struct NoSlack {
  static constexpr unsigned Size = 4096;
  static constexpr unsigned Start = 0;
  std::uint8_t* Window() { return nullptr; }
  void Wrap() {}
  void Emit(const std::uint8_t*, unsigned) {}
  void Finish(unsigned) {}
};
struct NoWrap {
  static constexpr unsigned Size = 4096;
  static constexpr unsigned Start = 0;
  static constexpr unsigned Slack = 16;
  std::uint8_t* Window() { return nullptr; }
  void Emit(const std::uint8_t*, unsigned) {}
  void Finish(unsigned) {}
};

static_assert(lzh::DecoderSink<GoodSink>);
static_assert(lzh::DecoderSink<compress::detail::OutputSink>);
static_assert(!lzh::DecoderSink<OddSize>);
static_assert(!lzh::DecoderSink<WideEmit>);
static_assert(!lzh::DecoderSink<SignedFinish>);
static_assert(!lzh::DecoderSink<ReadOnlyWindow>);
static_assert(!lzh::DecoderSink<NoSlack>);
static_assert(!lzh::DecoderSink<NoWrap>);

// The decoder itself asks for the shapes: DecodeStream over a slip is no candidate at all.
template <class Source, class Sink>
concept Decodable = requires(Source& source, Sink& sink) {
  lzh::DecodeStream(std::int32_t{0}, source, sink);
};
static_assert(Decodable<Lending, GoodSink>);
static_assert(!Decodable<UnsignedSkip, GoodSink>);
static_assert(!Decodable<Lending, OddSize>);

TEST(DecoderShape, TheShapesAreCheckedWhenTheDecoderIsCompiled) {
  // Everything here is decided by the compiler (the static assertions above); this names the
  // checks in the test run.
  EXPECT_TRUE(lzh::DecoderSource<StaticLending>);
  EXPECT_FALSE(lzh::DecoderSource<StaticUnsignedSkip>);
  EXPECT_FALSE(lzh::DecoderSink<WideEmit>);
}

}  // namespace
