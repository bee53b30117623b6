// publish: the pre-installer's two forms written and read back, with every input checked first.
#include "tools/preinst/publish.h"

#include <algorithm>
#include <string_view>

#include "decompress/container.h"
#include "payload/crc32c.h"
#include "payload/payload_format.h"
#include "payload/payload_table.h"
#include "payload/resource_checksums.h"
#include "payload/stub_marker.h"
#include "tools/preinst/certificates.h"
#include "tools/preinst/elf_image.h"
#include "tools/preinst/pe_image.h"
#include "tools/preinst/pe_resources.h"
#include "tools/preinst/printable.h"
#include "tools/preinst/resource_lookup.h"

namespace preinst {
namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The length test comes first, so the loop may index both texts. Only ASCII letters are folded.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s)
    c = Upper(c);
  return s;
}

// Whether the marker lies in [from, to) of the file.
bool HasMarker(ByteView file, std::uint64_t from, std::uint64_t to) {
  const std::string_view marker(payload::StubMarker, sizeof payload::StubMarker);
  if (to > file.size() || from > to) return false;
  const auto begin = file.begin() + static_cast<std::ptrdiff_t>(from);
  const auto end = file.begin() + static_cast<std::ptrdiff_t>(to);
  return std::search(begin, end, marker.begin(), marker.end()) != end;
}

// A Windows stub carries the marker in a section other than its resources, which may hold any
// payload.
bool PeHasMarker(ByteView file, const PeImage& pe) {
  const int resources = pe.SectionOf(pe.Directory(ResourceDirectory).address);
  for (std::size_t i = 0; i < pe.sections.size(); ++i) {
    const PeSection& s = pe.sections[i];
    if (static_cast<int>(i) == resources || s.raw_size == 0) continue;
    if (HasMarker(file, s.raw_pointer, std::uint64_t{s.raw_pointer} + s.raw_size)) return true;
  }
  return false;
}

// The checksum table counts as payload: a stub that has only the table needs replace as well, and
// replacing removes the table together with the entries.
bool IsPayloadResource(const Resource& r) {
  return r.type.Is("FILE") || r.type.Is(payload::ChecksumTableType);
}

const std::string NotOurs =
    "is no stub of Setup_Brimvale (it lacks the stub's marker): make it from "
    "Setup_Brimvale_stub.exe or Setup_Brimvale_stub";
const std::string ReadBackRefusal =
    "is damaged or not a program stub: the program made from it does not read back as made (";
const std::string HasPayload =
    "carries a payload already; give --replace to swap it for the new one";

// The stub's resources without the payload's, with the publisher's version and icon: read without
// the data of the payload's resources, which a finished pre-installer given with replace holds.
std::vector<Resource> StubResources(ByteView stub, const PeImage& pe, const MakeOptions& options) {
  std::vector<Resource> resources = ReadResources(stub, pe, false);
  const bool has_payload = std::any_of(resources.begin(), resources.end(), IsPayloadResource);
  if (has_payload && !options.replace) throw InputError(HasPayload);
  std::erase_if(resources, IsPayloadResource);
  for (Resource& r : resources)
    r.data.assign(stub.begin() + static_cast<std::ptrdiff_t>(r.file_offset),
                  stub.begin() + static_cast<std::ptrdiff_t>(r.file_offset + r.data_size));
  EditVersion(resources, options.version);
  if (options.icon) ReplaceIcon(resources, *options.icon);
  return resources;
}

