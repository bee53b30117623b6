// publish: the pre-installer's two forms written and read back, with every input checked first.
#include "tools/preinst/publish.h"

#include <algorithm>
#include <string_view>

#include "decompress/container.h"
#include "driver/payload_table.h"
#include "payload/crc32c.h"
#include "payload/payload_format.h"
#include "payload/resource_checksums.h"
#include "payload/stub_marker.h"
#include "tools/preinst/elf_image.h"
#include "tools/preinst/pe_image.h"
#include "tools/preinst/pe_resources.h"

namespace preinst {
namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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
bool HasMarker(const Bytes& file, std::uint64_t from, std::uint64_t to) {
  const std::string_view marker(payload::StubMarker, sizeof payload::StubMarker);
  if (to > file.size() || from > to) return false;
  const auto begin = file.begin() + static_cast<std::ptrdiff_t>(from);
  const auto end = file.begin() + static_cast<std::ptrdiff_t>(to);
  return std::search(begin, end, marker.begin(), marker.end()) != end;
}

// A Windows stub carries the marker in a section other than its resources, which may hold any
// payload.
bool PeHasMarker(const Bytes& file, const PeImage& pe) {
  const int resources = pe.SectionOf(pe.Directory(ResourceDirectory).address);
  for (std::size_t i = 0; i < pe.sections.size(); ++i) {
    const PeSection& s = pe.sections[i];
    if (static_cast<int>(i) == resources || s.raw_size == 0) continue;
    if (HasMarker(file, s.raw_pointer, std::uint64_t{s.raw_pointer} + s.raw_size)) return true;
  }
  return false;
}

bool IsPayloadResource(const Resource& r) {
  return r.type.Is("FILE") || r.type.Is(payload::ChecksumTableType);
}

const std::string NotOurs =
    "is no stub of Setup_Brimvale (it lacks the stub's marker): make it from "
    "Setup_Brimvale_stub.exe or Setup_Brimvale_stub";
const std::string HasPayload =
    "carries a payload already; give --replace to swap it for the new one";

Bytes MakeWindows(const Bytes& stub, std::array<Bytes, RowCount> payload,
                  const MakeOptions& options) {
  const PeImage pe = ParsePe(stub);
  if (pe.Directory(CertificateDirectory).size != 0)
    throw InputError("is signed: make the pre-installer from the unsigned stub, then sign it");
  if (!PeHasMarker(stub, pe)) throw InputError(NotOurs);
  std::vector<Resource> resources = ReadResources(stub, pe);
  const bool has_payload = std::any_of(resources.begin(), resources.end(), IsPayloadResource);
  if (has_payload && !options.replace) throw InputError(HasPayload);
  std::erase_if(resources, IsPayloadResource);
  EditVersion(resources, options.version);
  if (options.icon) ReplaceIcon(resources, *options.icon);

  std::uint64_t payload_size = 0;
  for (const Bytes& entry : payload)
    payload_size += entry.size();
  const std::string too_large = WindowsSizeProblem(stub.size(), payload_size);
  if (!too_large.empty()) throw InputError(too_large);
  std::vector<payload::ChecksumRow> rows;
  for (std::size_t row = 0; row < RowCount; ++row) {
    rows.push_back({ResourceName(row), static_cast<std::uint32_t>(payload[row].size()),
                    payload::Crc32c(payload[row].data(), payload[row].size())});
  }
  for (std::size_t row = 0; row < RowCount; ++row) {
    Resource r;
    r.type = ResourceId::Name("FILE");
    r.name = ResourceId::Name(ResourceName(row));
    r.language = LanguageGerman;
    r.data = std::move(payload[row]);
    resources.push_back(std::move(r));
  }
  Resource table;
  table.type = ResourceId::Name(payload::ChecksumTableType);
  table.name = ResourceId::Name(payload::ChecksumTableName);
  table.language = LanguageGerman;
  const std::string table_bytes = payload::BuildChecksumTable(rows);
  table.data.assign(table_bytes.begin(), table_bytes.end());
  resources.push_back(std::move(table));
  const Bytes section = BuildResourceSection(std::move(resources), ResourceSectionRva(pe));
  return WithResourceSection(stub, pe, section);
}

Bytes MakePosix(const Bytes& stub, const std::array<Bytes, RowCount>& payload,
                const MakeOptions& options) {
  if (options.version.Any() || options.icon)
    throw UsageError("the version and icon options are for a Windows stub");
  const std::uint64_t end = ElfEnd(stub);
  if (!HasMarker(stub, 0, end)) throw InputError(NotOurs);
  if (end != stub.size() && !options.replace) throw InputError(HasPayload);
  std::uint64_t total = end + 1024;
  for (const Bytes& entry : payload)
    total += entry.size() + 64;
  Bytes out;
  out.reserve(static_cast<std::size_t>(total));
  out.assign(stub.begin(), stub.begin() + static_cast<std::ptrdiff_t>(end));
  std::vector<payload::EntryInfo> entries;
  for (std::size_t row = 0; row < RowCount; ++row) {
    payload::EntryInfo entry;
    entry.kind = Setup_Brimvale::ResourceKind;
    entry.name = ResourceName(row);
    entry.offset = out.size();
    entry.size = payload[row].size();
    entry.crc = payload::Crc32c(payload[row].data(), payload[row].size());
    out.insert(out.end(), payload[row].begin(), payload[row].end());
    entries.push_back(entry);
  }
  const std::string tail = payload::BuildDirectoryAndTrailer(entries, out.size());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

void InspectWindows(const Bytes& file, Inspection& result) {
  result.kind = ProgramKind::Windows;
  const PeImage pe = ParsePe(file);
  const std::vector<Resource> resources = ReadResources(file, pe);
  const Resource* table = nullptr;
  for (const Resource& r : resources)
    if (r.type.Is(payload::ChecksumTableType) && r.name.Is(payload::ChecksumTableName)) table = &r;
  std::vector<payload::ChecksumRow> rows;
  result.checksum_table = table != nullptr;
  result.checksum_table_whole =
      table != nullptr && payload::ReadChecksumTable(table->data.data(), table->data.size(), rows);
  for (const Resource& r : resources) {
    if (!r.type.Is("FILE")) continue;
    ListedEntry e;
    e.resource = r.name.Text();
    e.size = r.data.size();
    if (table != nullptr) {
      const bool ok = payload::EntryMatchesTable(table->data.data(), table->data.size(), e.resource,
                                                 r.data.data(), r.data.size());
      e.state = ok ? ListedEntry::State::Ok : ListedEntry::State::Damaged;
    }
    e.offset = r.file_offset;
    result.entries.push_back(e);
  }
  const DataDirectory cert = pe.Directory(CertificateDirectory);
  if (cert.size != 0) {
    result.signature = true;
    result.signature_offset = cert.address;
    result.signature_size = cert.size;
    const std::uint64_t end = std::uint64_t{cert.address} + cert.size;
    result.after_signature = end <= file.size() ? file.size() - end : 0;
  }
  result.pe_checksum_right =
      Get32(file, ChecksumOffset(pe)) == PeChecksum(file, ChecksumOffset(pe));
}

void InspectPosix(const Bytes& file, Inspection& result) {
  result.kind = ProgramKind::Posix;
  const std::uint64_t end = ElfEnd(file);
  if (end == file.size()) return;  // a stub: no payload
  std::vector<payload::EntryInfo> entries;
  if (!payload::ReadEntries(file.data(), file.size(), entries))
    throw InputError("its appended payload is damaged or cut off (its directory fails its check)");
  for (const payload::EntryInfo& info : entries) {
    if (!SameIgnoringCase(info.kind, Setup_Brimvale::ResourceKind)) continue;
    ListedEntry e;
    e.resource = info.name;
    e.size = info.size;
    e.offset = info.offset;
    const bool ok =
        payload::Crc32c(file.data() + info.offset, static_cast<std::size_t>(info.size)) == info.crc;
    e.state = ok ? ListedEntry::State::Ok : ListedEntry::State::Damaged;
    result.entries.push_back(e);
  }
}

}  // namespace

std::string WindowsSizeProblem(std::uint64_t stub_size, std::uint64_t payload_size) {
  // The resource directory, the table and the alignment add a few hundred bytes more.
  constexpr std::uint64_t overhead = 4096;
  if (stub_size + payload_size + overhead <= MaxWindowsProgram) return "";
  return "the payload of " + std::to_string(payload_size) + " bytes makes the program larger " +
         "than the " + std::to_string(MaxWindowsProgram >> 20) +
         " MiB that a 32-bit Windows program can map when it starts";
}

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
  for (std::size_t row = 0; row < RowCount; ++row) {
    const std::string damage = EntryDamage(row, payload[row].data(), payload[row].size());
    if (!damage.empty()) throw PayloadError(row, damage);
  }
  try {
    if (LooksLikePe(stub)) return MakeWindows(stub, std::move(payload), options);
    if (LooksLikeElf(stub)) return MakePosix(stub, payload, options);
  } catch (const Malformed& error) {
    throw InputError(std::string("is damaged or not a program stub: ") + error.what());
  }
  throw InputError("is no program (neither a Windows nor an ELF program)");
}

