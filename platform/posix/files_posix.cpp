// POSIX backend of the file operations: Windows' "no sharing" becomes an exclusive flock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

namespace platform {
namespace {

// Takes the exclusive lock that stands for share mode 0; on failure the descriptor is closed.
FileHandle HoldExclusively(int fd) {
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int Descriptor(FileHandle handle) {
  return handle > 0 && handle <= INT_MAX ? static_cast<int>(handle) : -1;
}

}  // namespace

FileHandle FileOpenRead(const std::string& path) {
  // Descriptor 0 would read as "not opened"; it is taken by standard input in every normal
  // process, and O_CLOEXEC keeps our files out of the programs we start.
  return HoldExclusively(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

FileHandle FileCreate(const std::string& path) {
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
  (void)unlink(path.c_str());
}

}  // namespace platform
