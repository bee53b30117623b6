// POSIX backend of the payload: entries found in the running program file, mapped read-only.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "payload/payload_format.h"
#include "payload/stub_marker.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/posix/entry_check_posix.h"
#include "platform/posix/work_folder_posix.h"

namespace platform {
namespace {

// The program file as mapped at the first lookup; kept for the rest of the run, as the system
// keeps a program's image.
const std::uint8_t* image = nullptr;
std::size_t image_size = 0;
bool image_tried = false;

void MapProgramFile() {
  image_tried = true;
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      image = static_cast<const std::uint8_t*>(map);
      image_size = static_cast<std::size_t>(st.st_size);
    }
  }
  (void)close(fd);
}

// Written 128 KiB a call. The page cache takes pieces (folios) as large as a write allows, up to
// 2 MB; on the benchmark's virtual machine, which hands free 2 MB blocks of its memory back to
// the host, large folios more often had to be supplied afresh by the host: one write of a whole
// entry took up to twice as long as writes of 256 KiB on ext4, and at 2 GiB of payload 256 KiB
// still had runs that slow, which 128 KiB had fewer of (bench/README.md, "The whole run"). Where
// memory is not the matter (tmpfs, small payloads) the extra calls cost a few per cent.
constexpr std::size_t WriteStep = std::size_t{128} << 10;

[[noreturn]] void CannotCreate(const std::string& path, int error) {
  throw EFCreateError(messages::CannotCreate(path, std::strerror(error)));
}

}  // namespace

ResourceEntry FindResourceEntry(std::string_view kind, std::string_view name) {
  // A read the compiler must make keeps the marker in the program for the publisher tool.
  (void)*static_cast<const volatile char*>(payload::StubMarker);
  if (!image_tried) MapProgramFile();
  // Every byte is checked before the caller may write one; a large entry on several threads.
  ResourceEntry entry;
  std::uint32_t crc = 0;
  if (!payload::LocateEntry(image, image_size, kind, name, entry.data, entry.size, crc))
    throw EResNotFound(messages::ResourceNotFound(name));
  // There, but not the bytes the publisher wrote: the program file was damaged on its way.
  if (posix::EntryCrc32c(entry.data, entry.size, posix::CheckThreads(entry.size)) != crc)
    throw EResDamaged(messages::ResourceDamaged(name));
  return entry;
}

void SaveEntryToFile(const ResourceEntry& entry, const std::string& path) {
  const posix::Place place = posix::Locate(path);
  if (place.error != 0) CannotCreate(path, place.error);
  int fd = -1;
  if (place.confined) {
    // Inside the checked work folder: created anew relative to the folder that was checked.
    fd = posix::CreateAnew(place);
    if (fd < 0) CannotCreate(path, errno);
  } else {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) CannotCreate(path, errno);
    // No sharing: the file is emptied only once it is held.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
      const int error = errno;
      (void)close(fd);
      CannotCreate(path, error);
    }
  }
  // Straight from the mapped program file, at most WriteStep bytes a call; a partial write goes
  // on from where it stopped, a failure or a write of nothing ends it short.
  std::size_t done = 0;
  int error = 0;
  while (done < entry.size) {
    const ssize_t n = write(fd, entry.data + done, std::min(WriteStep, entry.size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;  // a write of nothing: the file takes no more
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (done == entry.size) {
    (void)close(fd);
    return;
  }
  // A cut file would pass for the whole one with the next program that looks at it: it goes,
  // by the name it was made under, while it is still held.
  if (place.confined)
    (void)unlinkat(place.folder, place.name.c_str(), 0);
  else
    (void)unlink(path.c_str());
  (void)close(fd);
  throw EWriteError(messages::CannotWrite(path, std::strerror(error)));
}

}  // namespace platform
