// Fuzz target: the container path, DecompressFile on a real temporary file.
//
// The input is the container file itself. Each input runs twice:
// - as given, but with a declared length above 64 KiB (or 8 bytes per byte of the file, for a
//   file whose stream fills more than one 32 KiB input block) folded below it, so that a run stays
//   fast (magic, short files and negative lengths reach the unit unchanged);
// - when it is a container whose stream fits one input block: grown past one or two of those
//   blocks' borders, as a long stream the plain model coded (its first 32 KiB or 64 KiB, cut as
//   the declared length's top byte says: so that the input's stream straddles the border with
//   up to 16 of its bytes before it, or starts up to 63 bytes behind it) followed by the input's
//   stream, declaring what the long stream's whole items make plus the input's declared length
//   taken as 16 bits. So the input's bytes are decoded in an adapted tree, past rebuilds, on a
//   border or behind it.
// An output file with older content exists before every call. Properties:
// - the result is 1 exactly when the file holds the magic and a whole length field, else -1;
// - after -1 the output file is gone; after 1 it holds exactly what the decoder makes of the
//   stream in memory over its callbacks (checked for the input as given; the grown ones, long
//   and costly, are held against the next alone) and exactly what the plain decoder of the tests
//   makes of it (tests/support/plain_decoder.h), so at least the declared length and at most 59
//   bytes more;
// - the output went to the file in writes of exactly 32768 bytes and one last write of the rest
//   (1 to 32768 bytes, or 0 when there is no output);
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
#include <vector>

#include "decompress/compress.h"
#include "decompress/lzh.h"
#include "fuzz/check.h"
#include "tests/support/lzh_stream.h"
#include "tests/support/plain_decoder.h"

namespace {

using fuzzsupport::Require;
namespace fs = std::filesystem;

constexpr std::int32_t kMaxDeclared = 1 << 16;
constexpr std::size_t kBlock = compress::BlockSize;

// Every write the unit makes, seen through the linker (-Wl,--wrap of platform::FileWrite): the
// handle and the count asked for.
struct WriteCall {
  platform::FileHandle handle;
  std::int32_t count;
};
std::vector<WriteCall> writes;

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

// The long stream the grown containers start with: text-like items (literals of a few dozen
// letters, one match in eight) coded by the tests' stream builder, a little beyond two blocks, and
// where each item ends: its last bit, and the bytes made up to it.
struct LongStream {
  testsupport::Bytes bytes;
  std::vector<std::size_t> itemEnds;  // in bits
  std::vector<std::size_t> madeBy;    // bytes produced once that item is decoded

  LongStream() {
    testsupport::StreamBuilder builder;
    std::uint32_t random = 12345;
    auto next = [&random] {
      random = random * 1103515245u + 12345u;
      return random >> 8;
    };
    while (builder.Bits() < (2 * kBlock + 64) * 8) {
      const std::uint32_t r = next();
      if (r % 8 == 0) {
        builder.Match(3 + static_cast<int>(next() % 58), static_cast<int>(next() % 4096));
      } else {
        builder.Literal(static_cast<std::uint8_t>('0' + r % 48));
      }
      itemEnds.push_back(builder.Bits());
      madeBy.push_back(builder.Output().size());
    }
    bytes = builder.Finish();
  }

