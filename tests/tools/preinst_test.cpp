// preinst's work in memory: every container entry checked by make and verify, the PE resource
// writer on a small program made here, the ELF form on the real POSIX stub, and damaged stubs of
// both kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decompress/container.h"
#include "encode/encode.h"
#include "payload/crc32c.h"
#include "payload/payload_format.h"
#include "payload/resource_checksums.h"
#include "payload/stub_marker.h"
#include "tests/support/lzh_stream.h"
#include "tests/support/small_programs.h"
#include "tests/support/temp_dir.h"
#include "tools/preinst/certificates.h"
#include "tools/preinst/identity.h"
#include "tools/preinst/make_file.h"
#include "tools/preinst/pe_image.h"
#include "tools/preinst/pe_resources.h"
#include "tools/preinst/printable.h"
#include "tools/preinst/publish.h"
#include "tools/preinst/resource_lookup.h"

namespace {

using preinst::Bytes;

// Tests the container check and the making of pre-installers by building inputs in memory, running
// them through the library and reading the results back. Payload gives the eight rows,
// MakePreinstaller joins them to a stub, and ParsePe with ReadResources, or Inspect, takes the
// program apart again for comparison with what went in. Generated data depends on seeds alone,
// which lets whole files be compared byte for byte. The interop containers and the POSIX stub come
// from disk, through paths the build defines.
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// A file that cannot be opened gives an empty vector and no error, so a caller that needs the
// content has to check for that, as AppendsThePayloadAndReadsItBack does.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes Container(const Bytes& data) {
  return encode::CompressBuffer(data.data(), data.size());
}

// mt19937 yields the same sequence for the same seed, so equal arguments give equal bytes. The
// tests that compare whole programs made from separate calls of Payload rest on this.
Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes b(n);
  for (auto& byte : b)
    byte = static_cast<std::uint8_t>(random() % 7);  // compressible, with matches
  return b;
}

using TestPe = testsupport::SmallPe;

bool IsContainerRow(std::size_t row) {
  return Setup_Brimvale::PayloadTable[row].Form != Setup_Brimvale::EntryForm::Plain;
}

// The first bytes of a Windows program for i386, all that make and verify look at of a setup
// program: the MS-DOS header pointing to the PE header, and its machine.
Bytes SetupPe(std::uint16_t machine = 0x14C) {
  Bytes b(0x58, 0);
  b[0] = 'M';
  b[1] = 'Z';
  preinst::Set32(b, 0x3C, 0x40);
  b[0x40] = 'P';
  b[0x41] = 'E';
  preinst::Set16(b, 0x44, machine);
  return b;
}

// Eight entries of their rows' forms: bytes of their own, and a container of such bytes on every
// container row; the setup program's of the stub's kind: for a Windows stub a small Windows
// program, for a POSIX stub a script.
std::array<Bytes, preinst::RowCount> Payload(unsigned seed, bool windows = true) {
  std::array<Bytes, preinst::RowCount> p;
  for (std::size_t row = 0; row < preinst::RowCount; ++row) {
    p[row] = RandomBytes(100 * row + seed, static_cast<unsigned>(row + seed));
    if (IsContainerRow(row)) p[row] = Container(p[row]);
  }
  p[Setup_Brimvale::SetupContainerRow] =
      Container(windows ? SetupPe() : Text("#!/bin/sh\necho setup\n"));
  return p;
}
std::array<Bytes, preinst::RowCount> PosixPayload(unsigned seed) {
  return Payload(seed, false);
}

// A program made without make's checks: the payload as FILE resources (Windows, without a
// checksum table) or appended with its directory (POSIX).
Bytes Unchecked(bool windows, const std::array<Bytes, 8>& payload) {
  if (windows) {
    TestPe scripted;
    for (std::size_t k = 0; k < preinst::RowCount; ++k) {
      preinst::Resource r;
      r.type = preinst::ResourceId::Name("FILE");
      r.name = preinst::ResourceId::Name(preinst::ResourceName(k));
      r.language = 1031;
      r.data = payload[k];
      scripted.resources.push_back(r);
    }
    return scripted.Build();
  }
  Bytes out = ReadAll(PREINST_POSIX_STUB);
  std::vector<payload::EntryInfo> entries;
  for (std::size_t r = 0; r < preinst::RowCount; ++r) {
    entries.push_back({"FILE", preinst::ResourceName(r), out.size(), payload[r].size(),
                       payload::Crc32c(payload[r].data(), payload[r].size())});
    out.insert(out.end(), payload[r].begin(), payload[r].end());
  }
  const std::string tail = payload::BuildDirectoryAndTrailer(entries, out.size());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Containers damaged in every way the check knows, each with the text hzl test gives for it.
struct DamagedContainer {
  const char* what;
  Bytes bytes;
};
std::vector<DamagedContainer> DamagedContainers() {
  // Small: the test's program holds its resources in one small section.
  const Bytes good = Container(RandomBytes(3000, 7));
  Bytes negative = good;
  preinst::Set32(negative, 4, 0xFFFFFFFFu);
  Bytes no_magic = good;
  no_magic[0] = '?';
  Bytes trailing = good;
  trailing.insert(trailing.end(), {0, 0, 0});
  const Bytes stream = testsupport::StreamBuilder().Literal('a').Match(10, 0).Finish();
  const std::string crossing = testsupport::Container(5, stream);
  return {
      {"empty", {}},
      {"a short header", Bytes(good.begin(), good.begin() + 7)},
      {"plain text", Text("#!/bin/sh\necho setup\n")},
      {"no magic", no_magic},
      {"a negative length", negative},
      {"cut by one byte", Bytes(good.begin(), good.end() - 1)},
      {"cut in half",
       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
      {"3 trailing bytes", trailing},
      {"a match across the length", Text(crossing)},
  };
}

// --- Every container entry checked ---------------------------------------------------------------

TEST(ContainerEntries, MakeRefusesEveryDamagedContainerInEveryContainerRow) {
  const Bytes stub = TestPe().Build();
  const Bytes made = preinst::MakePreinstaller(stub, Payload(1), {});
  for (const DamagedContainer& c : DamagedContainers()) {
    const std::string damage = container::ContainerDamage(c.bytes.data(), c.bytes.size());
    ASSERT_FALSE(damage.empty()) << c.what;
    for (std::size_t row = 0; row < preinst::RowCount; ++row) {
      SCOPED_TRACE(std::string(c.what) + " as " + preinst::FileName(row));
      auto payload = Payload(1);
      payload[row] = c.bytes;
      EXPECT_EQ(preinst::EntryDamage(row, c.bytes.data(), c.bytes.size()),
                IsContainerRow(row) ? damage : "");
      if (!IsContainerRow(row)) {
        EXPECT_NO_THROW((void)preinst::MakePreinstaller(stub, payload, {}));
        continue;
      }
      try {
        (void)preinst::MakePreinstaller(stub, payload, {});
        ADD_FAILURE() << "made";
      } catch (const preinst::PayloadError& error) {
        EXPECT_EQ(error.Row(), row);
        EXPECT_EQ(error.what(), damage);
      }
      // Before the stub is looked at: the same for one that already carries a payload.
      EXPECT_THROW((void)preinst::MakePreinstaller(made, payload, {}), preinst::PayloadError);
    }
  }
}

TEST(ContainerEntries, VerifyReportsEveryDamagedContainerEntry) {
  // FILE resources without a checksum table, as a resource script gives them: nothing stops a
  // damaged container from being carried, so verify decodes each.
  for (const DamagedContainer& c : DamagedContainers()) {
    const std::string damage = container::ContainerDamage(c.bytes.data(), c.bytes.size());
    for (std::size_t row = 0; row < preinst::RowCount; ++row) {
      SCOPED_TRACE(std::string(c.what) + " as " + preinst::FileName(row));
      auto payload = Payload(2);
      payload[row] = c.bytes;
      const preinst::Inspection inspection = preinst::Inspect(Unchecked(true, payload));
      const auto problems = preinst::Problems(inspection, true);
      if (!IsContainerRow(row)) {
        EXPECT_TRUE(problems.empty()) << problems.front();
        continue;
      }
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0], "entry " + preinst::ResourceName(row) + " (" + preinst::FileName(row) +
                                 "): " + damage);
    }
  }
}

