// The C API (brimvale/hzl.h) over the container module's whole-container check: the files through
// the platform's file operations, the caller's callbacks as its reader and writer. Every error is
// caught here and answered as a code: nothing is thrown across the C boundary.
#include "brimvale/hzl.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "decompress/container.h"
#include "decompress/lzh.h"
#include "platform/files.h"

namespace {

// The most one file or callback transfer moves: the count is a signed 32-bit number.
constexpr std::size_t MaxTransfer = std::size_t{1} << 30;

// Raised by the readers and writers below, caught before the boundary.
struct ReadFailed {};
struct WriteFailed {};

class FileReader : public container::ByteSource {
 public:
  explicit FileReader(platform::FileHandle handle) : handle_(handle) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    const std::int32_t got = platform::FileRead(
        handle_, buffer, static_cast<std::int32_t>(std::min(count, MaxTransfer)));
    if (got < 0) throw ReadFailed{};
    return static_cast<std::size_t>(got);
  }

 private:
  platform::FileHandle handle_;
};

class FileWriter : public container::ByteSink {
 public:
  explicit FileWriter(platform::FileHandle handle) : handle_(handle) {}
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    while (count > 0) {
      const auto n = static_cast<std::int32_t>(std::min(count, MaxTransfer));
      if (platform::FileWrite(handle_, bytes, n) != n) throw WriteFailed{};
      bytes += n;
      count -= static_cast<std::size_t>(n);
    }
  }

 private:
  platform::FileHandle handle_;
};

class CallbackReader : public container::ByteSource {
 public:
  CallbackReader(hzl_read_fn read, void* context) : read_(read), context_(context) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    const auto asked = static_cast<std::int32_t>(std::min(count, MaxTransfer));
    const std::int32_t got = read_(context_, buffer, asked);
    // More than was asked for is as much a failure as a negative count.
    if (got < 0 || got > asked) throw ReadFailed{};
    return static_cast<std::size_t>(got);
  }

 private:
  hzl_read_fn read_;
  void* context_;
};

class CallbackWriter : public container::ByteSink {
 public:
  CallbackWriter(hzl_write_fn write, void* context) : write_(write), context_(context) {}
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    while (count > 0) {
      const auto n = static_cast<std::int32_t>(std::min(count, MaxTransfer));
      if (write_(context_, bytes, n) != n) throw WriteFailed{};
      bytes += n;
      count -= static_cast<std::size_t>(n);
    }
  }

 private:
  hzl_write_fn write_;
  void* context_;
};

// Closes a file when the scope ends.
class OpenFile {
 public:
  explicit OpenFile(platform::FileHandle handle) : handle_(handle) {}
  ~OpenFile() { Close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  platform::FileHandle Get() const { return handle_; }
  bool IsOpen() const { return handle_ > 0; }
  void Close() {
    if (handle_ > 0) platform::FileClose(handle_);
    handle_ = 0;
  }

 private:
  platform::FileHandle handle_;
};

hzl_result FromVerdict(container::Verdict verdict) {
  switch (verdict) {
    case container::Verdict::Whole:
      return HZL_OK;
    case container::Verdict::ShortHeader:
      return HZL_E_SHORT_HEADER;
    case container::Verdict::NotAContainer:
      return HZL_E_NOT_A_CONTAINER;
    case container::Verdict::NegativeLength:
      return HZL_E_NEGATIVE_LENGTH;
    case container::Verdict::CutShort:
      return HZL_E_CUT_SHORT;
    case container::Verdict::TrailingBytes:
      return HZL_E_TRAILING_BYTES;
    case container::Verdict::MatchCrossesLength:
      return HZL_E_MATCH_CROSSES_LENGTH;
  }
  return HZL_E_INTERNAL;
}

void Clear(hzl_info* info) {
  if (info != nullptr) *info = hzl_info{-1, 0, -1, -1};
}

hzl_result Answer(const container::DecodeReport& report, hzl_info* info) {
  if (info != nullptr) {
    const bool read_header = report.header_bytes >= container::HeaderSize;
    *info = hzl_info{read_header ? report.declared : -1, report.produced,
                     read_header ? report.stream_end : -1, report.input_end};
  }
  return FromVerdict(report.verdict);
}

// Whether a call is running: the decoder's work areas serve one decode at a time.
std::atomic<bool> busy{false};

class OneAtATime {
 public:
  OneAtATime() : held_(!busy.exchange(true)) {}
  ~OneAtATime() {
    if (held_) busy.store(false);
  }
  OneAtATime(const OneAtATime&) = delete;
  OneAtATime& operator=(const OneAtATime&) = delete;
  bool Held() const { return held_; }

