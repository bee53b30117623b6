// Fuzz target: preinst's readers of program stubs and pre-installers (the PE headers and resource
// directory, the ELF headers, the appended payload) over damaged programs, against the lookups
// the pre-installer itself makes.
//
// Input: one control byte, then a patch. The control byte's low two bits and bit 3 choose the
// program the patch damages: 0 (and 4) the patch itself as the file, 1 a small Windows stub, 2 a
// small ELF stub (tests/support/small_programs.h), 3 (and 5) the Windows stub made into a
// pre-installer, 6 (and 7) the ELF stub made into one. The patch's bytes are XORed onto the
// program from its start, so that the fuzzer works on headers and directories that are nearly
// right; bit 2 cuts the program to the patch's length, bit 4 makes the appended payload's
// checksums right again. Properties:
// - make and inspect raise nothing but their own input and usage errors, and never crash;
// - a program that verify accepts is read as the program reads it: every entry extract would
//   write is, byte for byte, what the program's own lookup gives (POSIX: payload::FindEntry;
//   Windows: a lookup of its own below, written from the PE format apart from preinst's, so
//   that a fault the tool and its lookup share shows), and the program finds no row that extract
//   leaves out;
// - a program that make accepts passes verify and gives back every payload file byte for byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "payload/crc32c.h"
#include "payload/payload_format.h"
#include "payload/payload_table.h"
#include "tests/support/small_programs.h"
#include "tools/preinst/pe_image.h"
#include "tools/preinst/publish.h"