// --- A small PE32 program of our own kind ------------------------------------------------------

const preinst::Resource* Find(const std::vector<preinst::Resource>& resources,
                              const preinst::ResourceId& type, const preinst::ResourceId& name) {
  for (const preinst::Resource& r : resources)
    if (r.type == type && r.name == name) return &r;
  return nullptr;
}

TEST(PeWriter, AddsTheEntriesAndTheTableAndKeepsEveryHeaderRight) {
  const Bytes stub = TestPe().Build();
  const auto payload = Payload(1);
  const Bytes out = preinst::MakePreinstaller(stub, payload, {});
  const preinst::PeImage pe = preinst::ParsePe(out);
  // The relocations moved down into the old .rsrc's place, the new .rsrc behind them: one
  // resource section, which every reader of the program finds.
  ASSERT_EQ(pe.sections.size(), 3u);
  const preinst::PeSection& reloc = pe.sections[1];
  EXPECT_EQ(reloc.name, ".reloc");
  EXPECT_EQ(reloc.virtual_address, 0x2000u);
  EXPECT_EQ(reloc.characteristics, 0x42000040u);
  EXPECT_EQ(reloc.virtual_size, 0x20u);
  EXPECT_EQ(pe.Directory(preinst::RelocationDirectory).address, 0x2000u);
  EXPECT_EQ(pe.Directory(preinst::RelocationDirectory).size, 0x20u);
  EXPECT_EQ(Bytes(out.begin() + reloc.raw_pointer, out.begin() + reloc.raw_pointer + 0x20),
            Bytes(0x20, 1));
  const preinst::PeSection& last = pe.sections.back();
  EXPECT_EQ(last.name, ".rsrc");
  EXPECT_EQ(last.virtual_address, 0x3000u);
  EXPECT_EQ(last.characteristics, 0x40000040u);
  EXPECT_EQ(last.raw_pointer % 0x200, 0u);
  EXPECT_EQ(last.raw_size % 0x200, 0u);
  EXPECT_EQ(std::uint64_t{reloc.raw_pointer} + reloc.raw_size, last.raw_pointer);
  EXPECT_EQ(std::uint64_t{last.raw_pointer} + last.raw_size, out.size());
  EXPECT_EQ(pe.Directory(preinst::ResourceDirectory).address, 0x3000u);
  EXPECT_EQ(pe.Directory(preinst::ResourceDirectory).size, last.virtual_size);
  EXPECT_EQ(preinst::Get32(out, pe.optional_offset + 56),
            preinst::AlignUp(0x3000 + last.virtual_size, 0x1000));
  std::uint32_t initialized = 0;
  for (const preinst::PeSection& s : pe.sections)
    if ((s.characteristics & 0x40) != 0) initialized += s.raw_size;
  EXPECT_EQ(preinst::Get32(out, pe.optional_offset + 8), initialized);
  EXPECT_EQ(preinst::Get32(out, preinst::ChecksumOffset(pe)),
            preinst::PeChecksum(out, preinst::ChecksumOffset(pe)));
  // The code is the stub's, byte for byte.
  EXPECT_TRUE(std::equal(stub.begin() + 0x400, stub.begin() + 0x600, out.begin() + 0x400));

  const std::vector<preinst::Resource> resources = preinst::ReadResources(out, pe);
  ASSERT_EQ(resources.size(), 1u + 8u + 1u);
  const preinst::Resource* manifest =
      Find(resources, preinst::ResourceId::Number(24), preinst::ResourceId::Number(1));
  ASSERT_NE(manifest, nullptr);
  EXPECT_EQ(manifest->data, TestPe::Manifest().data);
  EXPECT_EQ(manifest->language, 1033);
  std::vector<payload::ChecksumRow> rows;
  const preinst::Resource* table =
      Find(resources, preinst::ResourceId::Name("CRC32C"), preinst::ResourceId::Name("FILE"));
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(payload::ReadChecksumTable(table->data.data(), table->data.size(), rows));
  ASSERT_EQ(rows.size(), 8u);
  for (std::size_t row = 0; row < 8; ++row) {
    const preinst::Resource* entry =
        Find(resources, preinst::ResourceId::Name("FILE"),
             preinst::ResourceId::Name("TEST" + std::to_string(row + 1)));
    ASSERT_NE(entry, nullptr) << row;
    EXPECT_EQ(entry->data, payload[row]);
    EXPECT_EQ(entry->language, 1031);
    EXPECT_EQ(entry->file_offset % 8, 0u) << "data 8-byte aligned";
    EXPECT_TRUE(payload::EntryMatchesTable(table->data.data(), table->data.size(),
                                           "Test" + std::to_string(row + 1), entry->data.data(),
                                           entry->data.size()));
  }
  // The directory's order: named types (CRC32C, FILE) before numbered ones.
  EXPECT_TRUE(resources[0].type.Is("CRC32C"));
  EXPECT_TRUE(resources[1].type.Is("FILE"));
  EXPECT_TRUE(resources.back().type.Is(preinst::RtManifest));
}

