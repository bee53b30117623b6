// Test helper: prints where the parts of a pre-installer's payload lie, and damages bytes.
//   payload_layout layout FILE      one line per part: "entry NAME OFFSET SIZE", then
//                                   "record OFFSET" per directory record, "directory OFFSET SIZE",
//                                   "trailer OFFSET", "end SIZE"
//   payload_layout flip FILE OFFSET  inverts the byte at OFFSET, in place
// It reads the layout on its own (little-endian numbers, a 32-byte trailer at the end) so that
// the tests do not take the reader's word for where things are.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::uint64_t Get(const std::string& s, std::uint64_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<std::uint8_t>(s.at(at + static_cast<std::uint64_t>(i)));
  return v;
}

std::string Slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Layout(const char* path) {
  const std::string file = Slurp(path);
  if (file.size() < 32) return 1;
  const std::uint64_t trailer = file.size() - 32;
  const std::uint64_t dir = Get(file, trailer + 8, 8);
  const std::uint64_t dir_size = Get(file, trailer + 16, 4);
  const std::uint64_t count = Get(file, trailer + 20, 4);
  std::uint64_t pos = dir;
  std::vector<std::uint64_t> records;
  for (std::uint64_t i = 0; i < count; ++i) {
    records.push_back(pos);
    const std::uint64_t kind = Get(file, pos + 20, 2);
    const std::uint64_t name = Get(file, pos + 22, 2);
    std::printf("entry %s %llu %llu\n", file.substr(pos + 24 + kind, name).c_str(),
                static_cast<unsigned long long>(Get(file, pos, 8)),
                static_cast<unsigned long long>(Get(file, pos + 8, 8)));
    pos += 24 + kind + name;
  }
  for (std::uint64_t r : records)
    std::printf("record %llu\n", static_cast<unsigned long long>(r));
  std::printf("directory %llu %llu\ntrailer %llu\nend %zu\n", static_cast<unsigned long long>(dir),
              static_cast<unsigned long long>(dir_size), static_cast<unsigned long long>(trailer),
              file.size());
  return 0;
}

int Flip(const char* path, const char* offset_text) {
  const auto offset = static_cast<std::streamoff>(std::stoull(offset_text));
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(offset);
  const int byte = f.get();
  if (byte < 0) return 1;
  f.seekp(offset);
  f.put(static_cast<char>(~byte & 0xFF));
  return f.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "layout" && argc == 3) return Layout(argv[2]);
  if (command == "flip" && argc == 4) return Flip(argv[2], argv[3]);
  std::fprintf(stderr, "usage: payload_layout layout FILE | flip FILE OFFSET\n");
  return 2;
}
