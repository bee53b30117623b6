// Win32 backend: the system's texts for its error codes.
#include "platform/win32/error_text_win32.h"

namespace platform::win32 {

// An unknown code gives an empty string.
std::string SystemErrorText(DWORD error) {
  char* text = nullptr;
  // The system allocates the buffer and stores its address in text, so it must be copied before
  // LocalFree.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = n > 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) (void)LocalFree(text);
  // The cast keeps letters above 127 from counting as negative and being trimmed.
  while (!result.empty() &&
         (static_cast<unsigned char>(result.back()) <= ' ' || result.back() == '.'))
    result.pop_back();
  return result;
}

}  // namespace platform::win32