TEST(PeWriter, BehindDataThatCannotMoveTheNewSectionGoesLast) {
  // The section behind .rsrc is not named as the relocations, so nothing may move: the new .rsrc
  // goes behind it, and the old one stays unused.
  TestPe unlisted;
  unlisted.relocations_listed = false;
  const Bytes stub = unlisted.Build();
  const Bytes out = preinst::MakePreinstaller(stub, Payload(1), {});
  const preinst::PeImage pe = preinst::ParsePe(out);
  ASSERT_EQ(pe.sections.size(), 4u);
  EXPECT_EQ(pe.sections[2].virtual_address, 0x3000u);
  EXPECT_EQ(pe.sections.back().virtual_address, 0x4000u);
  EXPECT_EQ(pe.Directory(preinst::ResourceDirectory).address, 0x4000u);
  EXPECT_TRUE(std::equal(stub.begin() + 0x400, stub.end(), out.begin() + 0x400));
}

TEST(PeWriter, IsDeterministicAndReplacesItsOwnSectionInPlace) {
  const Bytes stub = TestPe().Build();
  const Bytes a = preinst::MakePreinstaller(stub, Payload(1), {});
  EXPECT_EQ(a, preinst::MakePreinstaller(stub, Payload(1), {}));
  const Bytes b = preinst::MakePreinstaller(stub, Payload(2), {});
  // Payload(2) makes seven of the rows one byte longer than Payload(1) does. Equality with b
  // therefore shows that replacing drops the old section entirely and works out sizes, offsets and
  // checksum anew.
  preinst::MakeOptions replace;
  replace.replace = true;
  // Swapping the payload of a finished program gives the very file made from the stub.
  EXPECT_EQ(preinst::MakePreinstaller(a, Payload(2), replace), b);
  // The way back to the shorter payload must leave nothing of the longer one behind.
  EXPECT_EQ(preinst::MakePreinstaller(b, Payload(1), replace), a);
}

TEST(PeWriter, RefusesStubsItCannotOrMustNotChange) {
  TestPe foreign;
  foreign.marker = false;
  TestPe signed_stub;
  signed_stub.certificate_size = 0x100;
  TestPe no_room;
  no_room.size_of_headers = 0x200;     // the three headers end at 0x1A0 + 120: no fourth fits
  no_room.relocations_listed = false;  // so a fourth is needed
  Bytes trailing = TestPe().Build();
  trailing.push_back(0);
  const Bytes finished = preinst::MakePreinstaller(TestPe().Build(), Payload(1), {});
  TestPe windres_made;  // FILE resources of a resource script, no checksum table
  preinst::Resource file;
  file.type = preinst::ResourceId::Name("FILE");
  file.name = preinst::ResourceId::Name("TEST1");
  file.data = Text("x");
  windres_made.resources.push_back(file);
  struct Case {
    const char* what;
    Bytes stub;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"another program", foreign.Build(), "is no stub of Setup_Brimvale"},
      {"signed", signed_stub.Build(), "is signed"},
      {"no room for a header", no_room.Build(), "no room for one more section header"},
      {"bytes behind it", trailing, "bytes behind the last section"},
      {"a finished pre-installer", finished, "carries a payload already"},
      {"a resource script's payload", windres_made.Build(), "carries a payload already"},
      {"no program", Text("just some text, long enough to be looked at as a program"),
       "is no program"},
  };
  for (const Case& c : cases) {
    try {
      (void)preinst::MakePreinstaller(c.stub, Payload(1), {});
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const preinst::InputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
          << c.what << ": " << error.what();
    }
  }
}

TEST(PeWriter, APayloadPastWhatAProgramCanMapIsRefused) {
  const std::uint64_t stub = 330000, room = preinst::MaxWindowsProgram - stub - 4096;
  EXPECT_EQ(preinst::WindowsSizeProblem(stub, room), "");
  const std::string problem = preinst::WindowsSizeProblem(stub, room + 1);
  EXPECT_NE(problem.find("bytes would make the program larger than the 1536 MiB a 32-bit Windows "
                         "program can map when it starts"),
            std::string::npos)
      << problem;
}

TEST(PeWriter, VersionAndIconOptions) {
  preinst::MakeOptions options;
  // Only the numbers are given here, with no FileVersion or ProductVersion among the strings. The
  // checks below expect both strings to be made from them.
  options.version.file_version = preinst::VersionNumbers{2, 3, 4, 5};
  options.version.product_version = preinst::VersionNumbers{2, 3, 0, 0};
  options.version.strings = {{"CompanyName", "Brimvale GmbH"}, {"LegalCopyright", "© 2026"}};
  // An .ico with two images: the directory, then the images' bytes.
  Bytes ico;
  preinst::Put16(ico, 0);
  preinst::Put16(ico, 1);
  preinst::Put16(ico, 2);
  const std::vector<Bytes> images = {Bytes(40, 0xA1), Bytes(68, 0xB2)};
  // Image data starts behind the 6-byte header and two 16-byte records, at 38; the 40 bytes of the
  // first image put the second at 78.
  std::uint32_t at = 6 + 2 * 16;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Serves as width and height: 16 for the first image, 32 for the second.
    const std::uint8_t side = static_cast<std::uint8_t>(16 * (i + 1));
    ico.insert(ico.end(), {side, side, 0, 0});
    preinst::Put16(ico, 1);
    preinst::Put16(ico, 32);
    preinst::Put32(ico, images[i].size());
    preinst::Put32(ico, at);
    at += static_cast<std::uint32_t>(images[i].size());
  }
  for (const Bytes& image : images)
    ico.insert(ico.end(), image.begin(), image.end());
  options.icon = ico;
  const Bytes out = preinst::MakePreinstaller(TestPe().Build(), Payload(1), options);
  const auto resources = preinst::ReadResources(out, preinst::ParsePe(out));
  const preinst::Resource* version =
      Find(resources, preinst::ResourceId::Number(16), preinst::ResourceId::Number(1));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->language, 1031);
  const preinst::VersionBlock root = preinst::ParseVersionInfo(version->data);
  EXPECT_EQ(preinst::SerializeVersionInfo(root), version->data) << "read back as written";
  EXPECT_EQ(preinst::FileVersion(root), (preinst::VersionNumbers{2, 3, 4, 5}));
  const auto strings = preinst::VersionStrings(root);
  // The fallback text equals no expected value, so a missing key shows up as a plain mismatch.
  auto string_of = [&](const std::string& key) {
    for (const auto& [k, v] : strings)
      if (k == key) return v;
    return std::string("(none)");
  };
  EXPECT_EQ(string_of("CompanyName"), "Brimvale GmbH");
  EXPECT_EQ(string_of("LegalCopyright"), "© 2026");
  EXPECT_EQ(string_of("FileVersion"), "2.3.4.5");
  EXPECT_EQ(string_of("ProductVersion"), "2.3.0.0");
  // The images are numbered from 1 in the order of the .ico, so entry id holds images[id - 1].
  for (std::uint16_t id = 1; id <= 2; ++id) {
    const preinst::Resource* image =
        Find(resources, preinst::ResourceId::Number(3), preinst::ResourceId::Number(id));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data, images[id - 1u]);
  }
  const preinst::Resource* group =
      Find(resources, preinst::ResourceId::Number(14), preinst::ResourceId::Number(1));
  ASSERT_NE(group, nullptr);
  // In a program an icon record takes 14 bytes, not 16: the 4-byte file offset gives way to a
  // 2-byte number at byte 12 of the record. The numbers are thus at 18 and 32, and the second
  // image's size is at 28.
  ASSERT_EQ(group->data.size(), 6u + 2 * 14);
  EXPECT_EQ(preinst::Get16(group->data, 6 + 12), 1);       // the first record's RT_ICON number
  EXPECT_EQ(preinst::Get16(group->data, 6 + 14 + 12), 2);  // the second's
  EXPECT_EQ(preinst::Get32(group->data, 6 + 14 + 8), 68u);

  // Editing again changes the strings in place and adds none twice.
  preinst::MakeOptions again;
  // out carries a payload already and would be refused without this. Only CompanyName is given
  // below, so the other strings have to survive from the first edit.
  again.replace = true;
  again.version.strings = {{"CompanyName", "Other"}};
  const Bytes out2 = preinst::MakePreinstaller(out, Payload(1), again);
  const auto resources2 = preinst::ReadResources(out2, preinst::ParsePe(out2));
  const auto strings2 = preinst::VersionStrings(preinst::ParseVersionInfo(
      Find(resources2, preinst::ResourceId::Number(16), preinst::ResourceId::Number(1))->data));
  EXPECT_EQ(strings2.size(), strings.size());
  EXPECT_EQ(
      std::count_if(strings2.begin(), strings2.end(),
                    [](const auto& s) { return s.first == "CompanyName" && s.second == "Other"; }),
      1);
}