Layout LayOutWindows(ByteView stub, const std::array<EntryFacts, RowCount>& payload,
                     const MakeOptions& options) {
  const PeImage pe = ParsePe(stub);
  if (pe.Directory(CertificateDirectory).size != 0)
    throw InputError("is signed: make the pre-installer from the unsigned stub, then sign it");
  if (!PeHasMarker(stub, pe)) throw InputError(NotOurs);
  std::vector<Resource> resources = StubResources(stub, pe, options);

  std::uint64_t payload_size = 0;
  for (const EntryFacts& entry : payload)
    payload_size += entry.size;
  // A finished pre-installer given with replace loses its payload: only the rest counts.
  const std::string too_large = WindowsSizeProblem(StubOwnSize(stub), payload_size);
  if (!too_large.empty()) throw LimitError(too_large);
  std::vector<payload::ChecksumRow> rows;
  for (std::size_t row = 0; row < RowCount; ++row)
    rows.push_back(
        {ResourceName(row), static_cast<std::uint32_t>(payload[row].size), payload[row].crc});
  for (std::size_t row = 0; row < RowCount; ++row) {
    Resource r;
    r.type = ResourceId::Name("FILE");
    r.name = ResourceId::Name(ResourceName(row));
    r.language = LanguageGerman;
    r.row = row;
    r.row_size = payload[row].size;
    resources.push_back(std::move(r));
  }
  Resource table;
  table.type = ResourceId::Name(payload::ChecksumTableType);
  table.name = ResourceId::Name(payload::ChecksumTableName);
  table.language = LanguageGerman;
  const std::string table_bytes = payload::BuildChecksumTable(rows);
  table.data.assign(table_bytes.begin(), table_bytes.end());
  resources.push_back(std::move(table));
  PeLayout placed = LayOutWithResourceSection(
      stub, pe, LayOutResourceSection(std::move(resources), ResourceSectionRva(pe)));
  return {std::move(placed.pieces), placed.checksum_at};
}

Layout LayOutPosix(ByteView stub, const std::array<EntryFacts, RowCount>& payload,
                   const MakeOptions& options) {
  if (options.version.Any() || options.icon)
    throw UsageError("the version and icon options are for a Windows stub");
  const std::uint64_t end = ElfEnd(stub);
  if (!HasMarker(stub, 0, end)) throw InputError(NotOurs);
  if (end != stub.size() && !options.replace) throw InputError(HasPayload);
  Layout layout;
  layout.pieces.push_back(
      {Bytes(stub.begin(), stub.begin() + static_cast<std::ptrdiff_t>(end)), std::nullopt, 0});
  std::uint64_t at = end;
  std::vector<payload::EntryInfo> entries;
  for (std::size_t row = 0; row < RowCount; ++row) {
    payload::EntryInfo entry;
    entry.kind = Setup_Brimvale::ResourceKind;
    entry.name = ResourceName(row);
    entry.offset = at;
    entry.size = payload[row].size;
    entry.crc = payload[row].crc;
    layout.pieces.push_back({{}, row, payload[row].size});
    at += payload[row].size;
    entries.push_back(entry);
  }
  const std::string tail = payload::BuildDirectoryAndTrailer(entries, at);
  layout.pieces.push_back({Bytes(tail.begin(), tail.end()), std::nullopt, 0});
  return layout;
}

// An ELF program's machine (e_machine), or 0.
std::uint16_t ElfMachine(ByteView file) {
  return file.size() >= 20 ? static_cast<std::uint16_t>(file[18] | file[19] << 8) : 0;
}

bool IsElf(ByteView file) {
  return file.size() >= 20 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
}

bool IsScript(ByteView file) {
  return file.size() >= 2 && file[0] == '#' && file[1] == '!';
}

// The PE header's offset in the first bytes of a program, or 0 when they hold none.
std::uint32_t PeHeaderAt(ByteView head) {
  if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z') return 0;
  const std::uint32_t at = Get32(head, 0x3C);
  return Within(at, 6, head.size()) && head[at] == 'P' && head[at + 1] == 'E' &&
                 head[at + 2] == 0 && head[at + 3] == 0
             ? at
             : 0;
}

std::string MachineName(std::uint16_t machine, bool pe) {
  if (pe) {
    if (machine == 0x14C) return "i386";
    if (machine == 0x8664) return "x86-64";
    if (machine == 0xAA64) return "ARM64";
  } else {
    if (machine == 3) return "i386";
    if (machine == 62) return "x86-64";
    if (machine == 40) return "ARM";
    if (machine == 183) return "AArch64";
  }
  const char* digits = "0123456789abcdef";
  std::string hex = "machine 0x";
  for (int shift = 12; shift >= 0; shift -= 4)
    hex += digits[(machine >> shift) & 0xF];
  return hex;
}

std::string ElfKind(ByteView file) {
  return std::string(file[4] == 2 ? "(64-bit) " : "(32-bit) ") + "for " +
         MachineName(ElfMachine(file), false);
}

