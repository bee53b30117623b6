// POSIX backend of FileReplace: one rename, refused while someone holds the file it replaces.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/posix/work_folder_posix.h"

namespace platform {

bool FileReplace(const std::string& from, const std::string& to) {
  // Inside the checked work folder both names are taken relative to the folder that was
  // checked, and a symbolic link at either name is not followed; a run confined to it reaches
  // nothing else.
  const posix::Place source = posix::Locate(from);
  const posix::Place target = posix::Locate(to);
  if (source.error != 0 || target.error != 0 || source.folder != target.folder) return false;
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  // "No sharing": a file held by another user of these routines is not replaced. It is held
  // here for the moment of the move, so that nobody takes it in between.
  const int old = openat(target.folder, target.name.c_str(), flags);
  if (old < 0 && errno != ENOENT && errno != ELOOP) return false;
  if (old >= 0 && flock(old, LOCK_EX | LOCK_NB) != 0) {
    (void)close(old);
    return false;
  }
  const int moved =
      renameat(source.folder, source.name.c_str(), target.folder, target.name.c_str());
  if (old >= 0) (void)close(old);
  return moved == 0;
}

}  // namespace platform
