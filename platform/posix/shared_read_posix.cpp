// POSIX backend of reading a file that others may read too, and of the last error's text.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/work_folder_posix.h"

namespace platform {

FileHandle FileOpenReadShared(const std::string& path) {
  const posix::Place place = posix::Locate(path);
  if (place.error != 0) {
    errno = place.error;
    return -1;
  }
  // No lock: a file another process holds (a running program, a reader) is read as it is.
  const int flags =
      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (place.confined ? O_NOFOLLOW : 0);
  const int fd = openat(place.folder, place.name.c_str(), flags);
  return fd < 0 ? -1 : fd;
}

std::string LastSystemErrorText() {
  return std::strerror(errno);
}

}  // namespace platform
