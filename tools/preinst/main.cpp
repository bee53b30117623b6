// preinst: the publisher's one tool: makes a pre-installer from a program stub and the eight
// payload files, and lists, extracts and verifies what a pre-installer carries.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tool_files.h"
#include "tools/preinst/files.h"
#include "tools/preinst/make_file.h"
#include "tools/preinst/publish.h"

namespace {

using preinst::Bytes;
using preinst::InputError;
using preinst::UsageError;

// The width of the usage texts' lines, to which their paragraphs are filled.
constexpr std::size_t kUsageWidth = 91;

// The text's words (split at spaces) in lines of at most kUsageWidth characters, each line
// starting with indent spaces; the first line starts after first_taken characters already there
// (then without the indent).
std::string Fill(const std::string& text, std::size_t indent, std::size_t first_taken = 0) {
  std::string filled, line(first_taken == 0 ? indent : 0, ' ');
  std::size_t taken = first_taken == 0 ? indent : first_taken;
  bool empty = true;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t space = text.find(' ', at);
    if (space == std::string::npos) space = text.size();
    const std::string word = text.substr(at, space - at);
    at = space + 1;
    if (word.empty()) continue;
    if (!empty && taken + 1 + word.size() > kUsageWidth) {
      filled += line + "\n";
      line.assign(indent, ' ');
      taken = indent;
      empty = true;
    }
    line += (empty ? "" : " ") + word;
    taken += (empty ? 0 : 1) + word.size();
    empty = false;
  }
  return filled + line + "\n";
}

// What the usage texts tell of one command: its forms, what it does (a paragraph without its
// first capital) and its options, one line each as "  -x, --long ARG   what".
struct CommandHelp {
  std::string name;
  std::vector<std::string> forms;
  std::string summary;
  std::vector<std::string> options;
  std::string notes;  // after the options, in the command's own help
};

// Where the option lines' second column starts.
constexpr std::size_t kOptionColumn = 29;

std::string OptionLine(const std::string& option, const std::string& what) {
  const std::size_t taken = 2 + option.size();
  return "  " + option + std::string(taken < kOptionColumn ? kOptionColumn - taken : 1, ' ') +
         what + "\n";
}

// The commands, their entries' names and files as the payload table (payload/payload_table.h)
// has them.
std::vector<CommandHelp> Commands() {
  const std::string first = preinst::ResourceName(0);
  const std::string last = preinst::ResourceName(preinst::RowCount - 1);
  std::string from_names;
  for (std::size_t row = 0; row < preinst::RowCount; ++row) {
    from_names += preinst::FileName(row);
    if (row == Setup_Brimvale::SetupContainerRow)
      from_names += " (a container of the setup program)";
    from_names += row + 1 == preinst::RowCount ? "." : ", ";
  }
  return {
      {"make",
       {"make [OPTIONS] STUB OUT " + first + "=FILE ... " + last + "=FILE",
        "make [OPTIONS] STUB OUT --from DIR"},
       "write OUT: the stub with the eight files as its payload. A Windows stub "
       "(Setup_Brimvale_stub.exe) gets them as resources FILE/" +
           first + ".." + last +
           " with a checksum table, a POSIX stub (Setup_Brimvale_stub) appended to it. --from "
           "takes them from DIR under their work-folder names: " +
           from_names,
       {OptionLine("-f, --force", "replace an existing OUT (without it, OUT must not exist)"),
        OptionLine("--replace", "STUB may be a finished pre-installer: its payload is swapped"),
        OptionLine("--icon FILE.ico", "Windows: the program's icon"),
        OptionLine("--file-version N.N.N.N", "Windows: the file version (numbers and string)"),
        OptionLine("--product-version N.N.N.N",
                   "Windows: the product version (numbers and string)"),
        OptionLine("--version-string KEY=TEXT",
                   "Windows: a string of the version resource (CompanyName,") +
            std::string(kOptionColumn, ' ') +
            "FileDescription, ProductName, LegalCopyright, ...)\n"},
       "make checks every input before it writes anything (each container entry as hzl test "
       "does; the setup program of the stub's kind), and writes OUT under a temporary name "
       "in its folder, renamed into place only when complete. Sign a Windows pre-installer after "
       "make, never before."},
      {"list", {"list FILE"}, "each entry's name, file name, size and checksum state", {}, ""},
      {"extract",
       {"extract [-f] FILE DIR"},
       "write the eight files into DIR without running anything; -f overwrites. DIR may be "
       "relative and is made with every missing folder on the way, as mkdir -p makes it",
       {OptionLine("-f, --force", "replace files of the same names in DIR")},
       "extract checks every entry before it writes the first file: all eight or none."},
      {"verify",
       {"verify FILE"},
       "check every checksum, every container entry (as hzl test does), and a Windows program's "
       "signature block",
       {},
       ""},
      {"help",
       {"help [COMMAND]"},
       "the usage of preinst, or of COMMAND (also preinst COMMAND --help)",
       {},
       ""},
  };
}