TEST(VersionNumbers, ParsedOnlyInTheirOwnForm) {
  // Parts left out count as 0.
  EXPECT_EQ(preinst::ParseVersionNumbers("1"), (preinst::VersionNumbers{1, 0, 0, 0}));
  EXPECT_EQ(preinst::ParseVersionNumbers("1.2.3.65535"), (preinst::VersionNumbers{1, 2, 3, 65535}));
  // Refused are empty parts at the start, in the middle or at the end, a fifth part, a value that
  // does not fit 16 bits, letters, a sign and a trailing space.
  for (const char* bad : {"", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.x", "-1", "1 "})
    EXPECT_FALSE(preinst::ParseVersionNumbers(bad)) << bad;
}

TEST(PeReader, AProgramWithoutTheTableListsItsEntriesAsUnchecked) {
  // FILE resources as a resource script gives them: all eight, no checksum table.
  const preinst::Inspection inspection = preinst::Inspect(Unchecked(true, Payload(5)));
  EXPECT_EQ(inspection.kind, preinst::ProgramKind::Windows);
  ASSERT_EQ(inspection.entries.size(), 8u);
  for (const preinst::ListedEntry& e : inspection.entries)
    EXPECT_EQ(e.state, preinst::ListedEntry::State::Unchecked) << e.resource;
  EXPECT_TRUE(inspection.missing.empty());
  // extract may write them; verify has nothing to check them against.
  EXPECT_TRUE(preinst::Problems(inspection, true).empty());
  const auto problems = preinst::Problems(inspection);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("no checksum table", 0), 0u) << problems[0];
}

TEST(PeReader, EveryEntryOfAMadeProgramIsCheckedAndADamagedOneNamed) {
  const auto payload = Payload(6);
  const Bytes good = preinst::MakePreinstaller(TestPe().Build(), payload, {});
  const preinst::Inspection sound = preinst::Inspect(good);
  EXPECT_TRUE(preinst::Problems(sound).empty());
  for (const preinst::ListedEntry& e : sound.entries) {
    ASSERT_EQ(e.state, preinst::ListedEntry::State::Ok) << e.resource;
    if (e.size == 0) continue;
    Bytes damaged = good;
    damaged[static_cast<std::size_t>(e.offset + e.size - 1)] ^= 0x80;
    const preinst::Inspection inspection = preinst::Inspect(damaged);
    for (const preinst::ListedEntry& other : inspection.entries)
      EXPECT_EQ(other.state, other.resource == e.resource ? preinst::ListedEntry::State::Damaged
                                                          : preinst::ListedEntry::State::Ok)
          << e.resource << " damaged, " << other.resource;
    // A container that fails its checksum is not decoded: that is its one problem.
    const auto problems = preinst::Problems(inspection, true);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "entry " + e.resource + " (" + e.file_name + ") fails its checksum");
  }
}

// --- What the program's lookup finds, and what verify refuses -----------------------------------

preinst::Resource FileResource(const std::string& name, std::uint16_t language, Bytes data) {
  preinst::Resource r;
  r.type = preinst::ResourceId::Name("FILE");
  r.name = preinst::ResourceId::Name(name);
  r.language = language;
  r.data = std::move(data);
  return r;
}

// A Windows pre-installer laid out as make lays it out (the eight entries in German and their
// checksum table) with `extra` resources beside them; then each UTF-16 name `from` in it stored
// as `to` (of the same length), which the writer would not do, and the PE checksum made right.
Bytes OddPe(const std::vector<preinst::Resource>& extra,
            const std::vector<std::pair<std::string, std::string>>& renames) {
  TestPe program;
  const auto payload = Payload(8);
  std::vector<payload::ChecksumRow> rows;
  for (std::size_t row = 0; row < preinst::RowCount; ++row) {
    program.resources.push_back(FileResource(preinst::ResourceName(row), 1031, payload[row]));
    rows.push_back({preinst::ResourceName(row), static_cast<std::uint32_t>(payload[row].size()),
                    payload::Crc32c(payload[row].data(), payload[row].size())});
  }
  preinst::Resource table;
  table.type = preinst::ResourceId::Name(payload::ChecksumTableType);
  table.name = preinst::ResourceId::Name(payload::ChecksumTableName);
  table.language = 1031;
  const std::string table_bytes = payload::BuildChecksumTable(rows);
  table.data.assign(table_bytes.begin(), table_bytes.end());
  program.resources.push_back(table);
  program.resources.insert(program.resources.end(), extra.begin(), extra.end());
  Bytes file = program.Build();
  auto utf16 = [](const std::string& ascii) {
    Bytes b;
    for (const char c : ascii)
      preinst::Put16(b, static_cast<std::uint8_t>(c));
    return b;
  };
  for (const auto& [from, to] : renames) {
    const Bytes f = utf16(from), t = utf16(to);
    const auto at = std::search(file.begin(), file.end(), f.begin(), f.end());
    if (at == file.end()) throw std::logic_error("no " + from);
    std::copy(t.begin(), t.end(), at);
  }
  const std::size_t checksum = preinst::ChecksumOffset(preinst::ParsePe(file));
  preinst::Set32(file, checksum, preinst::PeChecksum(file, checksum));
  return file;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines)
    all += line + "\n";
  return all;
}