 private:
  bool held_;
};

// Runs a call's work, alone, and turns every error into its code.
template <class Work>
hzl_result Guarded(hzl_info* info, Work work) noexcept {
  const OneAtATime turn;
  if (!turn.Held()) return HZL_E_BUSY;  // the running call's info is left alone
  try {
    Clear(info);
    return work();
  } catch (const ReadFailed&) {
    return HZL_E_READ;
  } catch (const WriteFailed&) {
    return HZL_E_WRITE;
  } catch (const std::bad_alloc&) {
    return HZL_E_NO_MEMORY;
  } catch (const lzh::ElzhException&) {
    return HZL_E_NO_MEMORY;  // the decoder's work areas
  } catch (...) {
    return HZL_E_INTERNAL;
  }
}

hzl_result ExpandFile(const std::string& input, const std::string& output, hzl_info* info) {
  OpenFile in(platform::FileOpenRead(input));
  if (!in.IsOpen()) return HZL_E_OPEN_INPUT;
  OpenFile out(platform::FileCreate(output));
  if (!out.IsOpen()) return HZL_E_CREATE_OUTPUT;
  hzl_result result = HZL_E_INTERNAL;
  try {
    FileReader reader(in.Get());
    FileWriter writer(out.Get());
    result = Answer(container::DecodeContainer(reader, &writer), info);
  } catch (...) {
    out.Close();
    platform::FileDelete(output);
    throw;
  }
  if (result != HZL_OK) {
    out.Close();
    platform::FileDelete(output);
  }
  return result;
}

hzl_result CheckFile(const std::string& input, hzl_info* info) {
  OpenFile in(platform::FileOpenRead(input));
  if (!in.IsOpen()) return HZL_E_OPEN_INPUT;
  FileReader reader(in.Get());
  return Answer(container::DecodeContainer(reader, nullptr), info);
}

}  // namespace

extern "C" {

const char* HZL_CALL hzl_error_text(int code) {
  switch (code) {
    case HZL_OK:
      return "no error";
    case HZL_E_ARGUMENT:
      return "a required argument is missing (null)";
    case HZL_E_NO_MEMORY:
      return "not enough memory for the decoder";
    case HZL_E_OPEN_INPUT:
      return "the container cannot be opened";
    case HZL_E_CREATE_OUTPUT:
      return "the output file cannot be created";
    case HZL_E_READ:
      return "reading the container failed";
    case HZL_E_WRITE:
      return "writing the output failed";
    case HZL_E_INTERNAL:
      return "internal error of the decoder library";
    case HZL_E_BUSY:
      return "another call of the decoder library is running";
    case HZL_E_SHORT_HEADER:
      return "the container is shorter than its 8-byte header";
    case HZL_E_NOT_A_CONTAINER:
      return "not a container: the file does not begin with \"!HZL\"";
    case HZL_E_NEGATIVE_LENGTH:
      return "the container declares a negative length";
    case HZL_E_CUT_SHORT:
      return "the stream goes on past the end of the container (cut short or garbled)";
    case HZL_E_TRAILING_BYTES:
      return "the stream ends before the end of the container (garbled, or bytes appended)";
    case HZL_E_MATCH_CROSSES_LENGTH:
      return "the stream's last match reaches beyond the declared length (garbled)";
    default:
      return "unknown error";
  }
}

const char* HZL_CALL hzl_version(void) {
  return HZL_VERSION_TEXT;
}

hzl_result HZL_CALL hzl_expand_file(const char* input, const char* output, hzl_info* info) {
  return Guarded(info, [&] {
    if (input == nullptr || output == nullptr) return HZL_E_ARGUMENT;
    return ExpandFile(input, output, info);
  });
}

hzl_result HZL_CALL hzl_expand_file_w(const wchar_t* input, const wchar_t* output, hzl_info* info) {
  return Guarded(info, [&] {
    if (input == nullptr || output == nullptr) return HZL_E_ARGUMENT;
    return ExpandFile(platform::PathFromWide(input), platform::PathFromWide(output), info);
  });
}

hzl_result HZL_CALL hzl_check_file(const char* input, hzl_info* info) {
  return Guarded(info, [&] {
    if (input == nullptr) return HZL_E_ARGUMENT;
    return CheckFile(input, info);
  });
}

hzl_result HZL_CALL hzl_check_file_w(const wchar_t* input, hzl_info* info) {
  return Guarded(info, [&] {
    if (input == nullptr) return HZL_E_ARGUMENT;
    return CheckFile(platform::PathFromWide(input), info);
  });
}

hzl_result HZL_CALL hzl_check_memory(const void* data, size_t size, hzl_info* info) {
  return Guarded(info, [&] {
    if (data == nullptr && size > 0) return HZL_E_ARGUMENT;
    static const std::uint8_t nothing = 0;
    const auto* bytes = data != nullptr ? static_cast<const std::uint8_t*>(data) : &nothing;
    return Answer(container::DecodeContainer(bytes, size), info);
  });
}

hzl_result HZL_CALL hzl_expand_stream(hzl_read_fn read, hzl_write_fn write, void* context,
                                      hzl_info* info) {
  return Guarded(info, [&] {
    if (read == nullptr) return HZL_E_ARGUMENT;
    CallbackReader reader(read, context);
    if (write == nullptr) return Answer(container::DecodeContainer(reader, nullptr), info);
    CallbackWriter writer(write, context);
    return Answer(container::DecodeContainer(reader, &writer), info);
  });
}

}  // extern "C"
