// Setup_Brimvale: the pre-installer's one pass, with no error handling of its own.
#include "driver/Setup_Brimvale.h"

#include <cstdint>
#include <exception>

#include "decompress/compress.h"
#include "platform/platform.h"

namespace Setup_Brimvale {

std::string WorkFolder;
std::string SetupExePath;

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

void LaunchSetupProgram() {
  const std::intptr_t result =
      platform::ShellOpen(LaunchVerb, SetupExePath, "", WorkFolder, ShowMode);
  if (result <= 32)
    throw ELaunchError("Datei \"" + SetupExePath + "\" kann nicht gestartet werden. " +
                       platform::ShellOpenErrorText());
}

void MainBlock() {
  platform::ApplicationInitialize();
  platform::ApplicationSetTitle(ApplicationTitle);
  const std::string temp = GetTempDirectory();
  WorkFolder = temp + WorkFolderPrefix + ApplicationTitle;
  CheckPathLengths();
  (void)platform::ForceDirectories(WorkFolder);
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
  // A Setup.exe held open or running stays as it is, and is the one started.
  if (!platform::FileReplace(compress::OutFileName, SetupExePath))
    platform::FileDelete(compress::OutFileName);
  LaunchSetupProgram();
  platform::ApplicationRun();
}

}  // namespace Setup_Brimvale