TEST(PeLookup, TheLoadersSearchDecidesWhatIsListedAndVerifyRefusesWhatItCouldReadOtherwise) {
  const Bytes other = Text("not the entry");
  struct Case {
    const char* what;
    std::vector<preinst::Resource> extra;
    std::vector<std::pair<std::string, std::string>> renames;
    const char* problem;       // a part of one of verify's lines
    int missing_row = -1;      // a row the program does not find
    bool rows_as_made = true;  // every row found is the entry made for it
  };
  const std::vector<Case> cases = {
      {"TEST7 and test7",
       {FileResource("TESU7", 1031, other)},
       {{"TESU7", "test7"}},
       "holds TEST7 2 times, in different cases (TEST7, test7)"},
      {"TEST7 twice in the same case",
       {FileResource("TESU7", 1031, other)},
       {{"TESU7", "TEST7"}},
       "holds TEST7 2 times"},
      {"TEST7 in two languages",
       {FileResource("TEST7", 1033, other)},
       {},
       "holds TEST7 in 2 languages (#1031, #1033): which one Windows takes depends"},
      {"an unknown name",
       {FileResource("TEST9", 1031, other)},
       {},
       "unknown entry TEST9: a FILE resource TEST9 (type FILE, language 1031) the payload "
       "table lacks"},
      {"an unknown number",
       {[&] {
         preinst::Resource r = FileResource("", 1031, other);
         r.name = preinst::ResourceId::Number(5);
         return r;
       }()},
       {},
       "unknown entry #5"},
      {"a name with escape sequences",
       {FileResource("X\x1b[2J\\", 1031, other)},
       {},
       "unknown entry X\\x1b[2J\\\\"},
      {"test3 stored in lower case",
       {},
       {{"TEST3", "test3"}},
       "holds test3, not in upper case: Windows looks names up in upper case",
       2},
      {"TEST3 and TEST4 out of order",
       {},
       {{"TEST3", "TESX3"}, {"TEST4", "TEST3"}, {"TESX3", "TEST4"}},
       "the table of FILE resources is not sorted as Windows' binary search needs (TEST4 before "
       "TEST3)",
       -1,
       false},
      {"a type FILE in another case",
       {[&] {
         preinst::Resource r = FileResource("TEST1", 1031, other);
         r.type = preinst::ResourceId::Name("FILF");
         return r;
       }()},
       {{"FILF", "file"}},
       "the table of resource types holds FILE 2 times, in different cases (FILE, file)"},
  };
  const preinst::Inspection sound = preinst::Inspect(OddPe({}, {}));
  ASSERT_TRUE(preinst::Problems(sound).empty()) << Joined(preinst::Problems(sound));
  for (const Case& c : cases) {
    const preinst::Inspection inspection = preinst::Inspect(OddPe(c.extra, c.renames));
    const std::string problems = Joined(preinst::Problems(inspection, true));
    EXPECT_NE(problems.find(c.problem), std::string::npos) << c.what << ":\n" << problems;
    if (c.missing_row >= 0) {
      EXPECT_EQ(inspection.missing,
                std::vector<std::size_t>{static_cast<std::size_t>(c.missing_row)})
          << c.what;
    }
    // Whatever is listed for a row is the entry the program finds, which is never the other.
    for (const preinst::ListedEntry& e : inspection.entries) {
      if (e.row && c.rows_as_made) {
        EXPECT_EQ(e.size, sound.entries[*e.row].size) << c.what << ": " << e.resource;
      }
    }
  }
}

TEST(PeLookup, BytesOutsideTheImageAreNotFound) {
  // TEST2's data entry pointed past every section: the program's check finds nothing there, and
  // the listing refuses the directory.
  Bytes file = OddPe({}, {});
  const preinst::PeImage pe = preinst::ParsePe(file);
  ASSERT_TRUE(preinst::FindPeResource(file, pe, "FILE", "Test2").inside);
  const std::size_t base = pe.RvaToOffset(pe.Directory(preinst::ResourceDirectory).address, 0);
  preinst::Set32(file, base + preinst::FindPeResource(file, pe, "FILE", "Test2").leaf, 0x00F00000);
  const preinst::ResourceFound found = preinst::FindPeResource(file, pe, "FILE", "Test2");
  EXPECT_TRUE(found.found);
  EXPECT_FALSE(found.inside);
  EXPECT_NE(Joined(found.problems).find("TEST2 at RVA 15728640 lies outside"), std::string::npos);
  EXPECT_THROW((void)preinst::Inspect(file), preinst::InputError);
}

// A certificate table of one entry: the DER SEQUENCE of `der_length` content bytes, `slack`
// bytes behind it inside dwLength, padded to 8 with zeros.
Bytes CertificateTable(std::uint32_t der_length, std::uint32_t slack, std::uint8_t slack_byte,
                       std::uint16_t type = 2) {
  Bytes t(8, 0);
  t.push_back(0x30);
  t.push_back(0x82);
  t.push_back(static_cast<std::uint8_t>(der_length >> 8));
  t.push_back(static_cast<std::uint8_t>(der_length));
  t.insert(t.end(), der_length, 0x5A);
  t.insert(t.end(), slack, slack_byte);
  preinst::Set32(t, 0, t.size());
  preinst::Set16(t, 4, 0x0200);
  preinst::Set16(t, 6, type);
  preinst::PadTo(t, 8);
  return t;
}