// What the first bytes of a program say it is, in words: "an ELF program (64-bit) for x86-64".
std::string KindOfHead(ByteView head) {
  if (head.empty()) return "nothing (its expansion is empty)";
  if (IsScript(head)) return "a #! script";
  if (const std::uint32_t at = PeHeaderAt(head); at != 0)
    return "a Windows program for " + MachineName(Get16(head, at + 4), true);
  if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z')
    return "an MS-DOS program (no Windows header in its first " + std::to_string(head.size()) +
           " bytes)";
  if (IsElf(head)) return "an ELF program " + ElfKind(head);
  return "no program (neither a Windows nor an ELF program, nor a #! script)";
}

// The name the program asks for a row: as the driver's table writes it.
const char* AskedName(std::size_t row) {
  return Setup_Brimvale::PayloadTable.at(row).ResourceName;
}

// Adds the text once.
void AddProblem(std::vector<std::string>& problems, const std::string& text) {
  if (std::find(problems.begin(), problems.end(), text) == problems.end()) problems.push_back(text);
}

void InspectWindows(ByteView file, Inspection& result, bool read_bytes) {
  result.kind = ProgramKind::Windows;
  const PeImage pe = ParsePe(file);
  // The checksum table as the program finds it: FindResourceW(module, "FILE", "CRC32C").
  const ResourceFound table =
      FindPeResource(file, pe, payload::ChecksumTableType, payload::ChecksumTableName);
  for (const std::string& p : table.problems)
    AddProblem(result.lookup_problems, p);
  const std::uint8_t* table_bytes = table.inside ? file.data() + table.offset : nullptr;
  std::vector<payload::ChecksumRow> rows;
  result.checksum_table = table.found;
  result.checksum_table_whole =
      table_bytes != nullptr && payload::ReadChecksumTable(table_bytes, table.size, rows);
  std::vector<std::uint32_t> used;
  for (std::size_t row = 0; row < RowCount; ++row) {
    const ResourceFound found =
        FindPeResource(file, pe, Setup_Brimvale::ResourceKind, AskedName(row));
    for (const std::string& p : found.problems)
      AddProblem(result.lookup_problems, p);
    if (!found.found || !found.inside) continue;
    used.push_back(found.leaf);
    ListedEntry e;
    e.resource = Printable(found.stored_name);
    e.row = row;
    e.size = found.size;
    e.offset = found.offset;
    // The program's check: the entry against the table, by the name it asked for; without
    // reading the bytes, what the table records for it.
    if (!read_bytes) {
      if (result.checksum_table_whole)
        for (const payload::ChecksumRow& r : rows)
          if (SameIgnoringCase(r.name, AskedName(row))) {
            if (r.size == found.size) e.recorded_crc = r.crc;
            break;
          }
    } else if (table.found)
      e.state = table_bytes != nullptr &&
                        payload::EntryMatchesTable(table_bytes, table.size, AskedName(row),
                                                   file.data() + found.offset, found.size)
                    ? ListedEntry::State::Ok
                    : ListedEntry::State::Damaged;
    result.entries.push_back(e);
  }
  // Every other entry of the kind: never read by the program.
  for (const Resource& r : ReadResources(file, pe, false)) {
    if (!r.type.Is(Setup_Brimvale::ResourceKind) ||
        std::find(used.begin(), used.end(), r.leaf) != used.end())
      continue;
    ListedEntry e;
    e.resource = r.name.named ? Printable(r.name.name) : r.name.Text();
    e.file_name = "-";
    e.size = r.data_size;
    e.state = ListedEntry::State::Unused;
    e.offset = r.file_offset;
    result.entries.push_back(e);
    const std::string where = "FILE resource " + e.resource + " (type " + Printable(r.type.name) +
                              ", language " + std::to_string(r.language) + ")";
    const bool ascii = r.name.named && std::all_of(r.name.name.begin(), r.name.name.end(),
                                                   [](char16_t c) { return c < 0x80; });
    if (ascii && RowOfName(std::string(r.name.name.begin(), r.name.name.end())))
      AddProblem(result.lookup_problems, "the " + where + " is never read: the program finds " +
                                             "another entry of its name, or none");
    else
      AddProblem(result.lookup_problems,
                 "unknown entry " + e.resource + ": a " + where + " the payload table lacks");
  }
  const DataDirectory cert = pe.Directory(CertificateDirectory);
  if (cert.size != 0) {
    result.signature = true;
    result.signature_offset = cert.address;
    result.signature_size = cert.size;
    const std::uint64_t end = std::uint64_t{cert.address} + cert.size;
    result.after_signature = end <= file.size() ? file.size() - end : 0;
    if (end <= file.size())
      result.signature_problems = CertificateTableProblems(file, cert.address, cert.size);
  }
  if (read_bytes)
    result.pe_checksum_right =
        Get32(file, ChecksumOffset(pe)) == PeChecksum(file, ChecksumOffset(pe));
}

