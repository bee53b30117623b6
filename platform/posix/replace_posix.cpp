// POSIX backend of FileReplace: one rename, refused while someone holds the file it replaces.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/posix/work_folder_posix.h"

namespace platform {

bool FileReplace(const std::string& from, const std::string& to) {
  // Inside the checked work folder both names are taken relative to the folder that was
  // checked, and a symbolic link at either name is not followed.
  const std::string from_name = posix::NameInCheckedFolder(from);
  const std::string to_name = posix::NameInCheckedFolder(to);
  const bool inside = !from_name.empty() && !to_name.empty();
  const int folder = posix::CheckedFolder();
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
  // "No sharing": a file held by another user of these routines is not replaced. It is held
  // here for the moment of the move, so that nobody takes it in between.
  const int old = inside ? openat(folder, to_name.c_str(), flags) : open(to.c_str(), flags);
  if (old < 0 && errno != ENOENT && errno != ELOOP) return false;
  if (old >= 0 && flock(old, LOCK_EX | LOCK_NB) != 0) {
    (void)close(old);
    return false;
  }
  const int moved = inside ? renameat(folder, from_name.c_str(), folder, to_name.c_str())
                           : std::rename(from.c_str(), to.c_str());
  if (old >= 0) (void)close(old);
  return moved == 0;
}

}  // namespace platform
