// The C API (brimvale/hzl.h) in the tree, under every preset (the sanitizers, wine): the streaming
// decoder with callbacks that fail, fall short or answer too much, the memory check, the files,
// and the texts. The consumer test (tests/consumer) runs the installed library on the demo payload.
#include "brimvale/hzl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "tests/support/sample_inputs.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Bytes;

// The caller's side of the streaming decoder: reads from a container in memory, writes into a
// vector, and fails or misbehaves where told to.
struct Stream {
  Bytes container;
  std::size_t pos = 0;
  std::size_t read_chunk = SIZE_MAX;  // the most one read gives
  std::size_t fail_read_at = SIZE_MAX;
  bool read_too_much = false;
  Bytes output;
  std::size_t fail_write_at = SIZE_MAX;  // the output size from which a write fails
  bool write_short = false;
  int reads = 0;
  int writes = 0;
};

int32_t HZL_CALL ReadStream(void* context, void* buffer, int32_t size) {
  auto& s = *static_cast<Stream*>(context);
  ++s.reads;
  if (s.pos >= s.fail_read_at) return -1;
  std::size_t n =
      std::min({static_cast<std::size_t>(size), s.read_chunk, s.container.size() - s.pos});
  std::memcpy(buffer, s.container.data() + s.pos, n);
  s.pos += n;
  if (s.read_too_much && n > 0) return size + 1;
  return static_cast<int32_t>(n);
}

int32_t HZL_CALL WriteStream(void* context, const void* data, int32_t size) {
  auto& s = *static_cast<Stream*>(context);
  ++s.writes;
  if (s.output.size() + static_cast<std::size_t>(size) > s.fail_write_at) return -1;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::size_t n =
      s.write_short ? static_cast<std::size_t>(size) / 2 : static_cast<std::size_t>(size);
  s.output.insert(s.output.end(), bytes, bytes + n);
  return static_cast<int32_t>(n);
}

Bytes Sample() {
  // Text-like and random parts: several of the sink's 64 KiB blocks.
  Bytes data = testsupport::Text(150000, 7);
  const Bytes random = testsupport::Random(40000, 8);
  data.insert(data.end(), random.begin(), random.end());
  return data;
}

struct StreamCase {
  const char* name;
  void (*setup)(Stream&);
  hzl_result expected;
};

const StreamCase kStreamCases[] = {
    {"whole", [](Stream&) {}, HZL_OK},
    {"one byte a read", [](Stream& s) { s.read_chunk = 1; }, HZL_OK},
    {"an odd chunk a read", [](Stream& s) { s.read_chunk = 4093; }, HZL_OK},
    {"read fails at once", [](Stream& s) { s.fail_read_at = 0; }, HZL_E_READ},
    {"read fails inside the header",
     [](Stream& s) {
       s.fail_read_at = 4;
       s.read_chunk = 1;
     },
     HZL_E_READ},
    {"read fails midway",
     [](Stream& s) {
       s.fail_read_at = 20000;
       s.read_chunk = 1000;
     },
     HZL_E_READ},
    {"read answers more than asked", [](Stream& s) { s.read_too_much = true; }, HZL_E_READ},
    {"write fails at once", [](Stream& s) { s.fail_write_at = 0; }, HZL_E_WRITE},
    {"write fails at the second block", [](Stream& s) { s.fail_write_at = 70000; }, HZL_E_WRITE},
    {"write falls short", [](Stream& s) { s.write_short = true; }, HZL_E_WRITE},
};

TEST(CApiStream, EachCallbackBehaviourHasItsAnswer) {
  const Bytes data = Sample();
  const Bytes container = encode::CompressBuffer(data.data(), data.size(), 1);
  for (const StreamCase& c : kStreamCases) {
    SCOPED_TRACE(c.name);
    Stream s;
    s.container = container;
    c.setup(s);
    hzl_info info{};
    EXPECT_EQ(hzl_expand_stream(ReadStream, WriteStream, &s, &info), c.expected);
    if (c.expected == HZL_OK) {
      EXPECT_EQ(s.output, data);
      EXPECT_EQ(info.declared, static_cast<int64_t>(data.size()));
      EXPECT_EQ(info.produced, static_cast<int64_t>(data.size()));
      EXPECT_EQ(info.stream_end, static_cast<int64_t>(container.size()));
    } else {
      // The last block waits for the verdict, so a failed decode never gave all of it.
      EXPECT_LT(s.output.size(), data.size());
    }
  }
}

TEST(CApiStream, WithoutAWriterItChecksOnly) {
  const Bytes data = Sample();
  Stream s;
  s.container = encode::CompressBuffer(data.data(), data.size(), 1);
  EXPECT_EQ(hzl_expand_stream(ReadStream, nullptr, &s, nullptr), HZL_OK);
  s.container.pop_back();
  s.pos = 0;
  EXPECT_EQ(hzl_expand_stream(ReadStream, nullptr, &s, nullptr), HZL_E_CUT_SHORT);
  EXPECT_EQ(s.writes, 0);
  EXPECT_EQ(hzl_expand_stream(nullptr, WriteStream, &s, nullptr), HZL_E_ARGUMENT);
}

// A callback that calls into the library: the inner call is refused, the outer one goes on.
int32_t HZL_CALL ReadAndCallBack(void* context, void* buffer, int32_t size) {
  auto& s = *static_cast<Stream*>(context);
  hzl_info info{7, 7, 7, 7};
  const hzl_result inner = hzl_check_memory(s.container.data(), s.container.size(), &info);
  if (inner != HZL_E_BUSY || info.declared != 7) return -1;
  ++s.writes;  // counts the refusals
  return ReadStream(context, buffer, size);
}