void InspectPosix(ByteView file, Inspection& result, bool read_bytes) {
  result.kind = ProgramKind::Posix;
  const std::uint64_t end = ElfEnd(file);
  if (end == file.size()) return;  // a stub: no payload
  std::vector<payload::EntryInfo> records;
  if (!payload::ReadEntries(file.data(), file.size(), records))
    throw InputError("its appended payload is damaged or cut off (its directory fails its check)");
  const auto ours = [](const payload::EntryInfo& info) {
    return SameIgnoringCase(info.kind, Setup_Brimvale::ResourceKind);
  };
  std::vector<bool> used(records.size());
  for (std::size_t row = 0; row < RowCount; ++row) {
    // Exactly the program's lookup.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint32_t crc = 0;
    if (!payload::LocateEntry(file.data(), file.size(), Setup_Brimvale::ResourceKind,
                              AskedName(row), data, size, crc))
      continue;
    ListedEntry e;
    e.row = row;
    e.offset = static_cast<std::uint64_t>(data - file.data());
    e.size = size;
    e.recorded_crc = crc;
    if (read_bytes)
      e.state =
          payload::Crc32c(data, size) == crc ? ListedEntry::State::Ok : ListedEntry::State::Damaged;
    // Its record, for the name as stored: the first of its kind and name, where the lookup stops.
    for (std::size_t i = 0; i < records.size(); ++i)
      if (ours(records[i]) && SameIgnoringCase(records[i].name, AskedName(row))) {
        used[i] = true;
        e.resource = Printable(records[i].name);
        break;
      }
    result.entries.push_back(e);
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (used[i] || !ours(records[i])) continue;
    ListedEntry e;
    e.resource = Printable(records[i].name);
    e.file_name = "-";
    e.size = records[i].size;
    e.state = ListedEntry::State::Unused;
    e.offset = records[i].offset;
    result.entries.push_back(e);
    if (RowOfName(records[i].name))
      AddProblem(result.lookup_problems, "entry " + e.resource +
                                             " is stored more than once (in any case): the " +
                                             "program reads only the first");
    else
      AddProblem(result.lookup_problems,
                 "unknown entry " + e.resource + ": a FILE record the payload table lacks");
  }
  // Every record's bytes (of any kind) on their own: none inside the program, none shared.
  std::vector<const payload::EntryInfo*> placed;
  for (const payload::EntryInfo& info : records)
    if (info.size != 0) placed.push_back(&info);
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto* a, const auto* b) { return a->offset < b->offset; });
  const payload::EntryInfo* reaching = nullptr;  // the record that reaches furthest so far
  for (const payload::EntryInfo* info : placed) {
    if (info->offset < end)
      AddProblem(result.lookup_problems,
                 "entry " + Printable(info->name) + " lies inside the program's own bytes");
    if (reaching != nullptr && info->offset < reaching->offset + reaching->size)
      AddProblem(result.lookup_problems, "entries " + Printable(reaching->name) + " and " +
                                             Printable(info->name) + " overlap");
    if (reaching == nullptr || info->offset + info->size > reaching->offset + reaching->size)
      reaching = info;
  }
}

}  // namespace

std::string WindowsSizeProblem(std::uint64_t stub_size, std::uint64_t payload_size) {
  // The resource directory, the table and the alignment add a few hundred bytes more.
  constexpr std::uint64_t overhead = 4096;
  if (stub_size + payload_size + overhead <= MaxWindowsProgram) return "";
  return "the payload of " + std::to_string(payload_size) +
         " bytes would make the program larger than the " +
         std::to_string(MaxWindowsProgram >> 20) +
         " MiB a 32-bit Windows program can map when it starts";
}

std::string SetupKindProblem(ByteView program, ByteView head, const std::string& program_noun) {
  const std::string holds = "it holds " + KindOfHead(head) + ", but " + program_noun;
  if (LooksLikePe(program)) {
    const std::uint32_t at = PeHeaderAt(head);
    if (at != 0 && Get16(head, at + 4) == 0x14C) return "";
    return holds + " is a Windows program: the setup program must be a Windows (i386) program";
  }
  if (IsScript(head)) return "";
  if (IsElf(head) && IsElf(program) && head[4] == program[4] &&
      ElfMachine(head) == ElfMachine(program))
    return "";
  const std::string machine = IsElf(program) ? ElfKind(program) : "";
  return holds + " is an ELF program " + machine + ": the setup program must be an ELF program " +
         machine + " or a #! script";
}

