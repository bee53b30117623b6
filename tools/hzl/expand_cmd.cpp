// expand_cmd: "hzl expand" and "hzl test": the checked decode by default, the library's own
// DecompressFile and TestFileCore with --no-check.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "decompress/compress.h"
#include "tools/hzl/commands.h"
#include "tools/hzl/files.h"
#include "tools/hzl/options.h"

namespace hzl {
namespace {

constexpr const char* kExpandUsage =
    "Usage: hzl expand [OPTION]... [IN [OUT]]\n"
    "  or:  hzl -d [OPTION]... [IN [OUT]]\n"
    "Expand the container IN into the file OUT (or the one -o names, or standard output with -c\n"
    "or an OUT of -). With no IN, or when IN is -, read standard input; the output is then\n"
    "standard output unless named.\n"
    "\n"
    "Options:\n"
    "  -c, --stdout      write to standard output\n"
    "  -o, --output=OUT  name the output OUT\n"
    "  -f, --force       replace an existing OUT (a regular file, nothing else; never a\n"
    "                    container: expand takes one IN and its OUT, not several INs)\n"
    "  -k, --keep        keep the input (always done; accepted for gzip's users)\n"
    "  -q, --quiet       say nothing but errors\n"
    "  -v, --verbose     report the sizes; on a terminal, show the progress\n"
    "  -d, --decompress  this command (gzip's spelling; also --uncompress)\n"
    "      --no-check    expand exactly as the library's DecompressFile does, without looking\n"
    "                    for damage: to recover what a damaged container still holds\n"
    "      --sync        have OUT reach the disk before it is put in place\n"
    "  -h, --help        show this help and exit\n"
    "\n"
    "A damaged container is refused (exit status 1, with the sign of damage and where it\n"
    "showed): a stream that runs on past the end of the file, one that ends more than 2 bytes\n"
    "before it, and one whose last match reaches beyond the declared length. OUT is written\n"
    "under a temporary name in its folder and renamed into place only when it is whole and\n"
    "checked, with IN's permissions and modification time: a failure or an interrupt leaves no\n"
    "file behind and an existing OUT as it was. With -c the output is written as it is decoded,\n"
    "so a damaged container's output may be partly written before the damage is reported.\n"
    "IN must be a regular file (a pipe or a device only as standard input); one that changes\n"
    "while it is read is refused. Long options may be shortened (--verb, --out=OUT).\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure, 2 on a usage error.\n";

constexpr const char* kTestUsage =
    "Usage: hzl test [OPTION]... [IN]...\n"
    "  or:  hzl -t [OPTION]... [IN]...\n"
    "Decode each container IN without writing anything and print its declared length; fail\n"
    "on a container that shows a sign of damage (see hzl expand --help). With no IN, or when IN\n"
    "is -, read standard input.\n"
    "\n"
    "Options:\n"
    "  -q, --quiet       print nothing for a whole container\n"
    "  -v, --verbose     also print the size of the stream; on a terminal, show the progress\n"
    "      --no-check    decode as the library's TestFileCore does, without looking for damage\n"
    "  -k, --keep        accepted, and without effect\n"
    "  -t, --test        this command (gzip's spelling)\n"
    "  -h, --help        show this help and exit\n"
    "\n"
    "Exit status: 0 when every IN is whole, 1 when one is not (the others are still tested),\n"
    "2 on a usage error.\n";

constexpr const char* kListUsage =
    "Usage: hzl list [OPTION]... [IN]...\n"
    "  or:  hzl -l [OPTION]... [IN]...\n"
    "List each container IN as gzip -l does: its stored size (the whole file), the declared\n"
    "length of what it holds, the ratio (the share of the length saved, as gzip counts it) and\n"
    "its name, under a header line; with more than one, a line of totals. Each IN is decoded\n"
    "as by test, so a damaged container is found; it is said on standard error, and the others\n"
    "are still listed. With no IN, or when IN is -, read standard input.\n"
    "\n"
    "Options:\n"
    "  -q, --quiet       no header line and no totals\n"
    "  -v, --verbose     on a terminal, show the progress\n"
    "  -k, --keep        accepted, and without effect\n"
    "  -l, --list        this command (gzip's spelling)\n"
    "  -h, --help        show this help and exit\n"
    "\n"
    "Exit status: 0 when every IN is a whole container, 1 when one is not, 2 on a usage error.\n";

// The library's failure in this tool's words: its texts are fixed, and the system's reason is
// still the last error when its clean-up is done.
std::string LibraryFailure(std::string text, const std::string& in_path, const std::string& in,
                           const std::string& out_path, const std::string& out) {
  // Taken before anything else here can change the system's last error. Only the write, creation,
  // read and open failures use it; the two about the container's content have no system reason to
  // give.
  const std::string reason = platform::LastErrorText();
  const auto has = [&](const char* part) { return text.find(part) != std::string::npos; };
  if (has("ERROR WRITING TO")) return out + ": write error: " + reason;
  if (has("Outputfile")) return out + ": cannot be created: " + reason;
  if (has("READ ERROR ON")) return in + ": read error: " + reason;
  if (has("Inputfile")) return in + ": cannot be opened: " + reason;
  if (has("ERROR READING FROM"))
    return in + ": too short for a container: the header takes 8 bytes";
  if (has("NOT A COMPRESSED FILE"))
    return in + ": not a container: it does not start with \"!HZL\"";
  // A text that none of the tests above recognise keeps its wording, but the paths given to the
  // library become the names the user knows: a scratch file's path turns into "stdin" or "stdout".
  for (const auto& [from, to] : {std::pair{out_path, out}, std::pair{in_path, in}}) {
    // TestOne has no output and passes empty strings for it. An empty pattern is found at every
    // position, so the loop below would never end.
    if (from.empty()) continue;
    // The search resumes after the inserted name, so a name that contains the path is not replaced
    // again. With from "a" and to "ba", "x a" becomes "x ba" and the search goes on at 4, the end;
    // resuming at 2 would find the same "a" for ever.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return in + ": " + text;
}

// Whether a file by name that the library read by itself is still the file that was opened,
// unchanged.
bool UnchangedByName(const Input& in) {
  if (in.IsStandardInput()) return true;
  const platform::FileCloser again(OpenAgain(in.Name()));
  return again.Get() > 0 && in.Unchanged(again.Get());
}

// What damage the decode found. Where it did not read to the end of the input, a regular file
// still tells its size.
Error Damaged(const Input& in, DecodeReport report) {
  if (report.input_end < 0) report.input_end = platform::FileSize(in.Handle());
  return Error(in.Display() + ": " + DescribeDamage(report));
}

// Standard input copied to a scratch file, for the library, which opens its input by name.
std::unique_ptr<platform::TemporaryFile> Spool(const Input& in) {
  HandleSource from(in.Handle(), in.Display());
  return tools::Spool(from, in.Display(), "hzl");
}

// The decode of the check, with the libraries' own failures in the words of this command.
DecodeReport Decode(const Input& in, io::ByteSink* out, io::Progress& progress, const char* doing) {
  try {
    HandleSource source(in.Handle(), in.Display());
    return DecodeContainer(source, out, &progress);
  } catch (const Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    if (doing == nullptr) throw Error(in.Display() + ": " + std::bad_alloc().what());
    throw Error(in.Display() + ": not enough memory to " + doing);
  } catch (const std::exception& error) {
    throw Error(in.Display() + ": " + error.what());
  }
}

void ExpandChecked(Input& in, Output& out, const Options& options) {
  TerminalProgress progress(in.Display(), options.verbose && StderrIsTerminal());
  HandleSink file(out.Handle(), out.Display());
  // A file is written on a thread of its own while the decode goes on. Standard output is written
  // by the decode itself, so that a reader that goes away ends hzl by SIGPIPE as it ends gzip (the
  // other thread holds its signals for the main one).
  tools::BackgroundSink background(file);
  io::ByteSink& sink = out.IsStandardOutput() ? static_cast<io::ByteSink&>(file) : background;
  const DecodeReport report = Decode(in, &sink, progress, "expand it");
  background.Flush();
  progress.Clear();
  if (!in.Unchanged()) {
    throw Error(in.ChangedText(out.IsStandardOutput()
                                   ? "what went to standard output is not to be trusted"
                                   : "nothing written"));
  }
  if (report.verdict != Verdict::Whole) throw Damaged(in, report);
  out.Finish(in, options.force, options.sync);
  if (options.verbose) {
    Say(in.Display() + " -> " + out.Display() + ": " + std::to_string(report.stream_end) + " -> " +
        std::to_string(report.declared) + " bytes");
  }
}

void ExpandAsLibrary(Input& in, Output& out, const Options& options) {
  std::unique_ptr<platform::TemporaryFile> spool;
  std::string in_path = in.Name();
  if (in.IsStandardInput()) {
    spool = Spool(in);
    in_path = spool->Path();
  }
  // The library opens the input itself, and holds it without sharing.
  in.Close();
  std::unique_ptr<platform::TemporaryFile> scratch;
  platform::TemporaryFile* target = out.Temporary();
  if (out.IsStandardOutput()) {
    scratch = ScratchFile("stdout", "stdout");
    target = scratch.get();
  }
  // The library writes its output by name: the temporary, which nobody else can know of in
  // advance.
  target->Close();
  compress::InFileName = in_path;
  compress::OutFileName = target->Path();
  try {
    compress::DecompressFileCore();
  } catch (const std::exception& error) {
    throw Error(LibraryFailure(error.what(), in_path, in.Display(), target->Path(), out.Display()));
  }
  if (!UnchangedByName(in)) throw Error(in.ChangedText("nothing written"));
  if (out.IsStandardOutput()) {
    HandleSink to(out.Handle(), out.Display());
    tools::CopyFile(target->Path(), to, "cannot be opened");
    return;
  }
  out.Finish(in, options.force, options.sync);
  if (options.verbose) Say(in.Display() + " -> " + out.Display() + ": expanded without checks");
}

// An OUT that is itself a container is never replaced by another's expansion, not even with -f:
// gzip's users give several containers to expand at once (hzl -d -f *.ex_), and the second one
// would take the first one's expansion. Says so (and the likely intent) and answers true. The
// input itself is left to Output::OpenFile, which says that.
void RefuseContainerOut(const Input& in, const std::string& out) {
  if (platform::PathKindOf(out) != platform::PathKind::File) return;
  if (!in.IsStandardInput() && platform::SameFile(in.Name(), out)) return;
  if (!IsContainer(out)) return;
  throw Error(out + ": is itself a container; not replaced by the expansion of " + in.Display() +
                  ", not even with -f",
              "did you mean to expand both? expand takes one IN and its OUT: expand each into a "
              "name of its own (hzl expand " +
                  in.Display() + " OUT1; hzl expand " + out + " OUT2); to replace " + out +
                  " all the same, remove it first");
}

void TestOne(const std::string& name, const Options& options) {
  Input in;
  in.Open(name, true);
  if (!options.check) {
    std::unique_ptr<platform::TemporaryFile> spool;
    std::string path = in.Name();
    if (in.IsStandardInput()) {
      spool = Spool(in);
      path = spool->Path();
    }
    in.Close();
    compress::InFileName = path;
    std::int32_t length = 0;
    try {
      length = compress::TestFileCore();
    } catch (const std::exception& error) {
      throw Error(LibraryFailure(error.what(), path, in.Display(), "", ""));
    }
    if (!UnchangedByName(in)) throw Error(in.ChangedText("test it again"));
    if (!options.quiet) Print(in.Display() + ": " + std::to_string(length) + " bytes\n");
    return;
  }
  TerminalProgress progress(in.Display(), options.verbose && StderrIsTerminal());
  const DecodeReport report = Decode(in, nullptr, progress, nullptr);
  progress.Clear();
  if (!in.Unchanged()) throw Error(in.ChangedText("test it again"));
  if (report.verdict != Verdict::Whole) throw Damaged(in, report);
  if (options.verbose) {
    Print(in.Display() + ": " + std::to_string(report.declared) +
          " bytes, from a whole stream of " +
          std::to_string(report.stream_end - container::HeaderSize) + " bytes\n");
  } else if (!options.quiet) {
    Print(in.Display() + ": " + std::to_string(report.declared) + " bytes\n");
  }
}

// The sizes of one container for the listing.
struct Listed {
  std::int64_t stored = 0;
  std::int64_t declared = 0;
};

// The share of the declared length that the container saves, as gzip -l counts it.
std::string Ratio(std::int64_t stored, std::int64_t declared) {
  const double saved =
      declared > 0 ? 100.0 * static_cast<double>(declared - stored) / static_cast<double>(declared)
                   : 0.0;
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f%%", saved);
  return text;
}

std::string ListLine(std::int64_t stored, std::int64_t declared, const std::string& name) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%12lld %12lld ", static_cast<long long>(stored),
                static_cast<long long>(declared));
  return numbers + Ratio(stored, declared) + " " + name + "\n";
}

// Decodes the container as test does and lists it; raises Error telling what is wrong with it.
void ListOne(const std::string& name, const Options& options, Listed& listed) {
  Input in;
  in.Open(name, true);
  TerminalProgress progress(in.Display(), options.verbose && StderrIsTerminal());
  const DecodeReport report = Decode(in, nullptr, progress, nullptr);
  progress.Clear();
  if (!in.Unchanged()) throw Error(in.ChangedText("list it again"));
  if (report.verdict != Verdict::Whole) throw Damaged(in, report);
  // A whole stream was read to the end of its input.
  listed.stored = report.input_end >= 0 ? report.input_end : platform::FileSize(in.Handle());
  listed.declared = report.declared;
  Print(ListLine(listed.stored, listed.declared, in.Display()));
}

}  // namespace

