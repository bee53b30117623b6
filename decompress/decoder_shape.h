// decoder_shape: what the stream decoder (lzh_decoder.h) asks of the source it reads and of the
// sink it writes into, as concepts, so that a source or a sink of another shape is refused where
// the decoder is instantiated instead of being converted silently: a give-back is a negative
// count, and a Skip that takes an unsigned one would turn it into a jump of almost 2^64 bytes.
//
// A Source hands out the stream one byte at a time, exactly as the bit input asks for it:
//   std::uint8_t Fetch();            the next byte, or 0 once the input has ended
//   static constexpr bool Buffered;  whether it also lends the bytes it holds (a source that does
//                                    not still has the three below, answering 0 and nullptr):
//   std::size_t Ready();             bytes that Fetch would hand out without leaving the source
//   const std::uint8_t* Next();      where those bytes are
//   void Skip(std::ptrdiff_t n);     n of them have been taken; n is -1 when the fast loop
//                                    gives back a whole byte that the bit input held when it
//                                    began (never more than one: every item takes a bit)
// A Sink owns the window the decoder writes into:
//   static constexpr unsigned Size;  window size, a power of two of at least WindowSize
//   static constexpr unsigned Start; window position of the first byte produced
//   static constexpr unsigned Slack; bytes behind the window that may be scribbled on
//   std::uint8_t* Window();
//   void Wrap();                     the window is full and a further byte is about to go in
//   void Emit(const std::uint8_t* p, unsigned n);  n bytes have been stored at p
//   void Finish(unsigned position);  decoding is over; position is 1..Size, or Start if nothing
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace lzh {

namespace shape {

// An argument that converts to T and to nothing else: a member that takes another type (an
// unsigned count for a signed one, a narrower number) cannot be called with it.
template <class T>
struct Exactly {
  template <class U>
  requires std::same_as<U, T>
  operator U() const { return U{}; }
};

}  // namespace shape

template <class S>
concept DecoderSource = requires(S& source) {
  { source.Fetch() } -> std::same_as<std::uint8_t>;
  typename std::bool_constant<S::Buffered>;
  { source.Ready() } -> std::same_as<std::size_t>;
  { source.Next() } -> std::same_as<const std::uint8_t*>;
  source.Skip(shape::Exactly<std::ptrdiff_t>{});
};

template <class S>
concept DecoderSink = requires(S& sink, const std::uint8_t* stored) {
  typename std::integral_constant<unsigned, S::Size>;
  typename std::integral_constant<unsigned, S::Start>;
  typename std::integral_constant<unsigned, S::Slack>;
  { sink.Window() } -> std::same_as<std::uint8_t*>;
  sink.Wrap();
  sink.Emit(stored, shape::Exactly<unsigned>{});
  sink.Finish(shape::Exactly<unsigned>{});
}
&&(S::Size&(S::Size - 1)) == 0;

}  // namespace lzh