TEST(CertificateTable, OnlyZeroPaddingTo8MayFollowTheSignature) {
  const Bytes padded = CertificateTable(1001, 0, 0);  // dwLength 1013, 3 bytes of padding
  Bytes counted = padded;                             // the padding counted in dwLength
  preinst::Set32(counted, 0, counted.size());
  Bytes bigger_directory = padded;  // a directory larger than its entries
  bigger_directory.resize(padded.size() + 8, 0);
  const Bytes unpadded_directory(padded.begin(), padded.end() - 3);  // the padding left out
  const Bytes two = [&] {
    Bytes t = padded;
    t.insert(t.end(), padded.begin(), padded.end());
    return t;
  }();
  struct Case {
    const char* what;
    Bytes table;
    const char* problem;  // empty: none
  };
  const std::vector<Case> cases = {
      {"padding after dwLength", padded, ""},
      {"padding inside dwLength", counted, ""},
      {"32 bytes of slack", CertificateTable(1001, 32, 0x41), "35 bytes follow the signature"},
      {"32 zero bytes of slack", CertificateTable(1000, 32, 0), "36 bytes follow the signature"},
      {"a padding byte that is not zero", CertificateTable(1001, 1, 0x41),
       "1 bytes follow the signature"},
      {"a directory larger than its entries", bigger_directory, "(0) does not fit"},
      {"a directory without the last padding", unpadded_directory, "is not the sum"},
      {"two entries", two, "more than one entry"},
      {"an X.509 entry", CertificateTable(1001, 0, 0, 1), "is no PKCS#7 signature"},
  };
  for (const Case& c : cases) {
    Bytes file = c.table;
    file.insert(file.begin(), 64, 0);
    const std::string problems =
        Joined(preinst::CertificateTableProblems(file, 64, c.table.size()));
    if (std::string(c.problem).empty())
      EXPECT_EQ(problems, "") << c.what;
    else
      EXPECT_NE(problems.find(c.problem), std::string::npos) << c.what << ": " << problems;
  }
}

TEST(Printable, EscapesWhatWouldChangeTheScreen) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TEST1", "TEST1"},
      {"x\x1b[2Jy", "x\\x1b[2Jy"},
      {"a\\b", "a\\\\b"},
      {"tab\tand\nline\x7f", "tab\\x09and\\x0aline\\x7f"},
      {"J\xc3\xbcrgen", "J\xc3\xbcrgen"},   // valid UTF-8 stays
      {"bad\xc3", "bad\\xc3"},              // cut sequence
      {"\xc0\xaf", "\\xc0\\xaf"},           // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"r\xe2\x80\xaei", "r\\u{202e}i"},    // right-to-left override
      {"c1\xc2\x9b", "c1\\u{009b}"},        // C1 control sequence introducer
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(preinst::Printable(in), out) << out;
  EXPECT_EQ(preinst::Printable(std::u16string(u"A\xD800"
                                              u"B")),
            "A\\u{d800}B");
  EXPECT_EQ(preinst::Printable(std::u16string(u"\U0001F600")), "\xf0\x9f\x98\x80");
}

// --- The ELF form on the real stub ------------------------------------------------------------

TEST(ElfForm, AppendsThePayloadAndReadsItBack) {
  const Bytes stub = ReadAll(PREINST_POSIX_STUB);
  ASSERT_FALSE(stub.empty());
  const auto payload = PosixPayload(3);
  const Bytes out = preinst::MakePreinstaller(stub, payload, {});
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), out.begin()));
  const preinst::Inspection inspection = preinst::Inspect(out);
  EXPECT_EQ(inspection.kind, preinst::ProgramKind::Posix);
  ASSERT_EQ(inspection.entries.size(), 8u);
  for (std::size_t row = 0; row < 8; ++row) {
    const preinst::ListedEntry& e = inspection.entries[row];
    EXPECT_EQ(e.resource, preinst::ResourceName(row));
    EXPECT_EQ(e.state, preinst::ListedEntry::State::Ok);
    EXPECT_TRUE(std::equal(payload[row].begin(), payload[row].end(),
                           out.begin() + static_cast<std::ptrdiff_t>(e.offset)));
  }
  EXPECT_TRUE(preinst::Problems(inspection).empty());
  preinst::MakeOptions replace;
  replace.replace = true;
  EXPECT_EQ(preinst::MakePreinstaller(out, PosixPayload(4), replace),
            preinst::MakePreinstaller(stub, PosixPayload(4), {}));
  preinst::MakeOptions windows_only;
  windows_only.version.strings = {{"CompanyName", "x"}};
  EXPECT_THROW((void)preinst::MakePreinstaller(stub, PosixPayload(3), windows_only),
               preinst::UsageError);
}

TEST(ElfForm, RecordsThatShareBytesOrLieInTheProgramAreRefused) {
  const Bytes stub = ReadAll(PREINST_POSIX_STUB);
  ASSERT_FALSE(stub.empty());
  const auto payload = PosixPayload(3);
  // The eight records as make places them, then one edited: bytes and checksums that agree, so
  // that only the placing is odd.
  auto with = [&](std::size_t row, std::uint64_t offset, std::uint64_t size) {
    Bytes out = stub;
    std::vector<payload::EntryInfo> entries;
    for (std::size_t r = 0; r < preinst::RowCount; ++r) {
      entries.push_back({"FILE", preinst::ResourceName(r), out.size(), payload[r].size(),
                         payload::Crc32c(payload[r].data(), payload[r].size())});
      out.insert(out.end(), payload[r].begin(), payload[r].end());
    }
    entries[row].offset = offset;
    entries[row].size = size;
    entries[row].crc = payload::Crc32c(out.data() + offset, static_cast<std::size_t>(size));
    const std::string tail = payload::BuildDirectoryAndTrailer(entries, out.size());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  const std::uint64_t first = stub.size();
  struct Case {
    const char* what;
    Bytes file;
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"TEST2 on TEST1's bytes", with(1, first, payload[0].size()),
       "entries TEST1 and TEST2 overlap"},
      {"TEST3 across TEST1 and TEST2", with(2, first + 1, payload[0].size()),
       "entries TEST1 and TEST3 overlap"},
      {"TEST4 inside the program", with(3, 64, 100),
       "entry TEST4 lies inside the program's own bytes"},
  };
  for (const Case& c : cases) {
    const std::string problems = Joined(preinst::Problems(preinst::Inspect(c.file), true));
    EXPECT_NE(problems.find(c.problem), std::string::npos) << c.what << ":\n" << problems;
  }
}

TEST(PeWriter, AStubItsReaderWouldReadOtherwiseIsRefusedAndSectionSlackIsNoRva) {
  // The relocations' section holds more file bytes than it maps (its raw size past its last
  // page): the relocations move down, the new resources follow right behind their pages, and
  // the reader takes those RVAs for the resources, as the loader does.
  TestPe long_raw;
  Bytes stub = long_raw.Build();
  const preinst::PeImage pe = preinst::ParsePe(stub);
  const std::size_t reloc_header = pe.section_table_offset + 2 * preinst::SectionHeaderSize;
  preinst::Set32(stub, reloc_header + 16, 0x1200);  // SizeOfRawData
  stub.resize(pe.sections[2].raw_pointer + std::size_t{0x1200}, 0);
  const auto payload = Payload(2);
  const Bytes made = preinst::MakePreinstaller(stub, payload, {});
  const preinst::Inspection inspection = preinst::Inspect(made);
  EXPECT_TRUE(preinst::Problems(inspection).empty()) << Joined(preinst::Problems(inspection));
  // A damaged stub whose relocations run past their section's size in memory: refused, as
  // verify refuses the program made from it.
  Bytes damaged = long_raw.Build();
  preinst::Set32(damaged, reloc_header + 8, 0x10);  // VirtualSize, below the 0x20 of relocations
  try {
    (void)preinst::MakePreinstaller(damaged, payload, {});
    ADD_FAILURE() << "made from a stub with its relocations cut";
  } catch (const preinst::InputError& error) {
    EXPECT_NE(std::string(error.what()).find("data directory 5 runs past its section"),
              std::string::npos)
        << error.what();
  }
}

