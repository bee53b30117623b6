// files: preinst's reads and writes, through the platform.
#include "tools/preinst/files.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/tool_files.h"

namespace preinst {
std::array<std::string, RowCount> PathsFromFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (!platform::ListFolder(folder, names))
    throw InputError("cannot read the folder " + folder + ": " + platform::LastErrorText());
  std::array<std::string, RowCount> paths = NamesInFolder(folder, names);
  const bool separated =
      !folder.empty() && (folder.back() == '/' || folder.back() == platform::PathSeparator);
  for (std::string& path : paths)
    path = folder + (separated ? "" : std::string(1, platform::PathSeparator)) + path;
  return paths;
}

platform::FileHandle OpenInput(const std::string& path, const std::string& what_for) {
  // The tools' one shared read: several builds may read one stub at once, and anything but a
  // regular file is refused before it is opened.
  platform::InputRefused refused = platform::InputRefused::None;
  platform::FileCloser file(platform::FileOpenInput(path, refused));
  if (file.Get() <= 0) {
    // A folder or a device: what it is tells more than the system's "Permission denied";
    // missing, closed to us or held by a writer: the system's reason.
    if (refused != platform::InputRefused::None && refused != platform::InputRefused::Held)
      throw InputError(what_for + " " + path + " is no regular file");
    throw InputError("cannot read " + what_for + " " + path + ": " + platform::LastErrorText());
  }
  if (platform::FileSize(file.Get()) < 0)
    throw InputError(what_for + " " + path + " is no regular file");
  return file.Release();
}

std::string TemporaryRefusal(const std::string& path) {
  const std::string reason = platform::LastErrorText();
  // Nothing is made for what a file may never replace; the system was not asked then.
  switch (platform::PathKindOf(path)) {
    case platform::PathKind::Folder:
      return "it is a folder";
    case platform::PathKind::Other:
      if (platform::FileExists(path)) return "it is no regular file";
      break;
    default:
      break;
  }
  return reason;
}

Bytes ReadFile(const std::string& path, const std::string& what_for) {
  const platform::FileCloser file(OpenInput(path, what_for));
  const std::int64_t size = platform::FileSize(file.Get());
  // The size it has now, then on to its end: one that grows meanwhile is read whole, one that
  // shrinks as far as it goes.
  Bytes bytes(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  const auto read = [&](std::uint8_t* into, std::size_t room) {
    const auto ask = static_cast<std::int32_t>(std::min<std::size_t>(room, 1U << 20));
    const std::int32_t got = platform::FileRead(file.Get(), into, ask);
    if (got < 0) {
      const std::string reason = platform::LastErrorText();
      throw InputError("cannot read " + what_for + " " + path + ": " + reason);
    }
    return static_cast<std::size_t>(got);
  };
  while (filled < bytes.size()) {
    const std::size_t got = read(bytes.data() + filled, bytes.size() - filled);
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  if (filled == static_cast<std::size_t>(size)) {
    std::uint8_t more[65536];
    for (std::size_t got; (got = read(more, sizeof more)) != 0;)
      bytes.insert(bytes.end(), more, more + got);
  }
  return bytes;
}

std::array<Bytes, RowCount> ReadPayload(const std::array<std::string, RowCount>& paths) {
  std::array<Bytes, RowCount> payload;
  for (std::size_t row = 0; row < RowCount; ++row)
    payload[row] = ReadFile(paths[row], ResourceName(row) + " (" + FileName(row) + ")");
  return payload;
}

bool WriteAll(platform::FileHandle handle, const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t chunk = std::size_t{1} << 20;
  for (std::size_t done = 0; done < size;) {
    const auto count = static_cast<std::int32_t>(std::min(chunk, size - done));
    if (platform::FileWrite(handle, data + done, count) != count) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace preinst
