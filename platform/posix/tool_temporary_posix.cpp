// POSIX backend of the publisher tools' temporary files: exclusive creation under a random name,
// the list that the signal handler empties, the rename into place.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/tool_files.h"

namespace platform {
namespace {

constexpr int Slots = 8;
constexpr int SuffixLength = 16;
// Lower case and digits only, so that names stay distinct on a file system that ignores case.
constexpr char Alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr unsigned AlphabetSize = sizeof Alphabet - 1;
// A broken pipe among them: `hzl compress -c big | head` writes the container from a temporary
// to a reader that has gone, and the write's SIGPIPE would end the process with it left behind.
constexpr int Events[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Fixed storage, since the signal handler may touch nothing that allocates or locks. A slot is
// only filled or freed while the events are blocked, so the handler never sees one half-written.
char listed_names[Slots][PATH_MAX];
volatile sig_atomic_t listed[Slots];
bool handlers_installed = false;

void RemoveListedAndEnd(int event) {
  for (int i = 0; i < Slots; ++i) {
    if (listed[i] != 0) (void)unlink(listed_names[i]);
  }
  // The process must still end the way the event ends it, for the starter's sake (a shell tells
  // an interrupt from a failure by the wait status). The event is blocked while this runs, so the
  // raised one arrives, with the default action, as soon as the handler returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  (void)sigaction(event, &action, nullptr);
  (void)raise(event);
}

// Keeps the events away from the list while it changes.
class EventsBlocked {
 public:
  EventsBlocked() {
    sigset_t events;
    sigemptyset(&events);
    for (const int event : Events)
      sigaddset(&events, event);
    (void)sigprocmask(SIG_BLOCK, &events, &saved_);
  }
  ~EventsBlocked() { (void)sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  EventsBlocked(const EventsBlocked&) = delete;
  EventsBlocked& operator=(const EventsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

// Called with the events blocked.
void InstallHandlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  for (const int event : Events) {
    struct sigaction current {};
    if (sigaction(event, nullptr, &current) != 0) continue;
    // An event the starter chose to ignore (nohup, a background job) stays ignored.
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveListedAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int other : Events)
      sigaddset(&action.sa_mask, other);
    (void)sigaction(event, &action, nullptr);
  }
}

// Called with the events blocked. Answers the slot, or -1 when the list is full.
int List(const std::string& path) {
  for (int i = 0; i < Slots; ++i) {
    if (listed[i] != 0) continue;
    std::memcpy(listed_names[i], path.c_str(), path.size() + 1);
    listed[i] = 1;
    return i;
  }
  return -1;
}

void Unlist(int slot) {
  if (slot < 0) return;
  const EventsBlocked blocked;
  listed[slot] = 0;
}

bool RandomBytes(unsigned char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = getrandom(buffer + done, count - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done == count) return true;
  // A kernel without getrandom still has the device; without either there is no name.
  const int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (device < 0) return false;
  while (done < count) {
    const ssize_t got = read(device, buffer + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  (void)close(device);
  return done == count;
}

// Characters drawn evenly from Alphabet: bytes beyond the last whole multiple of its size are
// drawn again.
bool RandomSuffix(std::string& suffix) {
  constexpr unsigned Limit = 256 / AlphabetSize * AlphabetSize;
  suffix.clear();
  while (suffix.size() < SuffixLength) {
    unsigned char bytes[32];
    if (!RandomBytes(bytes, sizeof bytes)) return false;
    for (const unsigned char byte : bytes) {
      if (byte < Limit && suffix.size() < SuffixLength) suffix += Alphabet[byte % AlphabetSize];
    }
  }
  return true;
}

int Descriptor(FileHandle handle) {
  return handle > 0 && handle <= INT_MAX ? static_cast<int>(handle) : -1;
}

mode_t KindMode(TemporaryFile::Kind kind) {
  // umask can only be read by setting it; the tools run one thread, so nothing is created in
  // between with the wrong mask.
  const mode_t mask = umask(0);
  (void)umask(mask);
  return (kind == TemporaryFile::Kind::Program ? 0777 : 0666) & ~mask;
}

// Gives the open temporary its final permissions, and the stamp's owner, group and time where
// there is one.
bool Finish(int fd, mode_t mode, const FileStamp& stamp) {
  if (!stamp.known) return fchmod(fd, mode) == 0;
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  // As the input's where this process may (root: both ids; the owner: a group it belongs to).
  const auto owner = static_cast<uid_t>(stamp.owner);
  const auto group = static_cast<gid_t>(stamp.group);
  if ((info.st_uid != owner || info.st_gid != group) && fchown(fd, owner, group) != 0 &&
      fchown(fd, static_cast<uid_t>(-1), group) != 0) {
    // Neither: the group stays another, whose bits the check below takes away.
  }
  if (fstat(fd, &info) != 0) return false;
  mode_t permissions = static_cast<mode_t>(stamp.permissions & 0777);
  // The input's group may read what another group may not: a group that stays another loses its
  // bits rather than gaining the input's.
  if (info.st_gid != group) permissions &= ~static_cast<mode_t>(0070);
  if (fchmod(fd, permissions) != 0) return false;
  const struct timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(stamp.modified_seconds), static_cast<long>(stamp.modified_nanoseconds)}};
  return futimens(fd, times) == 0;
}

// Gives the temporary its final permissions, through its handle when it is still open, else
// through the file itself opened anew (never through a link put in its place).
bool SetMode(FileHandle handle, const std::string& path, mode_t mode, const FileStamp& stamp) {
  if (handle > 0) return Finish(Descriptor(handle), mode, stamp);
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  const bool done = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && Finish(fd, mode, stamp);
  (void)close(fd);
  return done;
}

// What may be at a final path: nothing, a regular file or a symbolic link. Anything else (a
// device, above all) is not to be swapped for a file.
enum class Occupant { None, File, Link, Other };

Occupant OccupantOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Occupant::None : Occupant::Other;
  if (S_ISREG(info.st_mode)) return Occupant::File;
  return S_ISLNK(info.st_mode) ? Occupant::Link : Occupant::Other;
}

// Gives from the name to only while nothing has that name, in one step: whatever appears there
// in the meantime is kept. The kernel's own no-replace rename where the file system has it, else
// a second link, which cannot be made over an existing name either, and the removal of the first.
bool MoveToFreeName(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  (void)unlink(from.c_str());
  return true;
}

// Renames from over to, as FileRename, but only over what replace and OccupantOf allow, and not
// while another user of the file routines holds the file there (as Windows refuses a file held
// without sharing).
bool ReplaceWith(const std::string& from, const std::string& to, TemporaryFile::Replace replace) {
  if (replace == TemporaryFile::Replace::Nothing) return MoveToFreeName(from, to);
  const Occupant occupant = OccupantOf(to);
  if (occupant == Occupant::Other ||
      (occupant == Occupant::Link && replace == TemporaryFile::Replace::File)) {
    errno = EEXIST;
    return false;
  }
  int held = -1;
  if (occupant == Occupant::File) {
    // Opened only once it is known to be a regular file: opening a device can do things.
    held = open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // A file this user may not read cannot be held by this user's routines either.
    if (held < 0 && errno != EACCES) return false;
    struct stat info {};
    if (held >= 0 && (fstat(held, &info) != 0 || !S_ISREG(info.st_mode) ||
                      flock(held, LOCK_EX | LOCK_NB) != 0)) {
      (void)close(held);
      return false;
    }
  }
  const bool moved = std::rename(from.c_str(), to.c_str()) == 0;
  const int error = errno;
  if (held >= 0) (void)close(held);
  errno = error;
  return moved;
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& final_path) : final_path_(final_path) {
  // Nothing is made for a final path that Commit would refuse.
  if (OccupantOf(final_path) == Occupant::Other) return;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string suffix;
    if (!RandomSuffix(suffix)) return;
    const std::string name = final_path + "." + suffix + ".tmp";
    if (name.size() >= PATH_MAX) return;
    // Blocked from before the file exists until it is listed: an interrupt in between would
    // leave it behind.
    const EventsBlocked blocked;
    const int fd =
        open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    InstallHandlers();
    const int slot = List(name);
    // Exactly 0600 whatever the umask, so that the file can be opened again by its name.
    if (slot < 0 || fchmod(fd, 0600) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      (void)close(fd);
      (void)unlink(name.c_str());
      if (slot >= 0) listed[slot] = 0;
      return;
    }
    path_ = name;
    handle_ = fd;
    slot_ = slot;
    live_ = true;
    return;
  }
}

TemporaryFile::~TemporaryFile() {
  Discard();
}

void TemporaryFile::Close() {
  if (handle_ > 0) (void)close(Descriptor(handle_));
  handle_ = 0;
}

bool TemporaryFile::Commit(Kind kind, Replace replace) {
  if (!live_) return false;
  const bool mode_set = SetMode(handle_, path_, KindMode(kind), stamp_);
  Close();
  if (!mode_set || !ReplaceWith(path_, final_path_, replace)) {
    const int error = errno;
    Discard();
    errno = error;
    return false;
  }
  live_ = false;
  Unlist(slot_);
  slot_ = -1;
  return true;
}

void TemporaryFile::Discard() {
  Close();
  if (!live_) return;
  (void)unlink(path_.c_str());
  live_ = false;
  Unlist(slot_);
  slot_ = -1;
}

}  // namespace platform
