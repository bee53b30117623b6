// POSIX backend of the application object, the uncaught-error report and the temp directory.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/standard_streams_posix.h"
#include "platform/report_text.h"

namespace platform {
namespace report {

std::string ProgramFileName() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "?";
  const std::string full(path, static_cast<std::size_t>(n));
  const std::size_t slash = full.rfind('/');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::uintptr_t OffsetFromLoadAddress(const void* address) {
  if (address == nullptr) return 0;
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr)
    return reinterpret_cast<std::uintptr_t>(address);
  return reinterpret_cast<std::uintptr_t>(address) -
         reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

}  // namespace report

void ApplicationInitialize() {}

void ApplicationSetTitle(const std::string& title) {
  // The kernel keeps 15 bytes of a process name; prctl cuts longer ones itself.
  (void)prctl(PR_SET_NAME, title.c_str(), 0, 0, 0);
}

void ApplicationRun() {}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.emplace_back(argv[i]);
  return arguments;
}

void ReportUncaughtError(const std::exception& error) {
  const std::string text = "Anwendungsfehler\n" + UncaughtErrorText(error) + "\n";
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

namespace {

// The standard descriptors that PrepareProcess found closed.
bool started_closed[3] = {false, false, false};

}  // namespace

namespace posix {

bool StartedClosed(int fd) {
  return fd >= 0 && fd <= 2 && started_closed[fd];
}

}  // namespace posix

void PrepareProcess() {
  // open answers the lowest free descriptor, so each closed one of 0 to 2 is filled in turn.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    started_closed[fd] = true;
    const int null = open("/dev/null", O_RDWR | O_NOCTTY);
    if (null < 0) _exit(127);  // not even /dev/null: nothing here can be trusted to work
    if (null != fd) (void)close(null);
  }
  // A write beyond the file-size limit then falls short, as on a full disk, instead of killing
  // the process: the same failure Windows reports.
  (void)signal(SIGXFSZ, SIG_IGN);
}

int RunApplication(void (*main_block)()) {
  PrepareProcess();
  try {
    main_block();
  } catch (const std::exception& error) {
    ReportUncaughtError(error);
    return 1;
  } catch (...) {
    ReportUncaughtError(Exception("Unbekannter Fehler"));
    return 1;
  }
  return 0;
}

std::uint32_t GetTempPath(std::uint32_t buffer_length, std::string& path) {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && env[0] == '/' ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  const std::size_t needed = dir.size() + 1;
  if (needed > 0xFFFFFFFFU) return 0;
  if (needed > buffer_length) return static_cast<std::uint32_t>(needed);
  path = std::move(dir);
  return static_cast<std::uint32_t>(path.size());
}

std::size_t PathLength(std::string_view path) {
  return path.size();
}

}  // namespace platform