namespace {

using fuzzsupport::Require;
using preinst::Bytes;

// The container "hzl compress" makes of the five bytes "setup": "!HZL", the length, the stream.
const Bytes kSetupContainer = {0x21, 0x48, 0x5A, 0x4C, 0x05, 0x00, 0x00,
                               0x00, 0xFF, 0xFC, 0x40, 0x00, 0x7F, 0x80};

// The setup program must be of the stub's kind: for a Windows stub the first bytes of a Windows
// program for i386 (its MS-DOS header pointing to "PE" and the machine 0x14C), for an ELF stub a
// script ("#!/bin/sh" and a line end), each as "hzl compress" makes it.
const Bytes kWindowsSetup = {0x21, 0x48, 0x5A, 0x4C, 0x58, 0x00, 0x00, 0x00, 0xEC,
                             0xF9, 0xB1, 0x98, 0x40, 0x0E, 0x64, 0x60, 0x0F, 0xB9,
                             0xD1, 0xC3, 0xBD, 0xD8, 0xC6, 0xCD, 0x86, 0xC0};
const Bytes kScriptSetup = {0x21, 0x48, 0x5A, 0x4C, 0x0A, 0x00, 0x00, 0x00, 0xD7, 0xEB,
                            0x77, 0x7E, 0xEF, 0xAF, 0xEB, 0x0F, 0xFF, 0xF4, 0xCB, 0x00};

// Plain rows get bytes of their own; every container row (make checks them all) the container,
// the setup program's row the one of the stub's kind.
std::array<Bytes, preinst::RowCount> Payload(bool windows) {
  std::array<Bytes, preinst::RowCount> p;
  for (std::size_t row = 0; row < preinst::RowCount; ++row)
    p[row] = Setup_Brimvale::PayloadTable[row].Form == Setup_Brimvale::EntryForm::Plain
                 ? Bytes(row * 3, static_cast<std::uint8_t>('a' + row))
                 : kSetupContainer;
  p[Setup_Brimvale::SetupContainerRow] = windows ? kWindowsSetup : kScriptSetup;
  return p;
}

const char* Asked(std::size_t row) {
  return Setup_Brimvale::PayloadTable[row].ResourceName;
}

// --- A minimal resource lookup of the fuzz target's own -----------------------------------------
// What FindResourceW(module, name, "FILE") with no language finds, for a directory that verify
// accepted: the one entry whose stored name is the asked one in upper case, at each level, and
// the one language under it; its bytes where the section table maps them. Answers nothing for
// anything out of the ordinary: verify must not have accepted it then.

std::uint32_t Le(const Bytes& f, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | f[at + static_cast<std::size_t>(i)];
  return v;
}

bool Has(const Bytes& f, std::uint64_t at, std::uint64_t n) {
  return at <= f.size() && n <= f.size() - at;
}

struct Span {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// The file offset of [rva, rva + size) inside one section's file bytes.
std::optional<std::size_t> FileOffset(const Bytes& f, std::uint32_t rva, std::uint32_t size) {
  const std::uint32_t nt = Le(f, 0x3C, 4);
  const std::size_t sections = nt + 24 + Le(f, nt + 20, 2);
  for (std::uint32_t i = 0; i < Le(f, nt + 6, 2); ++i) {
    const std::size_t h = sections + 40 * i;
    if (!Has(f, h, 40)) return std::nullopt;
    const std::uint32_t vsize = Le(f, h + 8, 4), va = Le(f, h + 12, 4);
    const std::uint32_t raw = Le(f, h + 16, 4), pointer = Le(f, h + 20, 4);
    const std::uint32_t length = vsize != 0 && vsize < raw ? vsize : raw;
    if (rva >= va && rva - va <= length && size <= length - (rva - va))
      return std::size_t{pointer} + (rva - va);
  }
  return std::nullopt;
}

// The subtable or leaf under the entry of `name` in the table at `table` (from the directory's
// start `base`, `limit` bytes long): a linear search for the exact name.
std::optional<std::uint32_t> Under(const Bytes& f, std::size_t base, std::size_t limit,
                                   std::uint32_t table, std::u16string_view name) {
  if (!Has(f, base + table, 16) || table + 16 > limit) return std::nullopt;
  const std::uint32_t named = Le(f, base + table + 12, 2);
  std::optional<std::uint32_t> found;
  for (std::uint32_t i = 0; i < named; ++i) {
    const std::size_t e = base + table + 16 + 8 * i;
    if (!Has(f, e, 8)) return std::nullopt;
    const std::size_t s = base + (Le(f, e, 4) & 0x7FFFFFFFU);
    if (!Has(f, s, 2) || !Has(f, s + 2, 2 * std::uint64_t{Le(f, s, 2)})) return std::nullopt;
    std::u16string stored;
    for (std::uint32_t k = 0; k < Le(f, s, 2); ++k)
      stored.push_back(static_cast<char16_t>(Le(f, s + 2 + 2 * k, 2)));
    if (stored != name) continue;
    if (found) return std::nullopt;  // twice: no answer of its own
    found = Le(f, e + 4, 4);
  }
  return found;
}

std::optional<Span> OwnPeLookup(const Bytes& f, std::string_view type, std::string_view name) {
  if (!Has(f, 0x3C, 4)) return std::nullopt;
  const std::uint32_t nt = Le(f, 0x3C, 4);
  if (!Has(f, nt + 24 + 96 + 8 * 3, 0)) return std::nullopt;
  const std::uint32_t rva = Le(f, nt + 24 + 96 + 16, 4), size = Le(f, nt + 24 + 96 + 20, 4);
  const std::optional<std::size_t> base = FileOffset(f, rva, size);
  if (!base) return std::nullopt;
  auto upper = [](std::string_view ascii) {
    std::u16string s;
    for (const char c : ascii)
      s.push_back(static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 32 : c));
    return s;
  };
  const auto names = Under(f, *base, size, 0, upper(type));
  if (!names || (*names & 0x80000000U) == 0) return std::nullopt;
  const auto languages = Under(f, *base, size, *names & 0x7FFFFFFFU, upper(name));
  if (!languages || (*languages & 0x80000000U) == 0) return std::nullopt;
  const std::size_t table = *base + (*languages & 0x7FFFFFFFU);
  if (!Has(f, table, 24) || Le(f, table + 12, 2) + Le(f, table + 14, 2) != 1) return std::nullopt;
  const std::uint32_t leaf = Le(f, table + 20, 4);
  if ((leaf & 0x80000000U) != 0 || !Has(f, *base + leaf, 16)) return std::nullopt;
  const std::uint32_t data = Le(f, *base + leaf, 4), length = Le(f, *base + leaf + 4, 4);
  const std::optional<std::size_t> at = FileOffset(f, data, length);
  if (!at || !Has(f, *at, length)) return std::nullopt;
  return Span{*at, length};
}

// The appended payload's checksums made right again after the patch (control bit 4): every
// record's over the bytes it names, the directory's and the trailer's, so that the fuzzer reaches
// odd tables (names twice or unknown, records overlapping) rather than damaged ones.
void RepairPayload(Bytes& f) {
  if (f.size() < payload::TrailerSize) return;
  const std::size_t trailer = f.size() - payload::TrailerSize;
  const std::uint64_t dir = Le(f, trailer + 8, 4) | std::uint64_t{Le(f, trailer + 12, 4)} << 32;
  const std::uint32_t dir_size = Le(f, trailer + 16, 4);
  if (dir > trailer || dir_size != trailer - dir) return;
  for (std::size_t pos = static_cast<std::size_t>(dir);
       pos + payload::RecordFixedSize <= trailer;) {
    const std::uint64_t offset = Le(f, pos, 4) | std::uint64_t{Le(f, pos + 4, 4)} << 32;
    const std::uint64_t size = Le(f, pos + 8, 4) | std::uint64_t{Le(f, pos + 12, 4)} << 32;
    if (Has(f, offset, size)) {
      const std::uint32_t crc = payload::Crc32c(f.data() + offset, static_cast<std::size_t>(size));
      for (int k = 0; k < 4; ++k)
        f[pos + 16 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(crc >> (8 * k));
    }
    pos += payload::RecordFixedSize + Le(f, pos + 20, 2) + Le(f, pos + 22, 2);
  }
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
      f[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  put(trailer + 24, payload::Crc32c(f.data() + dir, dir_size));
  put(trailer + 28, payload::Crc32c(f.data() + trailer, 28));
}

// Whether n bytes agree (memcmp with an empty vector's null data is undefined).
bool Same(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;
}

// --- The properties ------------------------------------------------------------------------------

// Whether verify accepts the program; when it does, what extract would write is what the
// program reads.
bool VerifyAccepts(const Bytes& program) {
  preinst::Inspection inspection;
  try {
    inspection = preinst::Inspect(program);
  } catch (const preinst::InputError&) {
    return false;
  }
  (void)preinst::Problems(inspection, true);
  if (!preinst::Problems(inspection).empty()) return false;
  std::array<bool, preinst::RowCount> listed{};
  for (const preinst::ListedEntry& e : inspection.entries) {
    Require(e.row.has_value(), "verify accepts no entry the program never reads");
    listed[*e.row] = true;
    Require(e.offset <= program.size() && e.size <= program.size() - e.offset,
            "an extracted entry lies in the file");
    Span own;
    if (inspection.kind == preinst::ProgramKind::Posix) {
      const std::uint8_t* data = nullptr;
      std::size_t size = 0;
      Require(payload::FindEntry(program.data(), program.size(), Setup_Brimvale::ResourceKind,
                                 Asked(*e.row), data, size),
              "the program finds every entry verify accepts");
      own = {static_cast<std::size_t>(data - program.data()), size};
    } else {
      const std::optional<Span> found =
          OwnPeLookup(program, Setup_Brimvale::ResourceKind, Asked(*e.row));
      Require(found.has_value(), "the loader finds every entry verify accepts");
      own = *found;
    }
    Require(own.size == e.size &&
                std::memcmp(program.data() + own.offset, program.data() + e.offset, own.size) == 0,
            "extract writes the bytes the program reads");
  }
  for (std::size_t row = 0; row < preinst::RowCount; ++row)
    Require(listed[row], "verify accepts only a program with every row");
  return true;
}

void MakeAndInspect(const Bytes& program) {
  (void)VerifyAccepts(program);
  Bytes made;
  const auto payload = Payload(preinst::LooksLikePe(program));
  try {
    made = preinst::MakePreinstaller(program, payload, {});
  } catch (const preinst::InputError&) {
    return;
  } catch (const preinst::UsageError&) {
    return;
  }
  Require(VerifyAccepts(made), "verify accepts what make wrote");
  const preinst::Inspection inspection = preinst::Inspect(made);
  for (const preinst::ListedEntry& e : inspection.entries)
    Require(
        e.row && e.size == payload[*e.row].size() &&
            Same(made.data() + e.offset, payload[*e.row].data(), static_cast<std::size_t>(e.size)),
        "extract gives back what make was given");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The undamaged stubs are made into pre-installers (an error here ends the run at once).
  static const Bytes pe_stub = testsupport::SmallPe().Build();
  static const Bytes elf_stub = testsupport::SmallElf();
  static const Bytes pe_made = preinst::MakePreinstaller(pe_stub, Payload(true), {});
  static const Bytes elf_made = preinst::MakePreinstaller(elf_stub, Payload(false), {});
  static const Bytes* const bases[8] = {nullptr, &pe_stub, &elf_stub, &pe_made,
                                        nullptr, &pe_made, &elf_made, &elf_made};
  const std::uint8_t control = data[0];
  const Bytes* base = bases[(control & 3U) | ((control >> 1) & 4U)];
  Bytes program(data + 1, data + size);
  if (base != nullptr) {
    Bytes patched = *base;
    for (std::size_t i = 0; i < program.size() && i < patched.size(); ++i)
      patched[i] ^= program[i];
    if ((control & 4U) != 0 && program.size() < patched.size()) patched.resize(program.size());
    program = std::move(patched);
  }
  if ((control & 0x10U) != 0) RepairPayload(program);
  MakeAndInspect(program);
  return 0;
}
