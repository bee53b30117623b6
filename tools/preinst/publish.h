// publish: a pre-installer made from a program stub and the eight payload files, in memory, and
// read back: the work of preinst's commands without their files and messages.
//
// The stub's kind decides the payload's form: a Windows program (PE32) gets a new resource
// section with its own resources, the FILE entries of the payload table in German (1031) and their
// checksum table (payload/resource_checksums.h); an ELF program gets the entries appended in the
// payload format (payload/payload_format.h). Nothing here touches a file.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "decompress/byte_stream.h"
#include "payload/payload_table.h"
#include "tools/preinst/bytes.h"
#include "tools/preinst/identity.h"

namespace preinst {

// The rows of the payload table (payload/payload_table.h), which preinst writes and reads.
inline constexpr std::size_t RowCount = Setup_Brimvale::PayloadTable.size();

// The largest Windows pre-installer (program file) that make writes: a 32-bit program has its
// whole image mapped into its address space when it starts, and beyond this size the image finds
// no room there (measured under wine; see README, "Limits").
inline constexpr std::uint64_t MaxWindowsProgram = 0x60000000;  // 1536 MiB

// Empty when a stub of stub_size bytes with payload_size bytes of entries stays within
// MaxWindowsProgram, else the reason to refuse it.
std::string WindowsSizeProblem(std::uint64_t stub_size, std::uint64_t payload_size);

// A bad input (exit code 1) and a bad command line (exit code 2); the text says what.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A stub and a payload that together pass a limit of the program's form (WindowsSizeProblem):
// the text is a sentence of its own, not a property of the stub.
class LimitError : public InputError {
 public:
  using InputError::InputError;
};
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The resource name, upper case, and the work folder's file name of a row of the table.
std::string ResourceName(std::size_t row);
std::string FileName(std::size_t row);
// The row of a resource name, without regard to case; nothing for another name.
std::optional<std::size_t> RowOfName(const std::string& name);

// The eight files' paths by row, from NAME=FILE arguments (exactly the eight names, in any case
// and order, each once). Throws UsageError.
std::array<std::string, RowCount> PathsFromArguments(const std::vector<std::string>& arguments);
// The eight files' names by row among the names a folder holds (matched without regard to case,
// each once). Throws InputError, naming the folder, for a file missing or there twice.
std::array<std::string, RowCount> NamesInFolder(const std::string& folder,
                                                const std::vector<std::string>& names);

struct MakeOptions {
  bool replace = false;       // the stub may carry a payload already, which is swapped
  VersionEdits version;       // Windows only
  std::optional<Bytes> icon;  // an .ico file's bytes; Windows only
};

// A payload file that make refuses: the entry of this row is no whole container, though its row
// is a container's. The text is the damage, in the words of `hzl test`.
class PayloadError : public InputError {
 public:
  PayloadError(std::size_t row, const std::string& damage) : InputError(damage), row_(row) {}
  std::size_t Row() const { return row_; }

