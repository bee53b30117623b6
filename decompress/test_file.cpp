// compress: TestFileCore, the decode of a container without an output file.
#include "decompress/compress.h"
#include "decompress/compress_steps.h"
#include "decompress/lzh_decoder.h"

namespace compress {
namespace {

using namespace detail;

// The sink of TestFileCore: OutBuf is the window, and nothing is written.
struct DiscardSink : OutputSink {
  static void Wrap() {}
  static void Finish(unsigned) {}
};

}  // namespace

std::int32_t TestFileCore() {
  ObtainBuffers();
  Finally releaseBuffers([] { ReleaseBuffers(); });
  InHandle = 0;
  OutHandle = 0;
  Finally closeFiles([] { CloseIfOpen(InHandle); });
  OpenInput();
  CheckMagic();
  const auto length = static_cast<std::int32_t>(ReadHeaderField());
  InPos = 1;
  InCount = 0;
  InputSource source;
  DiscardSink sink;
  lzh::DecodeStream(length, source, sink);
  return length;
}

}  // namespace compress
