// POSIX backend of listing a folder, for preinst.
#include <dirent.h>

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

}  // namespace platform
