// POSIX backend: where a path leads once a work folder has been checked (work_folder_posix.h).
// Apart from the check itself (folders_posix.cpp): the file operations need only this, and the
// decoder library carries them without the check.
#include <fcntl.h>

#include <cerrno>
#include <string>

#include "platform/posix/work_folder_posix.h"

namespace platform::posix {

Confinement confinement;

Place Locate(const std::string& path) {
  const Confinement& c = confinement;
  Place place;
  if (c.state == State::NotChecked) {
    place.folder = AT_FDCWD;
    place.name = path;
    return place;
  }
  place.confined = true;
  const bool inside = path.size() > c.path.size() + 1 &&
                      path.compare(0, c.path.size(), c.path) == 0 && path[c.path.size()] == '/';
  std::string name = inside ? path.substr(c.path.size() + 1) : std::string();
  if (!inside || name.find('/') != std::string::npos || name == "." || name == "..") {
    place.error = EACCES;  // outside the work folder: this run has no business there
  } else if (c.state == State::Missing) {
    place.error = c.missing_error;
  } else if (c.state != State::Checked) {
    place.error = EACCES;
  } else {
    place.folder = c.folder;
    place.name = std::move(name);
  }
  return place;
}

bool IsCheckedFolder(const std::string& path) {
  return confinement.state == State::Checked && path == confinement.path;
}

int CheckedFolder() {
  return confinement.state == State::Checked ? confinement.folder : -1;
}

}  // namespace platform::posix