TEST(CApiStream, ACallWhileAnotherRunsIsBusy) {
  const Bytes data = Sample();
  Stream s;
  s.container = encode::CompressBuffer(data.data(), data.size(), 1);
  EXPECT_EQ(hzl_expand_stream(ReadAndCallBack, nullptr, &s, nullptr), HZL_OK);
  EXPECT_GT(s.writes, 0);
  // Once it is over, the library takes calls again.
  EXPECT_EQ(hzl_check_memory(s.container.data(), s.container.size(), nullptr), HZL_OK);
}

TEST(CApiMemory, DamageHasItsCodeAndTheInfoSaysWhere) {
  const Bytes data = testsupport::Text(5000, 3);
  const Bytes whole = encode::CompressBuffer(data.data(), data.size(), 6);
  Bytes cut(whole.begin(), whole.end() - 1);
  Bytes appended = whole;
  appended.insert(appended.end(), {0, 0, 0});
  Bytes two_more = whole;  // what archivers that pad leave: still whole
  two_more.insert(two_more.end(), {0, 0});
  Bytes negative = whole;
  negative[7] = 0x80;
  Bytes magic = whole;
  magic[0] = 'x';
  const struct {
    const char* name;
    const Bytes& bytes;
    hzl_result expected;
  } cases[] = {{"whole", whole, HZL_OK},
               {"two zero bytes behind", two_more, HZL_OK},
               {"cut by one byte", cut, HZL_E_CUT_SHORT},
               {"three bytes behind", appended, HZL_E_TRAILING_BYTES},
               {"negative length", negative, HZL_E_NEGATIVE_LENGTH},
               {"no magic", magic, HZL_E_NOT_A_CONTAINER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hzl_info info{};
    EXPECT_EQ(hzl_check_memory(c.bytes.data(), c.bytes.size(), &info), c.expected);
    EXPECT_EQ(info.input_end, static_cast<int64_t>(c.bytes.size()));
  }
  hzl_info info{};
  EXPECT_EQ(hzl_check_memory(nullptr, 0, &info), HZL_E_SHORT_HEADER);
  EXPECT_EQ(info.declared, -1);
  EXPECT_EQ(hzl_check_memory(whole.data(), 7, &info), HZL_E_SHORT_HEADER);
  EXPECT_EQ(hzl_check_memory(nullptr, 8, &info), HZL_E_ARGUMENT);
}

TEST(CApiFiles, ExpandsChecksAndLeavesNothingOfAFailure) {
  testsupport::TempDir dir;
  const Bytes data = Sample();
  const Bytes container = encode::CompressBuffer(data.data(), data.size(), 1);
  testsupport::WriteFile(dir / "a.ex_", std::string(container.begin(), container.end()));
  testsupport::WriteFile(dir / "cut.ex_", std::string(container.begin(), container.end() - 1));
  hzl_info info{};
  ASSERT_EQ(hzl_expand_file((dir / "a.ex_").c_str(), (dir / "a.exe").c_str(), &info), HZL_OK);
  EXPECT_EQ(testsupport::ReadFile(dir / "a.exe"), std::string(data.begin(), data.end()));
  EXPECT_EQ(info.input_end, static_cast<int64_t>(container.size()));
  EXPECT_EQ(hzl_check_file((dir / "a.ex_").c_str(), nullptr), HZL_OK);
  // A damaged one replaces nothing it could not write whole: the output is gone.
  EXPECT_EQ(hzl_expand_file((dir / "cut.ex_").c_str(), (dir / "a.exe").c_str(), &info),
            HZL_E_CUT_SHORT);
  EXPECT_FALSE(testsupport::Exists(dir / "a.exe"));
  EXPECT_EQ(hzl_check_file((dir / "cut.ex_").c_str(), nullptr), HZL_E_CUT_SHORT);
  EXPECT_EQ(hzl_check_file((dir / "missing.ex_").c_str(), nullptr), HZL_E_OPEN_INPUT);
  EXPECT_EQ(hzl_expand_file((dir / "a.ex_").c_str(), (dir / "no/a.exe").c_str(), nullptr),
            HZL_E_CREATE_OUTPUT);
  EXPECT_EQ(hzl_expand_file((dir / "a.ex_").c_str(), nullptr, nullptr), HZL_E_ARGUMENT);
  EXPECT_EQ(hzl_expand_file_w(L"missing.ex_", L"x", nullptr), HZL_E_OPEN_INPUT);
  EXPECT_EQ(hzl_check_file_w(nullptr, nullptr), HZL_E_ARGUMENT);
}

TEST(CApiTexts, EveryCodeHasItsOwnTextAndOthersAreUnknown) {
  const int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 18, 19, 20, 21};
  std::vector<std::string> texts;
  for (int code : codes) {
    const std::string text = hzl_error_text(code);
    EXPECT_NE(text, "unknown error") << code;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << code;
    texts.push_back(text);
  }
  for (int code : {-1, 9, 15, 22, 1000, INT32_MIN})
    EXPECT_STREQ(hzl_error_text(code), "unknown error") << code;
  EXPECT_STREQ(hzl_version(), HZL_VERSION_TEXT);
}

}  // namespace