std::uint64_t StubOwnSize(ByteView stub) {
  try {
    if (LooksLikeElf(stub)) return ElfEnd(stub);
    if (LooksLikePe(stub)) {
      const PeImage pe = ParsePe(stub);
      std::uint64_t payload = 0;
      for (const Resource& r : ReadResources(stub, pe, false))
        if (IsPayloadResource(r)) payload += r.data_size;
      return stub.size() - std::min<std::uint64_t>(payload, stub.size());
    }
  } catch (const Malformed&) {
  }
  return stub.size();
}

Layout LayOutPreinstaller(ByteView stub, const std::array<EntryFacts, RowCount>& payload,
                          const MakeOptions& options) {
  try {
    if (LooksLikePe(stub)) return LayOutWindows(stub, payload, options);
    if (LooksLikeElf(stub)) return LayOutPosix(stub, payload, options);
    throw InputError("is no program (neither a Windows nor an ELF program)");
  } catch (const Malformed& error) {
    throw InputError(std::string("is damaged or not a program stub: ") + error.what());
  }
}

std::uint64_t Layout::Size() const {
  std::uint64_t size = 0;
  for (const Piece& piece : pieces)
    size += piece.Size();
  return size;
}

// Upper-cased here so that the writers, the messages and the lookups use one spelling. A row
// outside the table throws from at().
std::string ResourceName(std::size_t row) {
  return Upper(std::string(Setup_Brimvale::PayloadTable.at(row).ResourceName));
}

std::string FileName(std::size_t row) {
  return Setup_Brimvale::PayloadTable.at(row).FileName;
}

std::optional<std::size_t> RowOfName(const std::string& name) {
  for (std::size_t row = 0; row < RowCount; ++row)
    if (SameIgnoringCase(name, ResourceName(row))) return row;
  return std::nullopt;
}

std::array<std::string, RowCount> PathsFromArguments(const std::vector<std::string>& arguments) {
  std::array<std::string, RowCount> paths;
  std::array<bool, RowCount> given{};
  for (const std::string& argument : arguments) {
    // Split at the first '=', so a path may contain more of them: NAME=a=b gives the path a=b. An
    // empty name or path is refused.
    const std::size_t eq = argument.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == argument.size())
      throw UsageError("not NAME=FILE: " + argument);
    const std::string name = argument.substr(0, eq);
    const std::optional<std::size_t> row = RowOfName(name);
    if (!row)
      throw UsageError("unknown entry " + name + " (the entries are " + ResourceName(0) + " to " +
                       ResourceName(RowCount - 1) + ")");
    if (given[*row]) throw UsageError("entry " + ResourceName(*row) + " given twice");
    given[*row] = true;
    paths[*row] = argument.substr(eq + 1);
  }
  // Collected over the rows first, so that one message names every entry still to be given.
  std::string missing;
  for (std::size_t row = 0; row < RowCount; ++row)
    if (!given[row]) missing += (missing.empty() ? "" : ", ") + ResourceName(row);
  if (!missing.empty()) throw UsageError("missing entries: " + missing);
  return paths;
}

std::array<std::string, RowCount> NamesInFolder(const std::string& folder,
                                                const std::vector<std::string>& names) {
  std::array<std::vector<std::string>, RowCount> found;
  for (const std::string& name : names)
    for (std::size_t row = 0; row < RowCount; ++row)
      if (SameIgnoringCase(name, FileName(row))) found[row].push_back(name);
  std::array<std::string, RowCount> paths;
  std::string missing;
  for (std::size_t row = 0; row < RowCount; ++row) {
    if (found[row].size() > 1)
      throw InputError("the folder " + folder + " holds " + FileName(row) +
                       " more than once, in different cases");
    if (found[row].empty())
      missing += (missing.empty() ? "" : ", ") + FileName(row);
    else
      paths[row] = found[row].front();
  }
  if (!missing.empty()) throw InputError("the folder " + folder + " lacks " + missing);
  return paths;
}

