// The encoder's streams through an independent decoder of the same scheme: liblhasa's "-lh1-"
// decoder (LHA's name for it), called as a black box through its public header.
#include <gtest/gtest.h>
#include <lha_decoder.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Reader {
  const Bytes* stream;
  std::size_t position = 0;
};

std::size_t Read(void* buf, std::size_t len, void* data) {
  auto* r = static_cast<Reader*>(data);
  const std::size_t n = std::min(len, r->stream->size() - r->position);
  std::memcpy(buf, r->stream->data() + r->position, n);
  r->position += n;
  return n;
}

Bytes DecodeWithLhasa(const Bytes& stream, std::size_t length) {
  char name[] = "-lh1-";
  LHADecoderType* type = lha_decoder_for_name(name);
  if (type == nullptr) ADD_FAILURE() << "liblhasa has no -lh1- decoder";
  if (type == nullptr) return {};
  Reader reader{&stream};
  LHADecoder* decoder = lha_decoder_new(type, Read, &reader, length);
  Bytes out;
  std::uint8_t buffer[8192];
  for (;;) {
    const std::size_t n = lha_decoder_read(decoder, buffer, sizeof buffer);
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  lha_decoder_free(decoder);
  return out;
}

Bytes Inputs(unsigned which) {
  std::mt19937 rng(which);
  Bytes b;
  switch (which) {
    case 0:  // text-like repeats
      while (b.size() < 50000) {
        const std::string w = "word" + std::to_string(rng() % 40) + (rng() % 7 ? " " : ".\n");
        b.insert(b.end(), w.begin(), w.end());
      }
      break;
    case 1:  // random bytes: many tree rebuilds
      for (int i = 0; i < 70000; ++i)
        b.push_back(static_cast<std::uint8_t>(rng()));
      break;
    case 2:  // spaces at the start (matches into the initial window), then runs and periods
      b.assign(3000, ' ');
      for (int i = 0; i < 40000; ++i)
        b.push_back(static_cast<std::uint8_t>(i % 4097 < 2000 ? 'x' : i % 61));
      break;
    default:  // a little of everything, with repeats at the edge of the window
      for (int i = 0; i < 60000; ++i)
        b.push_back(i % 9000 < 4036 ? static_cast<std::uint8_t>(rng())
                                    : b[static_cast<std::size_t>(i - 4036)]);
      break;
  }
  return b;
}

TEST(Lhasa, DecodesTheEncodersStreamsExactly) {
  for (unsigned which = 0; which < 4; ++which) {
    const Bytes input = Inputs(which);
    for (int level : {1, 4, 5, encode::DefaultLevel, encode::MaxLevel}) {
      SCOPED_TRACE("input " + std::to_string(which) + " level " + std::to_string(level));
      const Bytes stream =
          encode::EncodeStream(input.data(), input.size(), encode::LevelOptions(level));
      const Bytes output = DecodeWithLhasa(stream, input.size());
      ASSERT_EQ(output.size(), input.size());
      EXPECT_TRUE(output == input);
    }
  }
}

TEST(Lhasa, DecodesRepeatsThatReachTheWholeWindow) {
  // Every period around the window's size: matches 4034 to 4096 bytes back, the farthest reading
  // the window position that its byte overwrites.
  for (std::size_t period = 4034; period <= 4097; ++period) {
    std::mt19937 rng(static_cast<unsigned>(period));
    Bytes input(period + 1500);
    for (std::size_t i = 0; i < input.size(); ++i)
      input[i] = i < period ? static_cast<std::uint8_t>(rng()) : input[i - period];
    for (int level = encode::MinLevel; level <= encode::MaxLevel; ++level) {
      SCOPED_TRACE("period " + std::to_string(period) + " level " + std::to_string(level));
      const Bytes stream =
          encode::EncodeStream(input.data(), input.size(), encode::LevelOptions(level));
      const Bytes output = DecodeWithLhasa(stream, input.size());
      ASSERT_EQ(output.size(), input.size());
      ASSERT_TRUE(output == input);
    }
  }
}

TEST(Lhasa, DecodesTheSmallestInputs) {
  for (const std::string text : {"", "t", "ab", "   ", "     ", "abcabcabcabc"}) {
    const Bytes input(text.begin(), text.end());
    const Bytes stream = encode::EncodeStream(input.data(), input.size(), encode::Options{});
    EXPECT_EQ(DecodeWithLhasa(stream, input.size()), input) << '"' << text << '"';
  }
}

}  // namespace
