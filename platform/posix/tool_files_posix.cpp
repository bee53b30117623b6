// POSIX backend of the file operations of the publisher tools.
#include <stdio.h>
#include <sys/stat.h>

#include "platform/platform.h"

namespace platform {

bool FileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool FileRename(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace platform
