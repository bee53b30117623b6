// POSIX backend of listing and making folders, for preinst.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tool_files.h"

namespace platform {

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  (void)closedir(dir);
  errno = error;
  return error == 0;
}

bool MakeFolderPath(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Each folder on the way, from the first: one that is there already (a folder, or a link to
  // one) is taken as it is.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string folder = path.substr(0, end);
    if (!folder.empty() && folder.back() != '/' && mkdir(folder.c_str(), 0777) != 0) {
      const int error = errno;
      struct stat info {};
      if (error != EEXIST || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        errno = error == EEXIST ? ENOTDIR : error;
        return false;
      }
    }
    if (end == std::string::npos) return true;
  }
}

}  // namespace platform
