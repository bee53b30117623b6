// POSIX backend of the payload: entries found in the running program file, mapped read-only.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "payload/payload_format.h"
#include "payload/stub_marker.h"
#include "platform/messages.h"
#include "platform/platform.h"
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

[[noreturn]] void CannotCreate(const std::string& path, int error) {
  throw EFCreateError(messages::CannotCreate(path, std::strerror(error)));
}

}  // namespace

ResourceEntry FindResourceEntry(std::string_view kind, std::string_view name) {
  // A read the compiler must make keeps the marker in the program for the publisher tool.
  (void)*static_cast<const volatile char*>(payload::StubMarker);
  if (!image_tried) MapProgramFile();
  ResourceEntry entry;
  if (!payload::FindEntry(image, image_size, kind, name, entry.data, entry.size))
    throw EResNotFound(messages::ResourceNotFound(name));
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
  // One write of the whole entry, straight from the mapped program file; a partial write goes
  // on from where it stopped, a failure or a write of nothing ends it short.
  std::size_t done = 0;
  while (done < entry.size) {
    const ssize_t n = write(fd, entry.data + done, entry.size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  (void)close(fd);
  if (done != entry.size) throw EWriteError(messages::WriteError);
}

}  // namespace platform