void CheckIdentity(const MakeOptions& options, const std::string& icon_path) {
  // The same edits on an empty list of resources: what fails there fails on every stub.
  std::vector<Resource> scratch;
  // Two separate try blocks, so that the message names the culprit, the version text or the icon.
  try {
    EditVersion(scratch, options.version);
  } catch (const Malformed& error) {
    throw InputError(std::string("a version text: ") + error.what());
  }
  try {
    if (options.icon) ReplaceIcon(scratch, *options.icon);
  } catch (const Malformed& error) {
    throw InputError("the icon " + icon_path + ": " + error.what());
  }
}

std::string EntryDamage(std::size_t row, const std::uint8_t* data, std::size_t size) {
  if (Setup_Brimvale::PayloadTable.at(row).Form == Setup_Brimvale::EntryForm::Plain) return "";
  return container::ContainerDamage(data, size);
}

Bytes MakePreinstaller(const Bytes& stub, std::array<Bytes, RowCount> payload,
                       const MakeOptions& options) {
  Bytes setup_head;
  for (std::size_t row = 0; row < RowCount; ++row) {
    const std::string damage =
        row == Setup_Brimvale::SetupContainerRow
            ? SetupDamage(payload[row].data(), payload[row].size(), setup_head)
            : EntryDamage(row, payload[row].data(), payload[row].size());
    if (!damage.empty()) throw PayloadError(row, damage);
  }
  // What each entry must read back as.
  std::array<EntryFacts, RowCount> expected;
  for (std::size_t row = 0; row < RowCount; ++row)
    expected[row] = {payload[row].size(),
                     payload::Crc32c(payload[row].data(), payload[row].size())};
  const Layout layout = LayOutPreinstaller(stub, expected, options);
  const std::string kind = SetupKindProblem(stub, setup_head, "the stub");
  if (!kind.empty()) throw PayloadError(Setup_Brimvale::SetupContainerRow, kind);
  Bytes made;
  made.reserve(static_cast<std::size_t>(layout.Size()));
  for (const Piece& piece : layout.pieces) {
    const Bytes& bytes = piece.row ? payload[*piece.row] : piece.bytes;
    made.insert(made.end(), bytes.begin(), bytes.end());
    if (piece.row) Bytes().swap(payload[*piece.row]);
  }
  if (layout.checksum_at) Set32(made, *layout.checksum_at, PeChecksum(made, *layout.checksum_at));
  // The program is read back as verify and the program read it: a stub that a writer of ours
  // turns into a program its own reader refuses, or reads otherwise, is refused here.
  std::vector<std::string> problems;
  try {
    // The containers were checked whole above; their bytes are compared by CRC-32C below.
    const Inspection inspection = Inspect(made, false);
    problems = Problems(inspection);
    std::size_t rows = 0;
    for (const ListedEntry& e : inspection.entries) {
      if (!e.row) continue;
      ++rows;
      const std::uint8_t* data = made.data() + e.offset;
      if (e.size != expected[*e.row].size ||
          payload::Crc32c(data, static_cast<std::size_t>(e.size)) != expected[*e.row].crc)
        problems.push_back("entry " + ResourceName(*e.row) + " reads back other bytes");
    }
    if (rows != RowCount) problems.push_back("not every entry is found");
  } catch (const InputError& error) {
    problems.push_back(error.what());
  }
  if (!problems.empty()) throw InputError(ReadBackRefusal + problems.front() + ")");
  return made;
}

std::string ReadBackProblem(ByteView file, const std::array<EntryFacts, RowCount>& expected,
                            const ReadBytes& read_bytes) {
  std::vector<std::string> problems;
  try {
    const Inspection tables = InspectTables(file);
    problems = Problems(tables);
    std::array<std::uint32_t, RowCount> read_crc{};
    std::uint32_t read_pe_checksum = 0;
    read_bytes(tables, read_crc, read_pe_checksum);
    if (tables.kind == ProgramKind::Windows &&
        Get32(file, ChecksumOffset(ParsePe(file))) != read_pe_checksum)
      problems.push_back("the PE header's checksum does not match the file");
    std::size_t rows = 0;
    for (const ListedEntry& e : tables.entries) {
      if (!e.row) continue;
      ++rows;
      if (e.size != expected[*e.row].size || !e.recorded_crc ||
          *e.recorded_crc != expected[*e.row].crc || read_crc[*e.row] != expected[*e.row].crc)
        problems.push_back("entry " + ResourceName(*e.row) + " reads back other bytes");
    }
    if (rows != RowCount) problems.push_back("not every entry is found");
  } catch (const InputError& error) {
    problems.push_back(error.what());
  } catch (const Malformed& error) {
    problems.push_back(error.what());
  }
  return problems.empty() ? "" : ReadBackRefusal + problems.front() + ")";
}

