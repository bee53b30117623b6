// POSIX backend of the file operations of the publisher tools.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/standard_streams_posix.h"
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

bool FileSeek(FileHandle handle, std::int64_t offset) {
  if (handle <= 0 || handle > INT_MAX || offset < 0) {
    errno = EINVAL;
    return false;
  }
  return lseek(static_cast<int>(handle), static_cast<off_t>(offset), SEEK_SET) == offset;
}

std::int64_t FileCopy(FileHandle from, FileHandle to, std::int64_t size) {
  if (from <= 0 || from > INT_MAX || to <= 0 || to > INT_MAX || size < 0) {
    errno = EINVAL;
    return -1;
  }
  const int in = static_cast<int>(from), out = static_cast<int>(to);
  std::int64_t done = 0;
  bool in_kernel = true;
  std::vector<char> buffer;
  while (done < size) {
    const auto ask = static_cast<std::size_t>(std::min<std::int64_t>(size - done, 1 << 30));
    if (in_kernel) {
      const ssize_t got = copy_file_range(in, nullptr, out, nullptr, ask, 0);
      if (got > 0) {
        done += got;
        continue;
      }
      if (got == 0) break;
      if (errno == EINTR) continue;
      // Not between these files (other file systems, a kernel without it): through a buffer.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
          errno != EBADF)
        return -1;
      in_kernel = false;
      buffer.resize(1 << 20);
    }
    const ssize_t got = read(in, buffer.data(), std::min(ask, buffer.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    for (ssize_t written = 0; written < got;) {
      const ssize_t n =
          write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      written += n;
    }
    done += got;
  }
  return done;
}

FileView::FileView(FileHandle handle, std::uint64_t size) : size_(size) {
  if (size == 0) {
    live_ = true;
    return;
  }
  if (handle <= 0 || handle > INT_MAX || size > SIZE_MAX) {
    errno = EINVAL;
    return;
  }
  void* at = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED,
                  static_cast<int>(handle), 0);
  if (at == MAP_FAILED) return;
  data_ = static_cast<const std::uint8_t*>(at);
  live_ = true;
}

FileView::~FileView() {
  if (data_ != nullptr)
    (void)munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string LastErrorText() {
  // The C library's own texts, in English as long as the program sets no locale.
  return std::strerror(errno);
}

PathKind PathKindOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? PathKind::None : PathKind::Other;
  if (S_ISREG(info.st_mode)) return PathKind::File;
  if (S_ISLNK(info.st_mode)) return PathKind::Link;
  return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
}

FileHandle OpenStandardStream(StandardStream stream) {
  const int fd = stream == StandardStream::Input ? 0 : stream == StandardStream::Output ? 1 : 2;
  // A stream the starter closed is no stream: /dev/null only holds its place.
  if (posix::StartedClosed(fd)) {
    errno = EBADF;
    return -1;
  }
  // A descriptor of its own, above 2 (PrepareProcess keeps 0 to 2 taken), so that closing it
  // leaves the stream open and a handle of 0 keeps meaning "not opened".
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return copy < 0 ? -1 : copy;
}

bool IsTerminal(FileHandle handle) {
  return handle > 0 && handle <= INT_MAX && isatty(static_cast<int>(handle)) == 1;
}

bool WriteText(StandardStream stream, std::string_view text) {
  if (stream == StandardStream::Input) return false;
  const int fd = stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
  if (posix::StartedClosed(fd)) {
    errno = EBADF;
    return false;
  }
  while (!text.empty()) {
    const ssize_t done = write(fd, text.data(), text.size());
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) errno = EIO;
    if (done <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

bool FileStampOf(FileHandle handle, FileStamp& stamp) {
  stamp = FileStamp{};
  struct stat info {};
  if (handle <= 0 || handle > INT_MAX || fstat(static_cast<int>(handle), &info) != 0 ||
      !S_ISREG(info.st_mode))
    return false;
  stamp.known = true;
  stamp.permissions = static_cast<std::uint32_t>(info.st_mode & 0777);
  stamp.owner = static_cast<std::int64_t>(info.st_uid);
  stamp.group = static_cast<std::int64_t>(info.st_gid);
  stamp.modified_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  stamp.modified_nanoseconds = static_cast<std::int32_t>(info.st_mtim.tv_nsec);
  return true;
}

namespace {

InputRefused RefusedKind(mode_t mode) {
  if (S_ISDIR(mode)) return InputRefused::Folder;
  if (S_ISFIFO(mode)) return InputRefused::Pipe;
  if (S_ISCHR(mode)) return InputRefused::CharacterDevice;
  if (S_ISBLK(mode)) return InputRefused::BlockDevice;
  if (S_ISSOCK(mode)) return InputRefused::Socket;
  return InputRefused::OtherKind;
}

}  // namespace

FileHandle FileOpenInput(const std::string& path, InputRefused& refused) {
  refused = InputRefused::None;
  // By name first, following links: a device is never opened at all.
  struct stat named {};
  if (stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
    refused = RefusedKind(named.st_mode);
    return -1;
  }
  // O_NONBLOCK: a FIFO put there since is opened without waiting for a writer, to be refused.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // A socket cannot be opened at all; say what it is.
    const int error = errno;
    if (error == ENXIO && stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
      refused = RefusedKind(named.st_mode);
    errno = error;
    return -1;
  }
  struct stat opened {};
  const bool looked = fstat(fd, &opened) == 0;
  if (!looked || !S_ISREG(opened.st_mode)) {
    const int error = errno;
    if (looked) refused = RefusedKind(opened.st_mode);
    (void)close(fd);
    errno = error;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  // Readers share; a holder of the exclusive lock (a file being written or replaced) keeps them
  // out, as Windows keeps a reader out of a file opened for writing without sharing.
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      flock(fd, LOCK_SH | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) refused = InputRefused::Held;
    (void)close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool FileStateOf(FileHandle handle, FileState& state) {
  state = FileState{};
  struct stat info {};
  if (handle <= 0 || handle > INT_MAX || fstat(static_cast<int>(handle), &info) != 0) return false;
  state.known = true;
  state.device = static_cast<std::uint64_t>(info.st_dev);
  state.index = static_cast<std::uint64_t>(info.st_ino);
  state.size = static_cast<std::int64_t>(info.st_size);
  state.modified_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  state.modified_nanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  state.changed_seconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  state.changed_nanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
  return true;
}

}  // namespace platform