 private:
  std::size_t row_;
};

// What make knows of an entry before it writes it: its size and CRC-32C.
struct EntryFacts {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// A pre-installer laid out from the stub and its entries' facts: every byte of its own, and where
// each entry's bytes go, in file order; for a Windows program, where its PE checksum goes, which
// the writer sums over what it writes (the field written as zeros) and puts there last.
struct Layout {
  std::vector<Piece> pieces;
  std::optional<std::size_t> checksum_at;
  std::uint64_t Size() const;
};

// The layout of the pre-installer, with every check of the stub and the options that
// MakePreinstaller makes of them (the errors as there; a LimitError for a payload too large for
// a Windows program), from the entries' sizes and checksums alone.
Layout LayOutPreinstaller(ByteView stub, const std::array<EntryFacts, RowCount>& payload,
                          const MakeOptions& options);

// The bytes of the stub that make takes: without the payload of a finished pre-installer (for
// replace), all of it for a damaged one.
std::uint64_t StubOwnSize(ByteView stub);

// How much of the setup program's expansion tells its kind.
inline constexpr std::size_t SetupHeadSize = 4096;
// Collects the first SetupHeadSize bytes of a container's expansion, for the setup program's kind.
class HeadWriter : public io::ByteSink {
 public:
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    const std::size_t take = std::min(count, SetupHeadSize - std::min(SetupHeadSize, head.size()));
    head.insert(head.end(), bytes, bytes + take);
  }
  Bytes head;
};
// The damage of the setup program's container (EntryDamage's text), with the first SetupHeadSize
// bytes of its expansion in head.
std::string SetupDamage(const std::uint8_t* data, std::size_t size, Bytes& head);
// Empty when a setup program whose expansion starts with head is of program's kind (the stub or
// the pre-installer, as program_noun names it): for a Windows program a Windows program for
// i386, for an ELF program one of its class and machine or a #! script. Else the reason.
std::string SetupKindProblem(ByteView program, ByteView head, const std::string& program_noun);

// Empty for an entry fit for the form of its row (a plain row's is anything, a container row's
// a whole container, container::DecodeContainer), else the damage as `hzl test` words it.
std::string EntryDamage(std::size_t row, const std::uint8_t* data, std::size_t size);

// Throws InputError, naming the icon file or the version text, when make could not use them: a
// damaged .ico file, a text that is not UTF-8. Checked before the stub is read, so that the
// reason is not taken for the stub's.
void CheckIdentity(const MakeOptions& options, const std::string& icon_path);

enum class ProgramKind { Windows, Posix };

// The pre-installer's bytes. Throws PayloadError for a container row whose file is no whole
// container (checked first, before the stub) or a setup program not of the stub's kind, InputError
// when the stub is no stub of ours, carries a payload already (without replace), is signed, or the
// result would pass what the program can carry, and UsageError for Windows options given for a
// POSIX stub. What it answers has passed Inspect and Problems, with every entry read back at its
// size and CRC-32C: make never writes a program that verify refuses.
Bytes MakePreinstaller(const Bytes& stub, std::array<Bytes, RowCount> payload,
                       const MakeOptions& options);

// What list, extract and verify read of a pre-installer: each row of the payload table as the
// program's own lookup finds it (POSIX: payload::LocateEntry; Windows: the loader's search,
// resource_lookup.h), then every other entry of the program's kind, which it never reads.
struct ListedEntry {
  std::string resource;   // as stored, made printable (printable.h)
  std::string file_name;  // in the work folder; "-" for an entry the program never reads
  std::uint64_t size = 0;
  enum class State { Ok, Damaged, Unchecked, Unused } state = State::Unchecked;
  std::uint64_t offset = 0;        // of its bytes in the file: what the program reads
  std::optional<std::size_t> row;  // the row the program finds it for; none when Unused
  // A container row's entry that passes its checksum (or has none) is decoded: its damage
  // (EntryDamage), empty when whole; a damaged one is not decoded.
  std::string container_damage;
  // InspectTables: the CRC-32C the payload's table records for the entry, when it has one.
  std::optional<std::uint32_t> recorded_crc;
};

struct Inspection {
  ProgramKind kind = ProgramKind::Posix;
  std::vector<ListedEntry> entries;  // the rows found, in the table's order; then the unused
  std::vector<std::size_t> missing;  // rows of the payload table the program does not find
  // Where the program could read other bytes than those listed, or where its choice depends on
  // the machine: an entry stored twice (in any case; for Windows in any language), an unknown
  // entry, overlapping records, a directory out of the loader's order. Each text once.
  std::vector<std::string> lookup_problems;
  bool checksum_table = false;  // Windows: the table is there (whole or not)
  bool checksum_table_whole = false;
  // Windows: the certificate table (an Authenticode signature) and what follows it.
  bool signature = false;
  std::uint64_t signature_offset = 0, signature_size = 0, after_signature = 0;
  std::vector<std::string> signature_problems;  // inside the table (certificates.h)
  bool pe_checksum_right = true;
  std::uint64_t file_size = 0;
};

// Throws InputError for a file that is no pre-installer (no program, no payload).
// decode_containers false leaves the container entries undecoded, for a caller that has checked
// the very same bytes already (make, reading back what it wrote).
Inspection Inspect(ByteView file, bool decode_containers = true);
// Only the tables: no entry's bytes are read (each entry's state stays Unchecked, with the
// CRC-32C its table records in recorded_crc), nor the whole file for the PE checksum: what a
// caller needs of a file mapped into memory that it reads through otherwise.
Inspection InspectTables(ByteView file);

// make's read-back of a program it wrote, mapped (file): its tables as InspectTables reads them,
// and from read_bytes, given those, the CRC-32C of each entry's bytes by row and the PE checksum of
// the whole file, as the caller reads them. Empty when it reads back as made, else the refusal's
// text (as MakePreinstaller's, after the stub's name).
using ReadBytes =
    std::function<void(const Inspection& tables, std::array<std::uint32_t, RowCount>& crc,
                       std::uint32_t& pe_checksum)>;
std::string ReadBackProblem(ByteView file, const std::array<EntryFacts, RowCount>& expected,
                            const ReadBytes& read_bytes);

// What verify reports, one line each; none for a sound pre-installer. The entries' problems
// (missing, failing their checksum, a damaged table, a container entry that is no whole
// container, the lookup's) come first; `payload_only` leaves out the rest: a program without a
// checksum table, whose entries cannot be checked, and the file's own (its PE checksum, its
// signature block), which do not touch the entries.
std::vector<std::string> Problems(const Inspection& inspection, bool payload_only = false);

}  // namespace preinst
