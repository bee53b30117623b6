// Fuzz target: the container path, DecompressFile on a real temporary file.
//
// The input is the container file itself; a declared length above 64 KB is folded below it in
// the copy written to disk, so that a run stays fast (magic, short files and negative lengths
// reach the unit unchanged). An output file with older content exists before every call.
// Properties:
// - the result is 1 exactly when the file holds the magic and a whole length field, else -1;
// - after -1 the output file is gone; after 1 it holds exactly what the decoder makes of the
//   stream in memory (so at least the declared length and at most 59 bytes more);
// - the input file is left intact and nothing else appears in the folder;
// - no file stays open and no buffer stays held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "decompress/compress.h"
#include "decompress/lzh.h"
#include "fuzz/check.h"

namespace {

using fuzzsupport::Require;
namespace fs = std::filesystem;

constexpr std::int32_t kMaxDeclared = 1 << 16;

// One private folder per process, removed when the process ends normally.
class Folder {
 public:
  Folder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      fs::path candidate =
          fs::temp_directory_path() / ("container-fuzz-" + std::to_string(random()));
      if (fs::create_directory(candidate)) path_ = candidate;
    }
    Require(!path_.empty(), "a private temporary folder can be made");
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const char* name) const { return (path_ / name).string(); }
  int Entries() const {
    return static_cast<int>(std::distance(fs::directory_iterator(path_), fs::directory_iterator()));
  }

 private:
  fs::path path_;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  Require(out.good(), "the test files can be written");
}

std::int32_t Field(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// The decoder over the stream in memory: the reference for what the file path must write.
struct Memory {
  static const std::string* stream;
  static std::size_t position;
  static std::string decoded;
  static void Read(std::uint8_t* Dest, std::uint16_t Count, std::uint16_t& Got) {
    const std::size_t n = std::min<std::size_t>(Count, stream->size() - position);
    std::memcpy(Dest, stream->data() + position, n);
    position += n;
    Got = static_cast<std::uint16_t>(n);
  }
  static void Write(const std::uint8_t* Src, std::uint16_t Count, std::uint16_t& Done) {
    decoded.append(reinterpret_cast<const char*>(Src), Count);
    Done = Count;
  }
};
const std::string* Memory::stream = nullptr;
std::size_t Memory::position = 0;
std::string Memory::decoded;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  std::string file(reinterpret_cast<const char*>(data), size);
  if (size >= 8 && Field(file, 4) > kMaxDeclared) {
    const auto folded = static_cast<std::uint32_t>(Field(file, 4) % (kMaxDeclared + 1));
    for (std::size_t i = 0; i < 4; ++i)
      file[4 + i] = static_cast<char>((folded >> (8 * i)) & 0xFF);
  }
  const std::string in = folder / "in";
  const std::string out = folder / "out";
  Put(in, file);
  Put(out, "older output");

  compress::InFileName = in;
  compress::OutFileName = out;
  const std::int32_t result = compress::DecompressFile();

  const bool container =
      size >= 8 && static_cast<std::uint32_t>(Field(file, 0)) == compress::ContainerMagic;
  Require(result == (container ? 1 : -1), "1 for a container with its length, else -1");
  Require(Slurp(in) == file, "the input file is left intact");
  Require(compress::InBuf == nullptr && compress::OutBuf == nullptr, "no buffer stays held");
  if (result == -1) {
    Require(!fs::exists(out), "after -1 the output file is gone");
    Require(folder.Entries() == 1, "nothing else is left in the folder");
    return 0;
  }
  Require(folder.Entries() == 2, "nothing else is left in the folder");
  const std::string stream = file.substr(8);
  Memory::stream = &stream;
  Memory::position = 0;
  Memory::decoded.clear();
  lzh::LzhDecode(Field(file, 4), Memory::Read, Memory::Write);
  Require(Slurp(out) == Memory::decoded, "the output holds exactly the decoded bytes");
  // Both handles were closed: the files can be held again at once.
  const platform::FileHandle again = platform::FileCreate(out);
  Require(again > 0, "the output is not held after the call");
  platform::FileClose(again);
  return 0;
}
