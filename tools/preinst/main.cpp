// preinst: the publisher's one tool: makes a pre-installer from a program stub and the eight
// payload files, and lists, extracts and verifies what a pre-installer carries.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tool_files.h"
#include "tools/preinst/files.h"
#include "tools/preinst/publish.h"

namespace {

using preinst::Bytes;
using preinst::InputError;
using preinst::UsageError;

// The width of the usage text's lines, to which the folder's file names are filled.
constexpr std::size_t kUsageWidth = 91;

// The usage text: the entries' names and files as the payload table (driver/payload_table.h)
// has them.
std::string UsageText() {
  const std::string first = preinst::ResourceName(0);
  const std::string last = preinst::ResourceName(preinst::RowCount - 1);
  const std::string setup_container = preinst::FileName(Setup_Brimvale::SetupContainerRow);
  const std::string indent(18, ' ');
  // "--from" takes the files under their names in the work folder: one paragraph, filled.
  std::vector<std::string> words = {"takes", "them",  "from",        "DIR",
                                    "under", "their", "work-folder", "names:"};
  for (std::size_t row = 0; row < preinst::RowCount; ++row) {
    words.push_back(preinst::FileName(row));
    if (row == Setup_Brimvale::SetupContainerRow)
      for (const char* word : {"(a", "container", "of", "the", "setup", "program)"})
        words.emplace_back(word);
    words.back() += row + 1 == preinst::RowCount ? "." : ",";
  }
  std::string from_folder, line = indent;
  for (const std::string& word : words) {
    if (line.size() > indent.size() && line.size() + 1 + word.size() > kUsageWidth) {
      from_folder += line + "\n";
      line = indent;
    }
    line += (line.size() > indent.size() ? " " : "") + word;
  }
  from_folder += line + "\n";
  return "Usage: preinst COMMAND [ARGS]\n"
         "Make a pre-installer from a program stub and its eight payload files, and look into "
         "one.\n"
         "\n"
         "Commands:\n"
         "  make [OPTIONS] STUB OUT " +
         first + "=FILE ... " + last +
         "=FILE\n"
         "  make [OPTIONS] STUB OUT --from DIR\n"
         "                  write OUT: the stub with the eight files as its payload. A Windows "
         "stub\n"
         "                  (Setup_Brimvale_stub.exe) gets them as resources FILE/" +
         first + ".." + last +
         " with a\n"
         "                  checksum table, a POSIX stub (Setup_Brimvale_stub) appended to it. "
         "--from\n" +
         from_folder +
         "  list FILE       each entry's name, file name, size and checksum state\n"
         "  extract [-f] FILE DIR\n"
         "                  write the eight files into DIR without running anything; -f "
         "overwrites\n"
         "  verify FILE     check every checksum, " +
         setup_container +
         ", and a Windows program's signature block\n"
         "\n"
         "Options of make:\n"
         "  --replace                  STUB may be a finished pre-installer: its payload is "
         "swapped\n"
         "  --icon FILE.ico            Windows: the program's icon\n"
         "  --file-version N.N.N.N     Windows: the file version (numbers and string)\n"
         "  --product-version N.N.N.N  Windows: the product version (numbers and string)\n"
         "  --version-string KEY=TEXT  Windows: a string of the version resource (CompanyName,\n"
         "                             FileDescription, ProductName, LegalCopyright, ...)\n"
         "\n"
         "make checks every input before it writes anything, and writes OUT under a temporary "
         "name\n"
         "in its folder, renamed into place only when complete. Sign a Windows pre-installer "
         "after\n"
         "make, never before.\n"
         "\n"
         "Exit status: 0 on success, 1 on a bad input or a problem found, 2 on a usage error.\n";
}

// Texts to standard output and error, shown as written on a console as on a pipe (names of
// any script included).
void Print(const std::string& text) {
  (void)platform::WriteText(platform::StandardStream::Output, text);
}

int Usage(const std::string& message) {
  (void)platform::WriteText(
      platform::StandardStream::Error,
      "preinst: " + message + "\nTry 'preinst --help' for more information.\n");
  return 2;
}

int Failure(const std::string& message) {
  (void)platform::WriteText(platform::StandardStream::Error, "preinst: " + message + "\n");
  return 1;
}

bool WriteAll(platform::FileHandle handle, const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t chunk = 1 << 20;
  for (std::size_t done = 0; done < size;) {
    const auto count = static_cast<std::int32_t>(std::min(chunk, size - done));
    if (platform::FileWrite(handle, data + done, count) != count) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// Writes the file whole under a temporary name and puts it in place; false on any failure, with
// nothing left behind.
bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size,
               platform::TemporaryFile::Kind kind) {
  platform::TemporaryFile out(path);
  if (!out.Live() || !WriteAll(out.Handle(), data, size)) return false;
  platform::FileFlush(out.Handle());
  return out.Commit(kind);
}

int Make(const std::vector<std::string>& args) {
  preinst::MakeOptions options;
  std::vector<std::string> positional;
  std::string from, icon_path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 == args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--replace") {
      options.replace = true;
    } else if (a == "--from") {
      if (!from.empty()) throw UsageError("--from given twice");
      from = value();
      if (from.empty()) throw UsageError("--from needs a folder");
    } else if (a == "--icon") {
      icon_path = value();
      options.icon = preinst::ReadFile(icon_path, "the icon");
    } else if (a == "--file-version" || a == "--product-version") {
      const std::string text = value();
      const auto numbers = preinst::ParseVersionNumbers(text);
      if (!numbers)
        throw UsageError(a + " " + text + ": not up to four numbers 0 to 65535 with dots");
      (a == "--file-version" ? options.version.file_version : options.version.product_version) =
          numbers;
    } else if (a == "--version-string") {
      const std::string text = value();
      const std::size_t eq = text.find('=');
      if (eq == 0 || eq == std::string::npos)
        throw UsageError("--version-string " + text + ": not KEY=TEXT");
      options.version.strings.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) throw UsageError("make needs STUB and OUT");
  const std::string stub_path = positional[0], out_path = positional[1];
  const std::vector<std::string> rows(positional.begin() + 2, positional.end());
  if (!from.empty() && !rows.empty()) throw UsageError("give either --from or NAME=FILE, not both");
  if (from.empty() && rows.empty())
    throw UsageError("make needs " + preinst::ResourceName(0) + "=FILE ... " +
                     preinst::ResourceName(preinst::RowCount - 1) + "=FILE or --from DIR");
  const auto paths =
      from.empty() ? preinst::PathsFromArguments(rows) : preinst::PathsFromFolder(from);

  // OUT is put in place only at the end, so an OUT that is an input would lose it.
  if (platform::SameFile(out_path, stub_path)) throw UsageError("OUT is the stub " + stub_path);
  for (const std::string& path : paths)
    if (platform::SameFile(out_path, path)) throw UsageError("OUT is the payload file " + path);

  preinst::CheckIdentity(options, icon_path);
  const Bytes stub = preinst::ReadFile(stub_path, "the stub");
  auto payload = preinst::ReadPayload(paths);
  Bytes program;
  try {
    program = preinst::MakePreinstaller(stub, std::move(payload), options);
  } catch (const InputError& error) {
    throw InputError("the stub " + stub_path + " " + error.what());
  }
  if (!WriteFile(out_path, program.data(), program.size(), platform::TemporaryFile::Kind::Program))
    return Failure("cannot write " + out_path);
  return 0;
}

preinst::Inspection Open(const std::string& path, Bytes& file) {
  file = preinst::ReadFile(path, "the pre-installer");
  try {
    return preinst::Inspect(file);
  } catch (const InputError& error) {
    throw InputError(path + " " + error.what());
  }
}

const char* StateText(const preinst::ListedEntry& e) {
  switch (e.state) {
    case preinst::ListedEntry::State::Ok:
      return "ok";
    case preinst::ListedEntry::State::Damaged:
      return "DAMAGED";
    case preinst::ListedEntry::State::Unchecked:
      return "unchecked";
    case preinst::ListedEntry::State::Unused:
      return "unused";  // stored, but the program never reads it
  }
  return "?";
}

// One line of the list: the name and the file name filled to 6 and 13 characters on the right,
// the size to 12 on the left.
std::string EntryLine(const std::string& resource, const std::string& file_name,
                      const std::string& size, const char* state) {
  auto left = [](std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
  };
  const std::string right = size.size() < 12 ? std::string(12 - size.size(), ' ') + size : size;
  return left(resource, 6) + " " + left(file_name, 13) + " " + right + " " + state + "\n";
}

void PrintEntries(const preinst::Inspection& inspection) {
  Print(inspection.kind == preinst::ProgramKind::Windows ? "Windows program: FILE resources\n"
                                                         : "POSIX program: appended payload\n");
  for (const preinst::ListedEntry& e : inspection.entries)
    Print(EntryLine(e.resource, e.file_name, std::to_string(e.size), StateText(e)));
  for (const std::size_t row : inspection.missing)
    Print(EntryLine(preinst::ResourceName(row), preinst::FileName(row), "-", "missing"));
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("list needs one FILE");
  Bytes file;
  PrintEntries(Open(args[0], file));
  return 0;
}

int Verify(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("verify needs one FILE");
  Bytes file;
  const preinst::Inspection inspection = Open(args[0], file);
  PrintEntries(inspection);
  if (inspection.kind == preinst::ProgramKind::Windows) {
    if (inspection.signature)
      Print("signature: present, " + std::to_string(inspection.signature_size) +
            " bytes at offset " + std::to_string(inspection.signature_offset) +
            " (checked by a signing tool, not here)\n");
    else
      Print("signature: none\n");
  }
  const std::vector<std::string> problems = preinst::Problems(inspection);
  for (const std::string& p : problems)
    Print("problem: " + p + "\n");
  if (!problems.empty())
    return Failure(args[0] + ": " + std::to_string(problems.size()) + " problem(s)");
  Print("ok\n");
  return 0;
}

int Extract(const std::vector<std::string>& args) {
  bool force = false;
  std::vector<std::string> positional;
  for (const std::string& a : args) {
    if (a == "-f" || a == "--force")
      force = true;
    else if (a.size() > 1 && a[0] == '-')
      throw UsageError("unknown option " + a);
    else
      positional.push_back(a);
  }
  if (positional.size() != 2 || positional[1].empty())
    throw UsageError("extract needs FILE and DIR");
  Bytes file;
  const preinst::Inspection inspection = Open(positional[0], file);
  // Everything is checked before the first file is written: all eight or none.
  for (const std::string& p : preinst::Problems(inspection, true))
    throw InputError(positional[0] + ": " + p + "; nothing extracted");
  std::string dir = positional[1];
  if (dir.back() != platform::PathSeparator) dir += platform::PathSeparator;
  std::vector<std::pair<std::string, const preinst::ListedEntry*>> targets;
  for (const preinst::ListedEntry& e : inspection.entries)
    if (e.row) targets.emplace_back(dir + e.file_name, &e);  // the bytes the program reads
  for (const auto& [path, e] : targets)
    if (!force && platform::FileExists(path))
      throw InputError(path + " exists; give -f to overwrite; nothing extracted");
  // Any folder the user names, relative or not, made as `mkdir -p` makes it: the work folder's
  // rules are the pre-installer's, not a publisher's.
  if (!platform::MakeFolderPath(positional[1]))
    return Failure("cannot make the folder " + positional[1] + ": " + platform::LastErrorText());
  for (const auto& [path, e] : targets)
    if (!WriteFile(path, file.data() + e->offset, static_cast<std::size_t>(e->size),
                   platform::TemporaryFile::Kind::Data))
      return Failure("cannot write " + path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: no file of ours may become standard input, output or error.
  platform::PrepareProcess();
  // UTF-8, on Windows from the wide command line: a name outside the ANSI code page arrives whole.
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  if (args.empty()) return Usage("no command");
  if (args[0] == "-h" || args[0] == "--help") {
    Print(UsageText());
    return 0;
  }
  if (args[0] == "-V" || args[0] == "--version") {
    Print(std::string("preinst ") + PREINST_VERSION + "\n");
    return 0;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    if (args[0] == "make") return Make(rest);
    if (args[0] == "list") return List(rest);
    if (args[0] == "extract") return Extract(rest);
    if (args[0] == "verify") return Verify(rest);
    return Usage("unknown command " + args[0]);
  } catch (const UsageError& error) {
    return Usage(error.what());
  } catch (const std::exception& error) {  // InputError, or no memory for the file, say
    return Failure(error.what());
  }
}