int ListCommand(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> names;
  if (const auto status = StartCommand(Command::List, "list", kListUsage, args, options, names))
    return *status;
  if (!options.quiet) {
    char header[64];
    std::snprintf(header, sizeof header, "%12s %12s %6s %s\n", "compressed", "uncompressed",
                  "ratio", "container");
    Print(header);
  }
  int status = 0;
  Listed total;
  for (const std::string& name : names) {
    Listed listed;
    if (Attempt([&] { ListOne(name, options, listed); }) != 0) {
      status = 1;
      continue;
    }
    total.stored += listed.stored;
    total.declared += listed.declared;
  }
  if (!options.quiet && names.size() > 1) Print(ListLine(total.stored, total.declared, "(totals)"));
  return status;
}

int ExpandCommand(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> names;
  if (const auto status =
          StartCommand(Command::Expand, "expand", kExpandUsage, args, options, names))
    return *status;
  if (names.size() > 2) {
    return UsageError("expand",
                      "expand takes one IN and its OUT, no more; to expand several containers, "
                      "run it once for each");
  }
  if (options.has_output && options.output.empty())
    return UsageError("expand", "an empty output name");
  const bool named = options.has_output || names.size() == 2;
  if (options.has_output && names.size() == 2) return UsageError("expand", "OUT given twice");
  if (options.to_stdout && named) return UsageError("expand", "-c and OUT both name the output");
  const std::string out_name = options.has_output ? options.output : named ? names[1] : "";
  // An OUT of "-" is standard output, as an IN of "-" is standard input.
  const bool to_stdout = options.to_stdout || (!named && names[0] == "-") || out_name == "-";
  if (!to_stdout && !named) {
    return UsageError("expand", names[0] +
                                    ": name the output (OUT, -o OUT) or write it to "
                                    "standard output (-c)");
  }

  return Attempt([&] {
    Input in;
    in.Open(names[0], true);
    Output out;
    if (to_stdout) {
      out.OpenStandardOutput(false);
    } else {
      RefuseContainerOut(in, out_name);
      out.OpenFile(out_name, in, options.force);
    }
    if (options.check) {
      ExpandChecked(in, out, options);
    } else {
      ExpandAsLibrary(in, out, options);
    }
  });
}

int TestCommand(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> names;
  if (const auto status = StartCommand(Command::Test, "test", kTestUsage, args, options, names))
    return *status;
  int status = 0;
  for (const std::string& name : names) {
    if (Attempt([&] { TestOne(name, options); }) != 0) status = 1;
  }
  return status;
}

}  // namespace hzl
