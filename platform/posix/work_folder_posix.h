// Inside the POSIX backend: the work folder that CheckWorkFolder opened and checked, kept open.
//
// Once a work folder has been checked, the process is confined to it: every file operation of
// the backend that names a path resolves it through this header, and only a name directly inside
// the checked folder is reached, relative to the folder's descriptor and without following a
// symbolic link. Any other path fails, as does every path when the folder could not be opened.
// Before any check (the tools, the tests) paths are used as they are.
#pragma once

#include <string>

namespace platform::posix {

// Where a path leads.
struct Place {
  int folder = -1;        // the directory to resolve name in (AT_FDCWD when not confined)
  std::string name;       // the path itself, or its name inside the checked folder
  bool confined = false;  // inside the checked folder: never follow a link, never leave it
  int error = 0;          // nonzero: the path may not be used; the errno to fail with
};

Place Locate(const std::string& path);

// What CheckWorkFolder found, which Locate reads (kept apart from the check itself, so that the
// file operations, which the decoder library carries, need none of the check's code).
enum class State { NotChecked, Checked, Missing, Refused };
struct Confinement {
  State state = State::NotChecked;
  int folder = -1;        // the checked folder's descriptor while Checked
  std::string path;       // as it was named to CheckWorkFolder
  int missing_error = 0;  // while Missing: why it is not there
};
extern Confinement confinement;

// Whether path is the checked folder itself, as it was named to CheckWorkFolder.
bool IsCheckedFolder(const std::string& path);

// The checked folder's descriptor, or -1 when none was checked (or it could not be opened).
int CheckedFolder();

// Creates the file at place anew for reading and writing, held without sharing (an exclusive
// flock): an existing file there is held, then removed (never emptied in place, so a link to it
// elsewhere keeps its bytes), and the new one is created exclusively. A file held by someone
// else, a symbolic link or anything but a regular file is refused. Answers the descriptor, or -1
// with errno set.
int CreateAnew(const Place& place);

}  // namespace platform::posix
