// A setup program that takes its time: appends "start PID CRC SIZE" to probe.log in its working
// directory, where CRC and SIZE are the POSIX cksum of its own program file as it runs, waits
// PROBE_MS milliseconds (default 3000) and appends "end PID" as its very last step. A start
// without its end is a run that broke off; the checksum shows which file was started, and that
// it was whole. Between the two it appends "arg PID [ARGUMENT]" for each argument it was given,
// as CommandLineToArgvW splits its command line, in UTF-8: what arrived, exactly.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The POSIX cksum: CRC-32 (0x04C11DB7, most significant bit first) over the bytes and then the
// length's bytes, inverted.
class Cksum {
 public:
  void Add(std::uint8_t byte) {
    crc_ = (crc_ << 8) ^ Table()[((crc_ >> 24) ^ byte) & 0xFF];
    ++length_;
  }
  std::uint32_t Value() const {
    std::uint32_t crc = crc_;
    for (std::uint64_t n = length_; n != 0; n >>= 8)
      crc = (crc << 8) ^ Table()[((crc >> 24) ^ n) & 0xFF];
    return ~crc;
  }
  std::uint64_t Length() const { return length_; }

 private:
  static const std::array<std::uint32_t, 256>& Table() {
    static const std::array<std::uint32_t, 256> table = [] {
      std::array<std::uint32_t, 256> t{};
      for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
          c = (c & 0x80000000U) ? (c << 1) ^ 0x04C11DB7U : c << 1;
        t[i] = c;
      }
      return t;
    }();
    return table;
  }
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
};

// The program's own file, read while it runs (the loader lets others read it).
std::string OwnChecksum() {
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "? ?";
  const HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "? ?";
  Cksum sum;
  std::uint8_t buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    for (DWORD i = 0; i < got; ++i)
      sum.Add(buffer[i]);
  (void)CloseHandle(file);
  return std::to_string(sum.Value()) + " " + std::to_string(sum.Length());
}

// One line appended in one write; other runs may append to the same log at the same time.
void Log(const std::string& line) {
  const HANDLE log = CreateFileA("probe.log", FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD done = 0;
  (void)WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  (void)CloseHandle(log);
}

std::string Utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string text(static_cast<std::size_t>(n), '\0');
  (void)WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  text.pop_back();  // the terminating zero
  return text;
}

void LogArguments(const std::string& pid) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return;
  for (int i = 1; i < count; ++i)
    Log("arg " + pid + " [" + Utf8(arguments[i]) + "]");
  (void)LocalFree(arguments);
}

}  // namespace

int main() {
  const std::string pid = std::to_string(GetCurrentProcessId());
  Log("start " + pid + " " + OwnChecksum());
  LogArguments(pid);
  const char* ms = std::getenv("PROBE_MS");
  Sleep(ms != nullptr ? static_cast<DWORD>(std::strtoul(ms, nullptr, 10)) : 3000);
  Log("end " + pid);
  return 0;
}
