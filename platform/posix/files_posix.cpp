// POSIX backend of the file operations: Windows' "no sharing" becomes an exclusive flock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"
#include "platform/posix/work_folder_posix.h"

namespace platform {
namespace {

// Takes the exclusive lock that stands for share mode 0; on failure the descriptor is closed.
FileHandle HoldExclusively(int fd) {
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int Descriptor(FileHandle handle) {
  return handle > 0 && handle <= INT_MAX ? static_cast<int>(handle) : -1;
}

}  // namespace

FileHandle FileOpenRead(const std::string& path) {
  const posix::Place place = posix::Locate(path);
  if (place.error != 0) {
    errno = place.error;
    return -1;
  }
  // Descriptor 0 would read as "not opened"; PrepareProcess keeps 0 to 2 taken, and O_CLOEXEC
  // keeps our files out of the programs we start.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (place.confined ? O_NOFOLLOW : 0);
  return HoldExclusively(openat(place.folder, place.name.c_str(), flags));
}

FileHandle FileCreate(const std::string& path) {
  const posix::Place place = posix::Locate(path);
  if (place.error != 0) {
    errno = place.error;
    return -1;
  }
  if (place.confined) return posix::CreateAnew(place);
  // No O_TRUNC: the file is emptied only after the lock is held, so an output that names the
  // input (or any other held file) fails without touching it.
  const FileHandle handle =
      HoldExclusively(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  if (handle < 0) return -1;
  if (ftruncate(Descriptor(handle), 0) != 0) {
    close(Descriptor(handle));
    return -1;
  }
  return handle;
}

std::int32_t FileRead(FileHandle handle, void* buffer, std::int32_t count) {
  if (count < 0) return -1;
  ssize_t got;
  do {
    got = read(Descriptor(handle), buffer, static_cast<size_t>(count));
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : static_cast<std::int32_t>(got);
}

std::int32_t FileWrite(FileHandle handle, const void* buffer, std::int32_t count) {
  if (count < 0) return -1;
  // Like WriteFile, one call moves as much as the file takes: continue after a partial write,
  // stop at the first failure (a full disk or a size limit answers with fewer bytes).
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    const ssize_t n = write(Descriptor(handle), bytes + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? done : (n < 0 ? -1 : 0);
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

void FileFlush(FileHandle handle) {
  // FlushFileBuffers writes a file's data through to the disk and fails on a handle opened for
  // reading only; fsync is the counterpart, and a read-only descriptor is left alone the same way.
  const int fd = Descriptor(handle);
  const int mode = fcntl(fd, F_GETFL);
  if (mode >= 0 && (mode & O_ACCMODE) != O_RDONLY) (void)fsync(fd);
}

void FileClose(FileHandle handle) {
  // Closing the last descriptor releases the lock as well.
  (void)close(Descriptor(handle));
}

void FileDelete(const std::string& path) {
  const posix::Place place = posix::Locate(path);
  if (place.error == 0) (void)unlinkat(place.folder, place.name.c_str(), 0);
}

namespace posix {

int CreateAnew(const Place& place) {
  const char* name = place.name.c_str();
  // A leftover is held first, so that a file somebody else holds is refused untouched, and
  // removed while held; it is never opened as anything but a regular file.
  struct stat st {};
  if (fstatat(place.folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return -1;
    }
    const int old = static_cast<int>(HoldExclusively(
        openat(place.folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK)));
    if (old < 0) return -1;
    const int removed = unlinkat(place.folder, name, 0);
    const int error = errno;
    (void)close(old);
    if (removed != 0) {
      errno = error;
      return -1;
    }
  } else if (errno != ENOENT) {
    return -1;
  }
  return static_cast<int>(HoldExclusively(openat(
      place.folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666)));
}

}  // namespace posix

}  // namespace platform