const char* const kExitStatus =
    "Exit status: 0 on success, 1 on a bad input or a problem found, 2 on a usage error.\n";

// preinst --help: every command, then make's options.
std::string UsageText() {
  std::string text =
      "Usage: preinst COMMAND [ARGS]\n"
      "Make a pre-installer from a program stub and its eight payload files, and look into "
      "one.\n"
      "\n"
      "Commands:\n";
  constexpr std::size_t indent = 18;
  std::string make_options, make_notes;
  for (const CommandHelp& command : Commands()) {
    for (std::size_t i = 0; i + 1 < command.forms.size(); ++i)
      text += "  " + command.forms[i] + "\n";
    const std::string form = "  " + command.forms.back();
    if (form.size() + 2 <= indent)
      text += form + std::string(indent - form.size(), ' ') + Fill(command.summary, indent, indent);
    else
      text += form + "\n" + Fill(command.summary, indent);
    if (command.name == "make") {
      for (const std::string& line : command.options)
        make_options += line;
      make_notes = command.notes;
    }
  }
  return text + "\nOptions of make:\n" + make_options + "\n" + Fill(make_notes, 0) +
         "\nEvery command takes -h or --help for its own usage; preinst -V, --version tells the "
         "version.\n\n" +
         kExitStatus;
}

// preinst COMMAND --help, or "" for a command there is none of.
std::string CommandUsageText(const std::string& name) {
  for (const CommandHelp& command : Commands()) {
    if (command.name != name) continue;
    std::string text;
    for (std::size_t i = 0; i < command.forms.size(); ++i)
      text += (i == 0 ? "Usage: preinst " : "   or: preinst ") + command.forms[i] + "\n";
    std::string summary = command.summary;
    summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
    if (summary.back() != '.') summary += '.';
    text += Fill(summary, 0) + "\nOptions:\n";
    for (const std::string& line : command.options)
      text += line;
    text += OptionLine("-h, --help", "show this help and exit") + "\n";
    if (!command.notes.empty()) text += Fill(command.notes, 0) + "\n";
    return text + kExitStatus;
  }
  return "";
}

// Whether the arguments ask for the command's help: -h or --help where an option may stand (not
// as the value of an option that takes one).
bool AsksForHelp(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") return true;
    if (a == "--from" || a == "--icon" || a == "--file-version" || a == "--product-version" ||
        a == "--version-string")
      ++i;
  }
  return false;
}

// Texts to standard output and error, shown as written on a console as on a pipe (names of
// any script included).
void Print(const std::string& text) {
  (void)platform::WriteText(platform::StandardStream::Output, text);
}