  // The bytes that the items wholly inside the first `cut` bytes make.
  std::size_t MadeWithin(std::size_t cut) const {
    const auto end = std::upper_bound(itemEnds.begin(), itemEnds.end(), cut * 8);
    return end == itemEnds.begin() ? 0
                                   : madeBy[static_cast<std::size_t>(end - itemEnds.begin() - 1)];
  }
};

void PutField(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// DecompressFile on `file` with every property checked; the in-memory decode over the callbacks
// only `withCallbacks`.
void Check(const Folder& folder, const std::string& file, bool withCallbacks) {
  const std::string in = folder / "in";
  const std::string out = folder / "out";
  Put(in, file);
  Put(out, "older output");

  compress::InFileName = in;
  compress::OutFileName = out;
  writes.clear();
  const std::int32_t result = compress::DecompressFile();

  const bool container =
      file.size() >= 8 && static_cast<std::uint32_t>(Field(file, 0)) == compress::ContainerMagic;
  Require(result == (container ? 1 : -1), "1 for a container with its length, else -1");
  Require(Slurp(in) == file, "the input file is left intact");
  Require(compress::InBuf == nullptr && compress::OutBuf == nullptr, "no buffer stays held");
  if (result == -1) {
    Require(!fs::exists(out), "after -1 the output file is gone");
    Require(folder.Entries() == 1, "nothing else is left in the folder");
    return;
  }
  Require(folder.Entries() == 2, "nothing else is left in the folder");
  const std::string written = Slurp(out);
  const std::string stream = file.substr(8);
  if (withCallbacks) {
    Memory::stream = &stream;
    Memory::position = 0;
    Memory::decoded.clear();
    lzh::LzhDecode(Field(file, 4), Memory::Read, Memory::Write);
    Require(written == Memory::decoded, "the output holds exactly the decoded bytes");
  }
  const testsupport::PlainDecoded plain = testsupport::PlainDecode(
      Field(file, 4), reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size());
  Require(written.size() == plain.output.size() &&
              std::equal(plain.output.begin(), plain.output.end(),
                         reinterpret_cast<const std::uint8_t*>(written.data())),
          "the output holds exactly the plain decoder's bytes");

  // Whole blocks, then the rest in one write: none when there is nothing, a full one when the
  // output ends on a border.
  const std::size_t calls = written.empty() ? 1 : (written.size() + kBlock - 1) / kBlock;
  Require(writes.size() == calls, "one write per block of output, the last one for the rest");
  for (std::size_t k = 0; k < writes.size(); ++k) {
    Require(writes[k].handle == writes[0].handle, "every write goes to the output");
    const std::size_t expected = k + 1 < calls ? kBlock : written.size() - kBlock * (calls - 1);
    Require(static_cast<std::size_t>(writes[k].count) == expected,
            "the output is written in blocks of 32768 bytes and the rest");
  }
  // Both handles were closed: the files can be held again at once.
  const platform::FileHandle again = platform::FileCreate(out);
  Require(again > 0, "the output is not held after the call");
  platform::FileClose(again);
}

}  // namespace

// platform::FileWrite(FileHandle, const void*, std::int32_t) under its linker name: the build
// wraps it (fuzz/CMakeLists.txt), so the unit's calls come here first.
extern "C" std::int32_t __real__ZN8platform9FileWriteElPKvi(platform::FileHandle handle,
                                                            const void* buffer, std::int32_t count);
extern "C" std::int32_t __wrap__ZN8platform9FileWriteElPKvi(platform::FileHandle handle,
                                                            const void* buffer,
                                                            std::int32_t count) {
  writes.push_back({handle, count});
  return __real__ZN8platform9FileWriteElPKvi(handle, buffer, count);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folder folder;
  static const LongStream longStream;
  std::string file(reinterpret_cast<const char*>(data), size);
  // A stream of more than one block may declare as much as it could make of it.
  const std::int32_t maxDeclared =
      size > 8 + kBlock ? static_cast<std::int32_t>(8 * size) : kMaxDeclared;
  if (size >= 8 && Field(file, 4) > maxDeclared)
    PutField(file, 4, static_cast<std::uint32_t>(Field(file, 4) % (maxDeclared + 1)));
  Check(folder, file, true);

  if (size < 8 || static_cast<std::uint32_t>(Field(file, 0)) != compress::ContainerMagic ||
      size - 8 > kBlock)
    return 0;
  const auto top = static_cast<std::uint8_t>(data[7]);
  const std::size_t border = (top & 1) != 0 ? 2 * kBlock : kBlock;
  // At the least the input's stream straddles the border (its first 16 bytes before it), or ends
  // on it; else the long stream crosses it, up to 63 bytes before the input's stream begins.
  const std::size_t cut = border + (top >> 1) % 64 - std::min<std::size_t>(size - 8, 16);
  const std::size_t declared =
      longStream.MadeWithin(cut) + static_cast<std::uint16_t>(Field(file, 4) & 0xFFFF);
  std::string grown = file.substr(0, 8);
  PutField(grown, 4, static_cast<std::uint32_t>(declared));
  grown.append(reinterpret_cast<const char*>(longStream.bytes.data()), cut);
  grown.append(file, 8);
  Check(folder, grown, false);
  return 0;
}
