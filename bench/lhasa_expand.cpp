// lhasa_expand: the peer for the expand benchmark, liblhasa's "-lh1-" decoder driven file to file
// exactly like `hzl expand IN OUT`: 32 KB reads of the stream behind the 8-byte header, 32 KB
// writes of the output, and the output flushed to the disk before it is closed, as
// DecompressFile flushes it (FlushFileBuffers; fsync on POSIX).
#include <cstdint>
#include <cstdio>
#include <vector>

#include <unistd.h>

extern "C" {
#include <lha_decoder.h>
}

namespace {

constexpr std::size_t kBlock = 32768;

std::size_t ReadStream(void* buf, std::size_t len, void* file) {
  return std::fread(buf, 1, len, static_cast<std::FILE*>(file));
}

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "lhasa_expand: %s %s\n", what, path);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: lhasa_expand IN OUT\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return Fail("cannot open", argv[1]);
  unsigned char header[8];
  if (std::fread(header, 1, 8, in) != 8 || header[0] != '!' || header[1] != 'H' ||
      header[2] != 'Z' || header[3] != 'L') {
    return Fail("not a container:", argv[1]);
  }
  const std::uint32_t length =
      static_cast<std::uint32_t>(header[4]) | static_cast<std::uint32_t>(header[5]) << 8 |
      static_cast<std::uint32_t>(header[6]) << 16 | static_cast<std::uint32_t>(header[7]) << 24;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return Fail("cannot create", argv[2]);
  char method[] = "-lh1-";
  LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(method), ReadStream, in, length);
  if (decoder == nullptr) return Fail("no decoder for", method);
  std::vector<std::uint8_t> block(kBlock);
  std::size_t total = 0;
  while (total < length) {
    const std::size_t got = lha_decoder_read(decoder, block.data(), block.size());
    if (got == 0) break;
    if (std::fwrite(block.data(), 1, got, out) != got) return Fail("cannot write", argv[2]);
    total += got;
  }
  lha_decoder_free(decoder);
  std::fclose(in);
  if (std::fflush(out) != 0) return Fail("cannot write", argv[2]);
  (void)fsync(fileno(out));
  if (std::fclose(out) != 0) return Fail("cannot write", argv[2]);
  return total == length ? 0 : Fail("short stream in", argv[1]);
}
