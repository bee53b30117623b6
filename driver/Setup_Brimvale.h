// Setup_Brimvale: the pre-installer's main unit: work folder, payload table, unpacking, launch.
#pragma once

#include <array>
#include <string>

#include "platform/platform.h"

namespace Setup_Brimvale {

// The name of the application and the second half of the work folder's name.
inline constexpr const char* ApplicationTitle = "Setup_Brimvale";
inline constexpr const char* WorkFolderPrefix = "Inst-";
inline constexpr const char* ResourceKind = "FILE";
inline constexpr const char* SetupContainerName = "Setup.ex_";
inline constexpr const char* SetupProgramName = "Setup.exe";
// Setup.exe is unpacked as Setup.exe.new and then put in its place whole.
inline constexpr const char* UnpackSuffix = ".new";
inline constexpr const char* LaunchVerb = "open";
inline constexpr int ShowMode = 5;  // SW_SHOW

// One row of the payload table: the entry's resource name and its file name in the work folder.
struct TPayloadRow {
  const char* ResourceName;
  const char* FileName;
};

// Written in this order; only Setup.ex_ is decompressed, after all eight are written.
inline constexpr std::array<TPayloadRow, 8> PayloadTable = {{
    {"Test1", "brimvale.ex_"},  // the product's program (container)
    {"Test2", "brimvale.ch_"},  // the product's help (container)
    {"Test3", "Liesmich.txt"},  // German read-me
    {"Test4", "Vertrag.txt"},   // German licence agreement
    {"Test5", "eztw32.DL_"},    // a program library (container)
    {"Test6", "gdiplus.dl_"},   // a program library (container)
    {"Test7", "Setup.ex_"},     // the setup program (container)
    {"Test8", "Setup.lst"},     // the setup program's settings
}};

// Setup.ex_ cannot be expanded into Setup.exe (not a container, unreadable, a write failure):
// "Datei "<Setup.ex_'s path>" kann nicht entpackt werden (<the library's text>)".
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

// The temporary directory, then "Inst-", then "Setup_Brimvale"; no trailing separator.
extern std::string WorkFolder;
// WorkFolder, a separator, "Setup.exe".
extern std::string SetupExePath;

// The user's temporary directory, ending in the path separator, from a buffer of 255 characters
// with its terminating zero. A system that gives none, or one that does not fit, raises
// platform::ETempPathError.
std::string GetTempDirectory();

// Path with the path separator appended, unless it is empty or its last byte is one already.
std::string AddBackslash(const std::string& Path);

// Writes the program's own entry of kind ResType and name ResName to FileName. Answers true;
// every failure is raised (EResNotFound, EFCreateError, EWriteError).
bool SaveResourceToFile(const std::string& ResType, const std::string& ResName,
                        const std::string& FileName);

// Raises platform::ETempPathError, naming the longest, when a path the run forms in WorkFolder
// (an entry, Setup.exe, Setup.exe.new) is longer than platform::MaxPathLength.
void CheckPathLengths();

// Expands compress::InFileName into compress::OutFileName; raises EUnpackError when it cannot.
void UnpackSetupProgram();

// Asks the shell to open SetupExePath in WorkFolder; raises ELaunchError when it answers 32 or
// less.
void LaunchSetupProgram();

// The program's run from start to end; errors are left to the caller's report.
void MainBlock();

}  // namespace Setup_Brimvale
