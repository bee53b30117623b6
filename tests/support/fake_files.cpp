// In-memory file operations with a call log, with the Windows semantics of the real backends:
// files are held without sharing, creating empties, reads and writes report the count moved.
#include "tests/support/fake_files.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/platform.h"

namespace fakefiles {

// Keeps file contents in one map and open handles in another, so a test can seed files, run code
// that does file I/O, then inspect the contents and the log. A call on a handle finds its path
// there first, then the contents. The state is global, so Reset belongs between independent tests.
std::map<std::string, std::string> files;
std::vector<std::string> log;
int failingRead = -1;
long writeCapacity = -1;

namespace {

struct Open {
  std::string path;
  std::size_t position = 0;
};
std::map<platform::FileHandle, Open> open;
platform::FileHandle nextHandle = 1;
int reads = 0;

bool Held(const std::string& path) {
  return std::any_of(open.begin(), open.end(),
                     [&](const auto& o) { return o.second.path == path; });
}

platform::FileHandle Hold(const std::string& path) {
  // Handles count up from 1 and are not reused before Reset, so none equals the -1 of a refused
  // open.
  open[nextHandle] = Open{path, 0};
  return nextHandle++;
}

}  // namespace

int OpenCount() {
  return static_cast<int>(open.size());
}

void Reset() {
  files.clear();
  log.clear();
  open.clear();
  failingRead = -1;
  writeCapacity = -1;
  nextHandle = 1;
  reads = 0;
}

}  // namespace fakefiles

namespace platform {

using namespace fakefiles;

FileHandle FileOpenRead(const std::string& path) {
  log.push_back("open-read " + path);
  if (!files.count(path) || Held(path)) return -1;
  return Hold(path);
}

FileHandle FileCreate(const std::string& path) {
  log.push_back("create " + path);
  if (Held(path)) return -1;
  // Emptied only after the Held check, so a refused create leaves the contents alone. The index
  // also adds a missing path.
  files[path].clear();
  return Hold(path);
}

std::int32_t FileRead(FileHandle handle, void* buffer, std::int32_t count) {
  Open& o = fakefiles::open.at(handle);
  const std::string& data = files[o.path];
  std::int32_t got = static_cast<std::int32_t>(
      std::min<std::size_t>(static_cast<std::size_t>(count), data.size() - o.position));
  // Counts every read, even with no fault set. The failing read is logged as ->-1 and leaves
  // buffer and position unchanged, so the next read continues from the same place.
  if (++reads == failingRead) got = -1;
  if (got > 0) {
    std::memcpy(buffer, data.data() + o.position, static_cast<std::size_t>(got));
    o.position += static_cast<std::size_t>(got);
  }
  log.push_back("read " + o.path + " " + std::to_string(count) + "->" + std::to_string(got));
  return got;
}

std::int32_t FileWrite(FileHandle handle, const void* buffer, std::int32_t count) {
  Open& o = fakefiles::open.at(handle);
  std::int32_t done = count;
  // One budget shared by all files: with 10 left, two writes of 8 answer 8 and then 2, later ones
  // 0.
  if (writeCapacity >= 0) {
    done = static_cast<std::int32_t>(std::min<long>(count, writeCapacity));
    writeCapacity -= done;
  }
  files[o.path].append(static_cast<const char*>(buffer), static_cast<std::size_t>(done));
  log.push_back("write " + o.path + " " + std::to_string(count) + "->" + std::to_string(done));
  return done;
}

void FileFlush(FileHandle handle) {
  log.push_back("flush " + fakefiles::open.at(handle).path);
}

void FileClose(FileHandle handle) {
  // Logged first, because the path is gone once the entry is erased.
  log.push_back("close " + fakefiles::open.at(handle).path);
  fakefiles::open.erase(handle);
}

void FileDelete(const std::string& path) {
  log.push_back("delete " + path);
  files.erase(path);
}

}  // namespace platform