// --- Damaged stubs and pre-installers: refused, never a crash ------------------------------------

// Flips bytes of the headers (where every offset and size is read) and cuts the file at random;
// each result is made into a pre-installer and inspected. Only InputError may come out; what
// is accepted must inspect back as a sound pre-installer.
void Damage(const Bytes& good, std::size_t header_bytes, unsigned seed) {
  std::mt19937 random(seed);
  int refused = 0, accepted = 0;
  for (int round = 0; round < 1500; ++round) {
    Bytes b = good;
    const int flips = 1 + static_cast<int>(random() % 4);
    // The XOR value lies between 1 and 255, so each flip changes its byte, though a second one on
    // the same byte may undo it. The min keeps the index inside an input shorter than
    // header_bytes.
    for (int k = 0; k < flips; ++k)
      b[random() % std::min(header_bytes, b.size())] ^=
          static_cast<std::uint8_t>(1 + random() % 255);
    // Every fifth round, 300 of the 1500, is also cut to a length from 0 to one byte less than the
    // input. Cutting after the flips keeps the modulus above from ever meeting an empty buffer.
    if (round % 5 == 0) b.resize(random() % b.size());
    try {
      const Bytes out = preinst::MakePreinstaller(b, Payload(1), {});
      ++accepted;
      (void)preinst::Inspect(out);
    } catch (const preinst::InputError&) {
      ++refused;
    }
    // The damaged bytes are inspected directly too, whether or not the writer took them.
    // InputError is a proper answer; any other exception leaves the function and fails the test.
    try {
      (void)preinst::Inspect(b);
    } catch (const preinst::InputError&) {
    }
  }
  // Shows that the damage did reach something that is checked. The number accepted is only
  // recorded, since a flip may well be harmless.
  EXPECT_GT(refused, 0);
  ::testing::Test::RecordProperty("accepted", accepted);
}

TEST(DamagedStubs, PeHeadersAndResourcesDamagedAtRandom) {
  // In this file the headers take 0x400 bytes and .text runs from there to 0x600, where .rsrc
  // begins. The range of 0x800 thus covers the headers, .text with the marker and the first 0x200
  // bytes from .rsrc on.
  Damage(TestPe().Build(), 0x600 + 0x200, 11);  // the headers and the old resource section
  // Even undamaged, a finished program is refused here because replace is not set, so this run
  // mostly exercises the direct Inspect of the damaged bytes.
  Damage(preinst::MakePreinstaller(TestPe().Build(), Payload(1), {}), 0x400, 12);
}

TEST(DamagedStubs, ElfHeadersDamagedAtRandom) {
  const Bytes stub = ReadAll(PREINST_POSIX_STUB);
  // Each round copies its whole input, so the cap of 200000 bytes bounds the work of the 1500
  // rounds.
  Damage(Bytes(stub.begin(), stub.begin() + static_cast<std::ptrdiff_t>(
                                                std::min<std::size_t>(stub.size(), 200000))),
         0x400, 13);
  Bytes tail = stub;
  // Keeps the 64-byte ELF header but removes what follows it up to the middle of the file, so the
  // offsets in the header now lead to other bytes or past the end. The flips then stay within
  // those 0x40 header bytes.
  tail.erase(tail.begin() + 64, tail.begin() + static_cast<std::ptrdiff_t>(stub.size() / 2));
  Damage(tail, 0x40, 14);
}

// --- make from files: streamed, the same bytes
// ----------------------------------------------------

// The stub and the eight entries as files in dir; answers their paths by row.
std::array<std::string, preinst::RowCount> WriteInputs(const testsupport::TempDir& dir,
                                                       const Bytes& stub,
                                                       const std::array<Bytes, 8>& payload) {
  testsupport::WriteFile(dir / "stub", std::string(stub.begin(), stub.end()));
  std::array<std::string, preinst::RowCount> paths;
  for (std::size_t row = 0; row < preinst::RowCount; ++row) {
    paths[row] = dir / preinst::FileName(row);
    testsupport::WriteFile(paths[row], std::string(payload[row].begin(), payload[row].end()));
  }
  return paths;
}

// An .ico of one small image.
Bytes OneImageIcon() {
  Bytes ico;
  preinst::Put16(ico, 0);
  preinst::Put16(ico, 1);
  preinst::Put16(ico, 1);
  ico.insert(ico.end(), {16, 16, 0, 0});
  preinst::Put16(ico, 1);
  preinst::Put16(ico, 32);
  preinst::Put32(ico, 40);
  preinst::Put32(ico, 6 + 16);
  ico.insert(ico.end(), 40, 0xC3);
  return ico;
}

