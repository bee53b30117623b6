// parse_greedy: the greedy and the lazy parse, each position's longest match found as the parse
// reaches it, over the input window.
#include "encode/input_window.h"
#include "encode/match_finder.h"
#include "encode/parse.h"

namespace encode {
namespace {

// What both parses work with: the window, the finder over it, and the output.
class Context {
  // The finder rewrites its links at every slide of the window: so the window reads a megabyte
  // ahead, and slides seldom.
  static constexpr std::size_t ReadAhead = std::size_t{1} << 20;

 public:
  Context(ByteSource& source, Output& output, const Options& options)
      : window_(source, ReadAhead),
        finder_(options.search, window_.Bytes(), window_.End(), options.max_chain,
                options.nice_length),
        output_(output) {
    // The initial spaces are part of the window from the start: matches may copy from them.
    finder_.InsertUpTo(lzh::InitialSpaces);
  }

  // Has bytes p to p + StepAhead - 1 at hand where the input has them, and passes the coder's
  // bytes on; answers p where the bytes now stand.
  std::size_t Ready(std::size_t p) {
    if (window_.Ended() || p + StepAhead <= window_.End()) return p;
    const std::size_t shift = window_.Ensure(p, StepAhead);
    finder_.Moved(shift, window_.Bytes(), window_.End());
    output_.Flush(window_.InputBefore(p - shift));
    return p - shift;
  }

  const std::uint8_t* Bytes() const { return window_.Bytes(); }
  std::size_t End() const { return window_.End(); }
  std::uint64_t InputSize() const { return window_.InputBefore(window_.End()); }
  MatchFinder& Finder() { return finder_; }
  SymbolCoder& Coder() { return output_.Coder(); }

 private:
  InputWindow window_;
  MatchFinder finder_;
  Output& output_;
};

void ParseGreedy(Context& ctx) {
  MatchFinder& finder = ctx.Finder();
  SymbolCoder& coder = ctx.Coder();
  std::size_t p = ctx.Ready(lzh::InitialSpaces);
  while (p < ctx.End()) {
    const Match m = finder.FindLongest(p);
    if (m.length >= lzh::MinMatch) {
      coder.Copy(m.length, m.d);
      p += static_cast<std::size_t>(m.length);
      finder.InsertUpTo(p);
    } else {
      coder.Literal(ctx.Bytes()[p]);
      ++p;
    }
    p = ctx.Ready(p);
  }
}

void ParseLazy(Context& ctx, int nice_length) {
  MatchFinder& finder = ctx.Finder();
  SymbolCoder& coder = ctx.Coder();
  std::size_t p = ctx.Ready(lzh::InitialSpaces);
  Match current = p < ctx.End() ? finder.FindLongest(p) : Match{};
  while (p < ctx.End()) {
    if (current.length < lzh::MinMatch) {
      coder.Literal(ctx.Bytes()[p]);
      p = ctx.Ready(p + 1);
      if (p < ctx.End()) current = finder.FindLongest(p);
      continue;
    }
    if (current.length < nice_length && p + 1 < ctx.End()) {
      // One byte later there may be a longer match: then this byte goes as a literal.
      const Match next = finder.FindLongest(p + 1);
      if (next.length > current.length) {
        coder.Literal(ctx.Bytes()[p]);
        p = ctx.Ready(p + 1);
        current = next;
        continue;
      }
    }
    coder.Copy(current.length, current.d);
    p += static_cast<std::size_t>(current.length);
    finder.InsertUpTo(p);
    p = ctx.Ready(p);
    if (p < ctx.End()) current = finder.FindLongest(p);
  }
}

}  // namespace

std::uint64_t ParseGreedyOrLazy(ByteSource& source, Output& output, const Options& options) {
  Context ctx(source, output, options);
  if (options.parser == Parser::Greedy) {
    ParseGreedy(ctx);
  } else {
    ParseLazy(ctx, options.nice_length);
  }
  return ctx.InputSize();
}

}  // namespace encode