// A usage error, with where to read the usage: the command's, or the general one.
int Usage(const std::string& message, const std::string& command = "") {
  const std::string help = command.empty() ? "preinst --help" : "preinst " + command + " --help";
  (void)platform::WriteText(platform::StandardStream::Error,
                            "preinst: " + message + "\nTry '" + help + "' for more information.\n");
  return 2;
}

int Failure(const std::string& message) {
  (void)platform::WriteText(platform::StandardStream::Error, "preinst: " + message + "\n");
  return 1;
}

// Writes the file whole under a temporary name and puts it in place over what replace allows
// there. Answers "" when it is in place, else why not (the system's reason of the step that
// failed), with nothing left behind.
std::string WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                      platform::TemporaryFile::Kind kind,
                      platform::TemporaryFile::Replace replace) {
  platform::TemporaryFile out(path);
  if (!out.Live()) return preinst::TemporaryRefusal(path);
  if (!preinst::WriteAll(out.Handle(), data, size)) return platform::LastErrorText();
  platform::FileFlush(out.Handle());
  if (!out.Commit(kind, replace)) return platform::LastErrorText();
  return "";
}

int Make(const std::vector<std::string>& args) {
  preinst::MakeOptions options;
  std::vector<std::string> positional;
  std::string from, icon_path;
  bool force = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 == args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "-f" || a == "--force") {
      force = true;
    } else if (a == "--replace") {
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
  // As hzl does: an existing OUT is replaced only when asked to (a file or a link, the link
  // itself), never a folder or a device; without -f one that appears meanwhile is kept too.
  switch (platform::PathKindOf(out_path)) {
    case platform::PathKind::Folder:
      throw InputError(out_path + " is a folder; not replaced");
    case platform::PathKind::File:
    case platform::PathKind::Link:
      if (!force) throw InputError(out_path + " exists; give -f to overwrite");
      break;
    case platform::PathKind::Other:
      if (platform::FileExists(out_path))
        throw InputError(out_path + " is no regular file; not replaced");
      break;
    case platform::PathKind::None:
      break;
  }

  preinst::CheckIdentity(options, icon_path);
  const std::string failure = preinst::MakeFile(stub_path, paths, out_path, options,
                                                force ? platform::TemporaryFile::Replace::FileOrLink
                                                      : platform::TemporaryFile::Replace::Nothing);
  if (!failure.empty()) return Failure("cannot write " + out_path + ": " + failure);
  return 0;
}

// Fills the caller's file and returns the inspection of it. The entries' offsets count from the
// start of these bytes, so Extract needs file kept unchanged for as long as it uses the entries.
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
  // Damaged and missing entries are only shown and the status stays 0; Verify is the command that
  // turns problems into status 1.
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
  for (const auto& [path, e] : targets) {
    const std::string failure = WriteFile(
        path, file.data() + e->offset, static_cast<std::size_t>(e->size),
        platform::TemporaryFile::Kind::Data, platform::TemporaryFile::Replace::FileOrLink);
    if (!failure.empty()) return Failure("cannot write " + path + ": " + failure);
  }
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
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "help" && !AsksForHelp(rest)) {
    if (rest.empty()) {
      Print(UsageText());
      return 0;
    }
    const std::string text = rest.size() == 1 ? CommandUsageText(rest[0]) : "";
    if (text.empty())
      return Usage(rest.size() == 1 ? "no command " + rest[0] : "help takes one COMMAND", "help");
    Print(text);
    return 0;
  }
  const std::string help = CommandUsageText(command);
  if (help.empty()) return Usage("unknown command " + command);
  if (AsksForHelp(rest)) {
    Print(help);
    return 0;
  }
  try {
    if (command == "make") return Make(rest);
    if (command == "list") return List(rest);
    if (command == "extract") return Extract(rest);
    if (command == "verify") return Verify(rest);
    return Usage("unknown command " + command);
  } catch (const UsageError& error) {
    return Usage(error.what(), command);
  } catch (const std::exception& error) {  // InputError, or no memory for the file, say
    return Failure(error.what());
  }
}
