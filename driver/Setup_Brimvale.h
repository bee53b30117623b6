// Setup_Brimvale: the pre-installer's main unit: work folder, payload table, unpacking, launch.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "payload/payload_table.h"
#include "platform/platform.h"

namespace Setup_Brimvale {

// The name of the application and the second half of the work folder's name.
inline constexpr const char* ApplicationTitle = "Setup_Brimvale";
inline constexpr const char* WorkFolderPrefix = "Inst-";
// The setup program's container, from the payload table (payload/payload_table.h).
inline constexpr const char* SetupContainerName = PayloadTable[SetupContainerRow].FileName;
inline constexpr const char* SetupProgramName = "Setup.exe";
// Setup.exe is unpacked as Setup.exe.new and then put in its place whole.
inline constexpr const char* UnpackSuffix = ".new";
inline constexpr const char* LaunchVerb = "open";
inline constexpr int ShowMode = 5;  // SW_SHOW

// The setup program's container cannot be expanded into Setup.exe (not a container, unreadable,
// a write failure): "Datei "<its path>" kann nicht entpackt werden (<the library's text>)".
class EUnpackError : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const noexcept override { return "EUnpackError"; }
};
// The shell cannot start Setup.exe: "Datei "<path>" kann nicht gestartet werden. <the system's
// text for the error>".
class ELaunchError : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const noexcept override { return "ELaunchError"; }
};

// The work folder cannot be made: "Ordner "<path>" kann nicht erstellt werden. <the system's
// text for the error>".
class EFolderError : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const noexcept override { return "EFolderError"; }
};
// Setup.exe of an earlier run cannot be replaced by the one this run unpacked, and is another
// program: "Datei "<path>" kann nicht ersetzt werden. <the system's text for the error>".
class EReplaceError : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const noexcept override { return "EReplaceError"; }
};

// The temporary directory, then "Inst-", then "Setup_Brimvale"; no trailing separator.
extern std::string WorkFolder;
// WorkFolder, a separator, "Setup.exe".
extern std::string SetupExePath;
// The pre-installer's own arguments, handed on to Setup.exe as they are.
extern std::vector<std::string> SetupArguments;

// The user's temporary directory, ending in the path separator, from a buffer of 255 of the
// system's units (UTF-16 units on Windows) with its terminating zero. A system that gives none, or
// one that does not fit, raises platform::ETempPathError.
std::string GetTempDirectory();

// Path with the path separator appended, unless it is empty or its last byte is one already.
std::string AddBackslash(const std::string& Path);

// Writes the program's own entry of kind ResType and name ResName to FileName. Answers true;
// every failure is raised (EResNotFound, EFCreateError, EWriteError).
bool SaveResourceToFile(const std::string& ResType, const std::string& ResName,
                        const std::string& FileName);

// Raises platform::ETempPathError, naming the longest, when a path the run forms in WorkFolder
// (an entry, Setup.exe, Setup.exe.new) is longer than platform::MaxPathLength, counted in the
// system's units (platform::PathLength: UTF-16 units on Windows).
void CheckPathLengths();

// Makes WorkFolder with every missing parent; raises EFolderError naming it and the system's
// reason when it cannot (or EUnsafeFolder when a folder on the way fails the safety check).
void MakeWorkFolder();

// Whether the two files hold the same bytes, both read as others may read them; false when
// either cannot be read.
bool SameBytes(const std::string& FirstPath, const std::string& SecondPath);

// Puts compress::OutFileName in the place of SetupExePath. Where that cannot be done, the
// Setup.exe there is kept only when it holds the same bytes (Setup.exe.new is removed either
// way); any other raises EReplaceError, so that nothing but this run's program is started.
void PutSetupProgramInPlace();

// Expands compress::InFileName into compress::OutFileName; raises EUnpackError when it cannot.
void UnpackSetupProgram();

// Asks the shell to open SetupExePath in WorkFolder with SetupArguments; raises ELaunchError when
// it answers 32 or less.
void LaunchSetupProgram();

// The program's run from start to end; errors are left to the caller's report.
void MainBlock();

}  // namespace Setup_Brimvale
