// POSIX backend of the file operations of the publisher tools.
#include <stdio.h>
#include <sys/stat.h>

#include <climits>

#include "platform/platform.h"
#include "platform/tool_files.h"

namespace platform {

bool FileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool FileRename(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

std::int64_t FileSize(FileHandle handle) {
  struct stat info;
  if (handle <= 0 || handle > INT_MAX || fstat(static_cast<int>(handle), &info) != 0 ||
      !S_ISREG(info.st_mode))
    return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace platform
