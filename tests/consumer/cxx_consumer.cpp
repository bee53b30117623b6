// A setup program of the consumer test written against the library's C++ API, built against
// nothing but the installed library: the whole-container check over a stream of its own, and
// the plain DecompressFile.
//
//   cxx_consumer check CONTAINER OUTPUT     container::DecodeContainer; damage told in words
//   cxx_consumer decompress CONTAINER OUTPUT compress::DecompressFile (no check)
// Exit code 0 for a whole container, 1 for damage (or a failed DecompressFile), 2 for misuse.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "decompress/compress.h"
#include "decompress/container.h"

namespace {

class StreamReader : public container::ByteSource {
 public:
  explicit StreamReader(std::istream& in) : in_(in) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::istream& in_;
};

class StreamWriter : public container::ByteSink {
 public:
  explicit StreamWriter(std::ostream& out) : out_(out) {}
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    out_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
  }

 private:
  std::ostream& out_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: cxx_consumer check|decompress CONTAINER OUTPUT\n";
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "decompress") {
    compress::InFileName = argv[2];
    compress::OutFileName = argv[3];
    return compress::DecompressFile() == 1 ? 0 : 1;
  }
  if (mode != "check") return 2;
  std::ifstream in(argv[2], std::ios::binary);
  std::ofstream out(argv[3], std::ios::binary);
  if (!in || !out) return 2;
  StreamReader reader(in);
  StreamWriter writer(out);
  const container::DecodeReport report = container::DecodeContainer(reader, &writer);
  if (report.verdict != container::Verdict::Whole) {
    std::cout << container::DescribeDamage(report) << "\n";
    return 1;
  }
  std::cout << report.produced << " bytes\n";
  return 0;
}