std::string SetupDamage(const std::uint8_t* data, std::size_t size, Bytes& head) {
  HeadWriter writer;
  const container::DecodeReport report = container::DecodeContainer(data, size, &writer);
  head = std::move(writer.head);
  return container::DescribeDamage(report);
}

namespace {
Inspection InspectAt(ByteView file, bool decode_containers, bool read_bytes);
}  // namespace

Inspection Inspect(ByteView file, bool decode_containers) {
  return InspectAt(file, decode_containers, true);
}

Inspection InspectTables(ByteView file) {
  return InspectAt(file, false, false);
}

namespace {

Inspection InspectAt(ByteView file, bool decode_containers, bool read_bytes) {
  Inspection result;
  result.file_size = file.size();
  try {
    if (LooksLikePe(file)) {
      InspectWindows(file, result, read_bytes);
    } else if (LooksLikeElf(file)) {
      InspectPosix(file, result, read_bytes);
    } else {
      throw InputError("is no program (neither a Windows nor an ELF program)");
    }
  } catch (const Malformed& error) {
    throw InputError(std::string("is damaged: ") + error.what());
  }
  if (result.entries.empty()) throw InputError("carries no payload (a stub?)");
  std::array<bool, RowCount> present{};
  for (ListedEntry& e : result.entries) {
    if (!e.row) continue;
    e.file_name = FileName(*e.row);
    present[*e.row] = true;
  }
  for (std::size_t row = 0; row < RowCount; ++row)
    if (!present[row]) result.missing.push_back(row);
  // Every container entry the program finds is checked whole, unless the caller knows its bytes
  // already; one failing its checksum is reported as damaged and not decoded.
  if (decode_containers)
    for (ListedEntry& e : result.entries) {
      if (!e.row || e.state == ListedEntry::State::Damaged) continue;
      const std::uint8_t* data = file.data() + e.offset;
      const auto size = static_cast<std::size_t>(e.size);
      if (*e.row != Setup_Brimvale::SetupContainerRow) {
        e.container_damage = EntryDamage(*e.row, data, size);
        continue;
      }
      Bytes head;
      e.container_damage = SetupDamage(data, size, head);
      // The program expands and starts it: a setup program of another kind would not run.
      if (e.container_damage.empty())
        e.container_damage = SetupKindProblem(file, head, "the pre-installer");
    }
  return result;
}

}  // namespace

std::vector<std::string> Problems(const Inspection& inspection, bool payload_only) {
  std::vector<std::string> problems;
  for (const std::size_t row : inspection.missing)
    problems.push_back("entry " + ResourceName(row) + " (" + FileName(row) + ") is missing");
  if (inspection.checksum_table && !inspection.checksum_table_whole)
    problems.push_back("the checksum table is damaged");
  problems.insert(problems.end(), inspection.lookup_problems.begin(),
                  inspection.lookup_problems.end());
  for (const ListedEntry& e : inspection.entries)
    if (e.state == ListedEntry::State::Damaged)
      problems.push_back("entry " + e.resource + " (" + e.file_name + ") fails its checksum");
  for (const ListedEntry& e : inspection.entries)
    if (!e.container_damage.empty())
      problems.push_back("entry " + e.resource + " (" + e.file_name + "): " + e.container_damage);
  if (payload_only) return problems;
  if (inspection.kind == ProgramKind::Windows && !inspection.checksum_table)
    problems.push_back("no checksum table: the entries cannot be checked (made by another tool?)");
  if (inspection.signature &&
      inspection.signature_offset + inspection.signature_size > inspection.file_size)
    problems.push_back("the certificate table runs past the end of the file");
  problems.insert(problems.end(), inspection.signature_problems.begin(),
                  inspection.signature_problems.end());
  if (!inspection.pe_checksum_right)
    problems.push_back("the PE header's checksum does not match the file");
  if (inspection.after_signature != 0)
    problems.push_back(std::to_string(inspection.after_signature) +
                       " bytes follow the signature, which does not cover them");
  return problems;
}

}  // namespace preinst