Inspection Inspect(const Bytes& file) {
  Inspection result;
  result.file_size = file.size();
  try {
    if (LooksLikePe(file)) {
      InspectWindows(file, result);
    } else if (LooksLikeElf(file)) {
      InspectPosix(file, result);
    } else {
      throw InputError("is no program (neither a Windows nor an ELF program)");
    }
  } catch (const Malformed& error) {
    throw InputError(std::string("is damaged: ") + error.what());
  }
  if (result.entries.empty()) throw InputError("carries no payload (a stub?)");
  std::array<bool, RowCount> present{};
  for (ListedEntry& e : result.entries) {
    const std::optional<std::size_t> row = RowOfName(e.resource);
    e.file_name = row ? FileName(*row) : "-";
    if (row) present[*row] = true;
  }
  for (std::size_t row = 0; row < RowCount; ++row)
    if (!present[row]) result.missing.push_back(row);
  // Every container entry is checked whole; one failing its checksum is reported as damaged and
  // not decoded.
  for (ListedEntry& e : result.entries) {
    const std::optional<std::size_t> row = RowOfName(e.resource);
    if (row && e.state != ListedEntry::State::Damaged)
      e.container_damage =
          EntryDamage(*row, file.data() + e.offset, static_cast<std::size_t>(e.size));
  }
  return result;
}

std::vector<std::string> Problems(const Inspection& inspection, bool payload_only) {
  std::vector<std::string> problems;
  for (const std::size_t row : inspection.missing)
    problems.push_back("entry " + ResourceName(row) + " (" + FileName(row) + ") is missing");
  if (inspection.checksum_table && !inspection.checksum_table_whole)
    problems.push_back("the checksum table is damaged");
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
  if (!inspection.pe_checksum_right)
    problems.push_back("the PE header's checksum does not match the file");
  if (inspection.after_signature != 0)
    problems.push_back(std::to_string(inspection.after_signature) +
                       " bytes follow the signature, which does not cover them");
  return problems;
}

}  // namespace preinst
