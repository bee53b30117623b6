// decode_corpus: the inputs of the decoder benchmarks, made in-process so that every suite can
// run on its own: text, program bytes and random bytes, compressed with the default level.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"

namespace decodebench {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { Text, Program, Random };

inline const char* Name(Kind kind) {
  return kind == Kind::Text ? "text" : kind == Kind::Program ? "program" : "random";
}

// Some 1 MB of each kind. Text: the licence texts every Debian machine has, padded with a
// generated word list; program bytes: this benchmark's own executable, repeated.
inline Bytes Plain(Kind kind) {
  constexpr std::size_t kSize = 1 << 20;
  Bytes b;
  if (kind == Kind::Random) {
    std::mt19937 random(1);
    b.resize(kSize);
    for (auto& x : b)
      x = static_cast<std::uint8_t>(random());
    return b;
  }
  const char* path = kind == Kind::Text ? "/usr/share/common-licenses/GPL-3" : "/proc/self/exe";
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::mt19937 random(2);
  const char* words[] = {"the ", "of ", "and ", "program ", "License ", "you ", "to ", "any "};
  while (b.size() < kSize) {
    if (!file.empty()) b.insert(b.end(), file.begin(), file.end());
    if (kind == Kind::Text) {
      for (int i = 0; i < 2000; ++i) {
        const std::string w = words[random() % 8];
        b.insert(b.end(), w.begin(), w.end());
      }
    }
  }
  b.resize(kSize);
  return b;
}

// A whole container of the kind, and its plain length.
inline const Bytes& Container(Kind kind) {
  static Bytes made[3];
  Bytes& c = made[static_cast<int>(kind)];
  if (c.empty()) {
    const Bytes plain = Plain(kind);
    c = encode::CompressBuffer(plain.data(), plain.size());
  }
  return c;
}

}  // namespace decodebench
