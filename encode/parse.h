// parse: what the parsers share: where their coded items go, and the two ways of choosing them
// (parse_greedy.cpp: greedy and lazy; parse_optimal.cpp: optimal).
#pragma once

#include <cstdint>
#include <vector>

#include "encode/encode.h"
#include "encode/symbol_coder.h"

namespace encode {

// Where the coder's bytes go, and the progress.
class Output {
 public:
  Output(ByteSink& sink, Progress* progress, std::uint64_t total)
      : sink_(sink), progress_(progress), total_(total) {}

  SymbolCoder& Coder() { return coder_; }

  // Passes the coder's bytes on and tells the progress that coded input bytes are coded.
  void Flush(std::uint64_t coded) {
    std::vector<std::uint8_t>& bytes = coder_.Bytes();
    if (!bytes.empty()) sink_.Write(bytes.data(), bytes.size());
    bytes.clear();
    if (progress_) progress_->Coded(coded, total_);
  }

  // Passes the rest on, the last byte padded, once all coded input bytes are coded.
  void Finish(std::uint64_t coded) {
    const std::vector<std::uint8_t> last = coder_.Finish();
    if (!last.empty()) sink_.Write(last.data(), last.size());
    if (progress_) progress_->Coded(coded, total_);
  }

 private:
  SymbolCoder coder_;
  ByteSink& sink_;
  Progress* progress_;
  std::uint64_t total_;
};

// Each codes everything source gives into output (Output::Finish is the caller's) and answers
// how many bytes that was: the greedy or the lazy parse, as options.parser says...
std::uint64_t ParseGreedyOrLazy(ByteSource& source, Output& output, const Options& options);
// ...and the optimal one, its matches found ahead of it (match_stream).
std::uint64_t ParseOptimal(ByteSource& source, Output& output, const Options& options);

}  // namespace encode
