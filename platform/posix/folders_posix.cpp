// POSIX backend of the folder operations: ForceDirectories and the checked work folder.
//
// The temporary directory is shared by all users and the work folder's name is known in advance,
// so another user may have planted something at that name, or may swap names on the way to it
// while the program runs. The check therefore walks the path one folder at a time from the root,
// each folder opened relative to the one before it and checked as opened, and keeps the work
// folder's descriptor: everything the run does inside it goes through that descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/posix/work_folder_posix.h"

namespace platform {
namespace {

#ifdef O_PATH
// A folder that the user may only pass through (mode 0711) can still be opened to look at it.
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// A link may be followed only as often as the system itself would.
constexpr int MaxLinks = 40;

using posix::State;

// Closes a descriptor when the scope ends, unless it was handed on.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) (void)close(fd_);
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

[[noreturn]] void RefuseWorkFolder(const std::string& path, const std::string& why) {
  throw EUnsafeFolder(messages::UnsafeWorkFolder(path, why));
}

[[noreturn]] void RefuseParent(const std::string& path, const std::string& why) {
  throw EUnsafeFolder("Ordner \"" + path +
                      "\" auf dem Weg zum Arbeitsordner wird nicht verwendet: " + why);
}

bool OwnedByRootOrUs(const struct stat& st) {
  return st.st_uid == 0 || st.st_uid == geteuid();
}

// A folder on the way may be shared, like /tmp, as long as nobody else can remove or rename what
// is ours in it: owned by root or the user, and sticky where others may write into it.
void CheckParent(const std::string& shown, int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) RefuseParent(shown, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) RefuseParent(shown, messages::IsNoFolder);
  if (!OwnedByRootOrUs(st)) RefuseParent(shown, messages::BelongsToAnotherUser);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
    RefuseParent(shown, messages::OthersMayRenameInIt);
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts)
    path += "/" + part;
  return path.empty() ? "/" : path;
}

// Opens the folder at the end of parts, walking from the root: each folder is opened relative to
// the one before, without following a link, and checked as opened (EUnsafeFolder). A link on the
// way is followed only when root or the user made it (so nobody else chose where it leads), and
// whatever it leads to is walked and checked the same way. With create, a missing folder is made
// (for the user only) where the walk finds it missing. Answers the descriptor, or -1 with the
// reason in missing when a folder on the way is not there or is no folder.
int OpenFolders(const std::vector<std::string>& parts, bool create, int& missing) {
  std::vector<std::string> todo(parts.rbegin(), parts.rend());  // the next one at the back
  std::vector<std::string> walked;
  Descriptor dir(open("/", FolderFlags));
  if (dir.Get() < 0) RefuseParent("/", std::strerror(errno));
  CheckParent("/", dir.Get());
  int links = 0;
  while (!todo.empty()) {
    const std::string part = todo.back();
    todo.pop_back();
    if (part == ".") continue;
    walked.push_back(part);
    const std::string shown = Join(walked);
    struct stat st {};
    if (fstatat(dir.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !create ||
          (mkdirat(dir.Get(), part.c_str(), 0700) != 0 && errno != EEXIST)) {
        missing = errno;
        return -1;
      }
    } else if (S_ISLNK(st.st_mode)) {
      if (!OwnedByRootOrUs(st)) RefuseParent(shown, messages::IsAnotherUsersLink);
      if (++links > MaxLinks) RefuseParent(shown, std::strerror(ELOOP));
      char buffer[4096];
      const ssize_t n = readlinkat(dir.Get(), part.c_str(), buffer, sizeof buffer);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        RefuseParent(shown, messages::LinkCannotBeRead);
      const std::string target(buffer, static_cast<std::size_t>(n));
      walked.pop_back();
      const std::vector<std::string> more = Split(target);
      todo.insert(todo.end(), more.rbegin(), more.rend());
      if (target[0] == '/') {
        walked.clear();
        dir.Reset(open("/", FolderFlags));
        if (dir.Get() < 0) RefuseParent("/", std::strerror(errno));
      }
      continue;
    }
    // Swapped for a link since it was looked at: the open fails rather than follow it.
    const int next = openat(dir.Get(), part.c_str(), FolderFlags);
    if (next < 0) {
      missing = errno == ELOOP ? ENOTDIR : errno;
      return -1;
    }
    dir.Reset(next);
    CheckParent(shown, dir.Get());
  }
  return dir.Release();
}

}  // namespace

namespace {

// Every missing folder on the way, then the folder itself, for the current user only; never
// into a folder that fails the check of the folders on the way. Answers 0 or why not (an errno).
int MakeFolders(const std::string& path) {
  std::vector<std::string> parts = Split(path);
  if (path.empty() || path[0] != '/' || parts.empty()) return EINVAL;
  const std::string name = parts.back();
  parts.pop_back();
  int missing = 0;
  try {
    const Descriptor parent(OpenFolders(parts, true, missing));
    if (parent.Get() < 0) return missing;
    if (mkdirat(parent.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st {};
    if (fstatat(parent.Get(), name.c_str(), &st, 0) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  } catch (const EUnsafeFolder&) {
    return EACCES;  // CheckWorkFolder says why
  }
}

}  // namespace

bool ForceDirectories(const std::string& path) {
  // The reason is left in errno for the caller's message, after every descriptor is closed.
  const int error = MakeFolders(path);
  errno = error;
  return error == 0;
}

void CheckWorkFolder(const std::string& path) {
  State& state = posix::confinement.state;
  int& checked_fd = posix::confinement.folder;
  int& missing_error = posix::confinement.missing_error;
  if (checked_fd >= 0) (void)close(checked_fd);
  checked_fd = -1;
  posix::confinement.path = path;
  // Until the check has passed, nothing of the run may touch a file.
  state = State::Refused;

  std::vector<std::string> parts = Split(path);
  if (path.empty() || path[0] != '/' || parts.empty() || parts.back() == "." ||
      parts.back() == "..")
    RefuseWorkFolder(path, messages::IsNoAbsolutePath);
  const std::string name = parts.back();
  parts.pop_back();
  int missing = 0;
  const Descriptor parent(OpenFolders(parts, false, missing));
  if (parent.Get() < 0) {
    // Not there: every file creation fails and names its path; nothing is written.
    state = State::Missing;
    missing_error = missing;
    return;
  }

  Descriptor folder(openat(parent.Get(), name.c_str(), FolderFlags));
  if (folder.Get() < 0) {
    const int error = errno;
    struct stat st {};
    const bool there = fstatat(parent.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISLNK(st.st_mode)) RefuseWorkFolder(path, messages::IsALink);
    if (error == ENOENT || error == ENOTDIR) {
      state = State::Missing;
      missing_error = error;
      return;
    }
    RefuseWorkFolder(path, messages::CannotBeOpened(std::strerror(error)));
  }
  struct stat st {};
  if (fstat(folder.Get(), &st) != 0 || !S_ISDIR(st.st_mode))
    RefuseWorkFolder(path, messages::CannotBeChecked);
  if (st.st_uid != geteuid()) RefuseWorkFolder(path, messages::BelongsToAnotherUser);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    RefuseWorkFolder(path, messages::OthersMayWriteIntoIt);
  checked_fd = folder.Release();
  state = State::Checked;
}

}  // namespace platform