TEST(StreamedMake, WritesTheBytesOfTheMakeInMemory) {
  const Bytes posix = ReadAll(PREINST_POSIX_STUB);
  ASSERT_FALSE(posix.empty());
  const Bytes pe = TestPe().Build();
  preinst::MakeOptions identity;
  identity.version.file_version = preinst::VersionNumbers{4, 3, 2, 1};
  identity.version.strings = {{"CompanyName", "Müller & Söhne"}};
  identity.icon = OneImageIcon();
  preinst::MakeOptions replace;
  replace.replace = true;
  // Entries of odd sizes (the PE checksum's words across them), an empty one, one of a megabyte
  // and more (several blocks of the copy).
  auto odd = Payload(5);
  odd[2] = RandomBytes(3 * 1024 * 1024 + 1, 9);
  odd[3].clear();
  struct Case {
    const char* what;
    Bytes stub;
    std::array<Bytes, 8> payload;
    preinst::MakeOptions options;
  };
  const std::vector<Case> cases = {
      {"Windows", pe, Payload(1), {}},
      {"Windows, odd sizes", pe, odd, {}},
      {"Windows, icon and version", pe, Payload(2), identity},
      {"Windows, a finished one's payload replaced",
       preinst::MakePreinstaller(pe, Payload(3), identity), Payload(4), replace},
      {"POSIX", posix, PosixPayload(1), {}},
      {"POSIX, odd sizes",
       posix,
       [&] {
         auto p = odd;
         p[Setup_Brimvale::SetupContainerRow] = PosixPayload(1)[Setup_Brimvale::SetupContainerRow];
         return p;
       }(),
       {}},
      {"POSIX, a finished one's payload replaced",
       preinst::MakePreinstaller(posix, PosixPayload(3), {}), PosixPayload(4), replace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testsupport::TempDir dir;
    const auto paths = WriteInputs(dir, c.stub, c.payload);
    const std::string out = dir / "out";
    EXPECT_EQ(preinst::MakeFile(dir / "stub", paths, out, c.options,
                                platform::TemporaryFile::Replace::Nothing),
              "");
    const std::string made = testsupport::ReadFile(out);
    const Bytes expected = preinst::MakePreinstaller(c.stub, c.payload, c.options);
    EXPECT_TRUE(Bytes(made.begin(), made.end()) == expected)
        << made.size() << " bytes, in memory " << expected.size();
  }
}

TEST(StreamedMake, APayloadTooLargeForWindowsIsRefusedFromItsSizes) {
  const testsupport::TempDir dir;
  auto payload = Payload(1);
  // A damaged container too: nothing is read before the sizes are checked.
  payload[0] = Text("not a container");
  const auto paths = WriteInputs(dir, TestPe().Build(), payload);
  // 1.7 GB without a byte on the disk.
  std::filesystem::resize_file(paths[3], 1700ULL * 1000 * 1000);
  std::uint64_t total = 0;
  for (const std::string& path : paths)
    total += std::filesystem::file_size(path);
  const std::string out = dir / "out";
  try {
    (void)preinst::MakeFile(dir / "stub", paths, out, {},
                            platform::TemporaryFile::Replace::Nothing);
    ADD_FAILURE() << "accepted";
  } catch (const preinst::InputError& error) {
    EXPECT_EQ(std::string(error.what()),
              "the stub " + (dir / "stub") + ": the payload of " + std::to_string(total) +
                  " bytes would make the program larger than the 1536 MiB a 32-bit Windows "
                  "program can map when it starts");
  }
  EXPECT_FALSE(testsupport::Exists(out));
  // Under the limit, the damaged container is what is refused.
  std::filesystem::resize_file(paths[3], 1000);
  try {
    (void)preinst::MakeFile(dir / "stub", paths, out, {},
                            platform::TemporaryFile::Replace::Nothing);
    ADD_FAILURE() << "accepted";
  } catch (const preinst::InputError& error) {
    EXPECT_NE(std::string(error.what()).find("TEST1 (brimvale.ex_) " + paths[0] + ": "),
              std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(testsupport::Exists(out));
}

TEST(StreamedMake, AStubLargerThanAnyOfOursIsRefused) {
  const testsupport::TempDir dir;
  const auto paths = WriteInputs(dir, TestPe().Build(), Payload(1));
  std::filesystem::resize_file(dir / "stub", preinst::MaxStub + 1);  // no program, and too large
  try {
    (void)preinst::MakeFile(dir / "stub", paths, dir / "out", {},
                            platform::TemporaryFile::Replace::Nothing);
    ADD_FAILURE() << "accepted";
  } catch (const preinst::InputError& error) {
    EXPECT_EQ(std::string(error.what()),
              "the stub " + (dir / "stub") + " is " + std::to_string(preinst::MaxStub + 1) +
                  " bytes without a payload, larger than the 64 MiB of any stub of Setup_Brimvale");
  }
  EXPECT_FALSE(testsupport::Exists(dir / "out"));
}

// --- The setup program of the stub's kind
// ----------------------------------------------------------

// The first bytes of an ELF program of that class (1: 32-bit, 2: 64-bit) and machine.
Bytes ElfHead(std::uint8_t elf_class, std::uint16_t machine) {
  Bytes b(64, 0);
  b[0] = 0x7F;
  b[1] = 'E';
  b[2] = 'L';
  b[3] = 'F';
  b[4] = elf_class;
  b[5] = 1;
  preinst::Set16(b, 18, machine);
  return b;
}

TEST(SetupKind, TheSetupProgramMustBeOfTheStubsKind) {
  const std::string windows_rule =
      "but the stub is a Windows program: the setup program must be a Windows (i386) program";
  const std::string posix_rule =
      "but the stub is an ELF program (64-bit) for x86-64: the setup program must be an ELF "
      "program (64-bit) for x86-64 or a #! script";
  struct Case {
    const char* what;
    Bytes head;
    std::string holds;  // as make tells it
    bool windows_takes, posix_takes;
  };
  const std::vector<Case> cases = {
      {"a Windows program for i386", SetupPe(), "a Windows program for i386", true, false},
      {"a Windows program for x86-64", SetupPe(0x8664), "a Windows program for x86-64", false,
       false},
      {"an ELF program for x86-64", ElfHead(2, 62), "an ELF program (64-bit) for x86-64", false,
       true},
      {"an ELF program for i386", ElfHead(1, 3), "an ELF program (32-bit) for i386", false, false},
      {"an ELF program for AArch64", ElfHead(2, 183), "an ELF program (64-bit) for AArch64", false,
       false},
      {"a script", Text("#!/bin/sh\necho setup\n"), "a #! script", false, true},
      {"a text", Text("echo setup\n"),
       "no program (neither a Windows nor an ELF program, nor a #! script)", false, false},
      {"an MS-DOS program", Bytes(0x58, 'M'),
       "no program (neither a Windows nor an ELF program, nor a #! script)", false, false},
      {"nothing", {}, "nothing (its expansion is empty)", false, false},
  };
  const std::size_t setup = Setup_Brimvale::SetupContainerRow;
  for (const Case& c : cases) {
    for (const bool windows : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (windows ? " for a Windows stub" : " for a POSIX stub"));
      auto payload = Payload(1, windows);
      payload[setup] = Container(c.head);
      const Bytes stub = windows ? TestPe().Build() : ReadAll(PREINST_POSIX_STUB);
      const bool takes = windows ? c.windows_takes : c.posix_takes;
      const std::string problem =
          "it holds " + c.holds + ", " + (windows ? windows_rule : posix_rule);
      try {
        (void)preinst::MakePreinstaller(stub, payload, {});
        EXPECT_TRUE(takes) << "accepted";
      } catch (const preinst::PayloadError& error) {
        EXPECT_FALSE(takes) << error.what();
        EXPECT_EQ(error.Row(), setup);
        EXPECT_EQ(std::string(error.what()), problem);
      }
      // verify: the same, of a program that another tool made.
      const auto problems = preinst::Problems(preinst::Inspect(Unchecked(windows, payload)), true);
      if (takes) {
        EXPECT_TRUE(problems.empty()) << problems.front();
      } else {
        std::string expected = "entry TEST7 (Setup.ex_): " + problem;
        expected.replace(expected.find("the stub"), 8, "the pre-installer");
        EXPECT_EQ(problems, std::vector<std::string>{expected});
      }
    }
  }
}

}  // namespace
