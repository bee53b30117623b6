// POSIX backend of the folder operations: ForceDirectories and the checked work folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/posix/work_folder_posix.h"

namespace platform {
namespace {

int checked_fd = -1;
std::string checked_path;

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw EUnsafeFolder("Arbeitsordner \"" + path + "\" wird nicht verwendet: " + why);
}

}  // namespace

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  // Every missing folder on the way, then the folder itself, for the current user only.
  for (std::size_t pos = path.find('/', 1); pos != std::string::npos;
       pos = path.find('/', pos + 1)) {
    const std::string parent = path.substr(0, pos);
    if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsFolder(path);
}

void CheckWorkFolder(const std::string& path) {
  if (checked_fd >= 0) {
    (void)close(checked_fd);
    checked_fd = -1;
    checked_path.clear();
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      Refuse(path, "ist ein symbolischer Link");
    // Missing, or no folder: the file creations report it.
    return;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    (void)close(fd);
    return;
  }
  if (st.st_uid != geteuid()) {
    (void)close(fd);
    Refuse(path, "gehört einem anderen Benutzer");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    (void)close(fd);
    Refuse(path, "andere Benutzer dürfen hineinschreiben");
  }
  checked_fd = fd;
  checked_path = path;
}

namespace posix {

int CheckedFolder() {
  return checked_fd;
}

std::string NameInCheckedFolder(const std::string& path) {
  if (checked_fd < 0 || path.size() <= checked_path.size() + 1) return {};
  if (path.compare(0, checked_path.size(), checked_path) != 0) return {};
  if (path[checked_path.size()] != '/') return {};
  std::string name = path.substr(checked_path.size() + 1);
  if (name.find('/') != std::string::npos || name == "." || name == "..") return {};
  return name;
}

bool IsCheckedFolder(const std::string& path) {
  return checked_fd >= 0 && path == checked_path;
}

}  // namespace posix
}  // namespace platform
