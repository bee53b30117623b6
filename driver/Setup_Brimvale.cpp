// Setup_Brimvale: the pre-installer's one pass, with no error handling of its own.
#include "driver/Setup_Brimvale.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "decompress/compress.h"
#include "platform/messages.h"
#include "platform/platform.h"

namespace Setup_Brimvale {

std::string WorkFolder;
std::string SetupExePath;
std::vector<std::string> SetupArguments;

std::string GetTempDirectory() {
  // A buffer of 255 of the system's units (UTF-16 units on Windows), its zero included.
  constexpr std::uint32_t BufferLength = 255;
  std::string path;
  const std::uint32_t length = platform::GetTempPath(BufferLength, path);
  // The driver needs a folder path ending in the separator; without one it cannot go on.
  if (length == 0 || length >= BufferLength)
    throw platform::ETempPathError(
        "Kein temporäres Verzeichnis oder sein Pfad ist länger als 254 Zeichen");
  return path;
}

std::string AddBackslash(const std::string& Path) {
  if (Path.empty() || Path.back() == platform::PathSeparator) return Path;
  return Path + platform::PathSeparator;
}

bool SaveResourceToFile(const std::string& ResType, const std::string& ResName,
                        const std::string& FileName) {
  const platform::ResourceEntry entry = platform::FindResourceEntry(ResType, ResName);
  platform::SaveEntryToFile(entry, FileName);
  return true;
}

void CheckPathLengths() {
  // Checked before anything is written: a path past the system's limit would otherwise fail
  // only when its file is made, or be cut short by a call that does not say so.
  // Counted as the system counts them (UTF-16 units on Windows), not in UTF-8 bytes.
  std::string longest = AddBackslash(WorkFolder) + SetupProgramName + UnpackSuffix;
  for (const TPayloadRow& row : PayloadTable) {
    const std::string path = AddBackslash(WorkFolder) + row.FileName;
    if (platform::PathLength(path) > platform::PathLength(longest)) longest = path;
  }
  if (platform::PathLength(longest) > platform::MaxPathLength)
    throw platform::ETempPathError("Pfad \"" + longest + "\" ist länger als " +
                                   std::to_string(platform::MaxPathLength) + " Zeichen");
}

void UnpackSetupProgram() {
  // A container that cannot be expanded ends the run before the launch, so that nothing is
  // started in its place: not even a Setup.exe of an earlier run, which may belong to another
  // payload. The library's own text says why.
  try {
    (void)compress::DecompressFileCore();
  } catch (const std::exception& error) {
    throw EUnpackError("Datei \"" + compress::InFileName + "\" kann nicht entpackt werden (" +
                       error.what() + ")");
  }
}

void MakeWorkFolder() {
  if (platform::ForceDirectories(WorkFolder)) return;
  const std::string reason = platform::LastSystemErrorText();  // before any other call sets its own
  // A folder on the way that fails the safety check is reported as that, by the check itself.
  platform::CheckWorkFolder(WorkFolder);
  throw EFolderError(platform::messages::CannotBeDone("Ordner", WorkFolder, "erstellt", reason));
}

bool SameBytes(const std::string& FirstPath, const std::string& SecondPath) {
  // Read as others may read them: a running program is held by the loader.
  const platform::FileHandle first = platform::FileOpenReadShared(FirstPath);
  if (first <= 0) return false;
  const platform::FileHandle second = platform::FileOpenReadShared(SecondPath);
  if (second <= 0) {
    platform::FileClose(first);
    return false;
  }
  constexpr std::int32_t Step = 16384;
  static char first_bytes[Step];
  static char second_bytes[Step];
  bool same = true;
  for (;;) {
    const std::int32_t got = platform::FileRead(first, first_bytes, Step);
    // The second file is read to the same length, piece by piece, as a short read may give less.
    std::int32_t other = 0;
    while (got > 0 && other < got) {
      const std::int32_t n = platform::FileRead(second, second_bytes + other, got - other);
      if (n <= 0) break;
      other += n;
    }
    if (got < 0 || other != got || !std::equal(first_bytes, first_bytes + got, second_bytes)) {
      same = false;
      break;
    }
    if (got == 0) {
      // The end of the first: the second must end here too.
      same = platform::FileRead(second, second_bytes, 1) == 0;
      break;
    }
  }
  platform::FileClose(second);
  platform::FileClose(first);
  return same;
}

void PutSetupProgramInPlace() {
  if (platform::FileReplace(compress::OutFileName, SetupExePath)) return;
  const std::string reason = platform::LastSystemErrorText();  // before the reads set their own
  // A Setup.exe that cannot be replaced (running, held, read-only, immutable) may be an older
  // payload's: started as it is, a newer pre-installer would run an older setup. It is started
  // only when it is the very program this run unpacked (the same pre-installer run twice, its
  // setup still running).
  const bool same = SameBytes(SetupExePath, compress::OutFileName);
  platform::FileDelete(compress::OutFileName);
  if (!same)
    throw EReplaceError(platform::messages::CannotBeDone("Datei", SetupExePath, "ersetzt", reason));
}

void LaunchSetupProgram() {
  const std::intptr_t result =
      platform::ShellOpen(LaunchVerb, SetupExePath, SetupArguments, WorkFolder, ShowMode);
  if (result <= 32)
    throw ELaunchError(platform::messages::CannotBeDone("Datei", SetupExePath, "gestartet",
                                                        platform::ShellOpenErrorText()));
}

void MainBlock() {
  platform::ApplicationInitialize();
  platform::ApplicationSetTitle(ApplicationTitle);
  const std::string temp = GetTempDirectory();
  WorkFolder = temp + WorkFolderPrefix + ApplicationTitle;
  CheckPathLengths();
  MakeWorkFolder();
  // On a temporary directory shared by all users, nothing is written into or started from a
  // folder another user could have planted or can write into.
  platform::CheckWorkFolder(WorkFolder);
  for (const TPayloadRow& row : PayloadTable)
    (void)SaveResourceToFile(ResourceKind, row.ResourceName,
                             AddBackslash(WorkFolder) + row.FileName);
  compress::InFileName = AddBackslash(WorkFolder) + SetupContainerName;
  SetupExePath = AddBackslash(WorkFolder) + SetupProgramName;
  // The program is unpacked under a name of its own and only a complete one takes the place of
  // Setup.exe, in one step: a second pre-installer started at the same time, or one that runs
  // while the first one's setup program is still being read, never starts a half-written file.
  compress::OutFileName = SetupExePath + UnpackSuffix;
  UnpackSetupProgram();
  PutSetupProgramInPlace();
  LaunchSetupProgram();
  platform::ApplicationRun();
}

}  // namespace Setup_Brimvale
