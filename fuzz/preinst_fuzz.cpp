// Fuzz target: preinst's readers of program stubs and pre-installers (the PE headers and resource
// directory, the ELF headers, the appended payload) over damaged programs.
//
// Input: one control byte, then a patch. The control byte's low two bits choose the program the
// patch damages: 0 the patch itself as the file, 1 a small Windows stub made here, 2 a small ELF
// stub, 3 the Windows stub made into a pre-installer. The patch's bytes are XORed onto the
// program from its start, so that the fuzzer works on headers that are nearly right; bit 2 cuts
// the program to the patch's length. Properties:
// - make and inspect raise nothing but their own input and usage errors, and never crash;
// - a program that make accepts reads back as a sound pre-installer with the eight entries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/check.h"
#include "payload/stub_marker.h"
#include "tools/preinst/pe_image.h"
#include "tools/preinst/pe_resources.h"
#include "tools/preinst/publish.h"

namespace {

using fuzzsupport::Require;
using preinst::Bytes;

// The container "hzl compress" makes of the five bytes "setup": "!HZL", the length, the stream.
const Bytes kSetupContainer = {0x21, 0x48, 0x5A, 0x4C, 0x05, 0x00, 0x00,
                               0x00, 0xFF, 0xFC, 0x40, 0x00, 0x7F, 0x80};

std::array<Bytes, preinst::RowCount> Payload() {
  std::array<Bytes, preinst::RowCount> p;
  for (std::size_t row = 0; row < preinst::RowCount; ++row)
    p[row] = Bytes(row * 3, static_cast<std::uint8_t>('a' + row));
  p[6] = kSetupContainer;
  return p;
}

// A PE32 program laid out as the linker lays out the stub: .text with the marker, .rsrc with a
// manifest, .reloc; 0x400 bytes of headers, file alignment 0x200.
Bytes WindowsStub() {
  Bytes f(0x400, 0);
  f[0] = 'M';
  f[1] = 'Z';
  preinst::Set32(f, 0x3C, 0x80);
  f[0x80] = 'P';
  f[0x81] = 'E';
  const std::size_t coff = 0x84, opt = coff + 20;
  preinst::Set16(f, coff, 0x14C);
  preinst::Set16(f, coff + 2, 3);
  preinst::Set16(f, coff + 16, 224);
  preinst::Set16(f, opt, 0x10B);
  preinst::Set32(f, opt + 32, 0x1000);
  preinst::Set32(f, opt + 36, 0x200);
  preinst::Set32(f, opt + 60, 0x400);
  preinst::Set32(f, opt + 92, 16);
  preinst::Resource manifest;
  manifest.type = preinst::ResourceId::Number(preinst::RtManifest);
  manifest.name = preinst::ResourceId::Number(1);
  manifest.language = 1033;
  manifest.data = Bytes(40, 'm');
  Bytes text(0x80, 0x90);
  std::memcpy(text.data() + 8, payload::StubMarker, sizeof payload::StubMarker);
  const Bytes rsrc = preinst::BuildResourceSection({manifest}, 0x2000);
  const Bytes sections[3] = {text, rsrc, Bytes(0x10, 1)};
  const char* names[3] = {".text", ".rsrc", ".reloc"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t h = opt + 224 + 40 * i;
    std::memcpy(f.data() + h, names[i], std::strlen(names[i]));
    preinst::Set32(f, h + 8, sections[i].size());
    preinst::Set32(f, h + 12, 0x1000 * (i + 1));
    preinst::Set32(f, h + 16, preinst::AlignUp(sections[i].size(), 0x200));
    preinst::Set32(f, h + 20, f.size());
    preinst::Set32(f, h + 36, 0x40000040);
    f.insert(f.end(), sections[i].begin(), sections[i].end());
    preinst::PadTo(f, 0x200);
  }
  preinst::Set32(f, opt + 56, 0x4000);
  preinst::Set32(f, opt + 96 + 16, 0x2000);
  preinst::Set32(f, opt + 96 + 20, rsrc.size());
  return f;
}

// An ELF64 program of one segment that holds the marker.
Bytes ElfStub() {
  Bytes f(64 + 56, 0);
  f[0] = 0x7F;
  f[1] = 'E';
  f[2] = 'L';
  f[3] = 'F';
  f[4] = 2;                      // 64-bit
  f[5] = 1;                      // little-endian
  preinst::SetLe(f, 32, 64, 8);  // e_phoff
  preinst::Set16(f, 52, 64);     // e_ehsize
  preinst::Set16(f, 54, 56);     // e_phentsize
  preinst::Set16(f, 56, 1);      // e_phnum
  f.resize(f.size() + sizeof payload::StubMarker);
  std::memcpy(f.data() + 64 + 56, payload::StubMarker, sizeof payload::StubMarker);
  preinst::Set32(f, 64, 1);                 // PT_LOAD
  preinst::SetLe(f, 64 + 32, f.size(), 8);  // p_filesz: the whole file
  return f;
}

void MakeAndInspect(const Bytes& program) {
  try {
    (void)preinst::Inspect(program);
  } catch (const preinst::InputError&) {
  }
  Bytes made;
  try {
    made = preinst::MakePreinstaller(program, Payload(), {});
  } catch (const preinst::InputError&) {
    return;
  } catch (const preinst::UsageError&) {
    return;
  }
  const preinst::Inspection inspection = preinst::Inspect(made);
  Require(inspection.entries.size() == preinst::RowCount && inspection.missing.empty(),
          "a made program carries the eight entries");
  Require(preinst::Problems(inspection, true).empty(), "a made program's entries are sound");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The undamaged stubs are made into pre-installers (an error here ends the run at once).
  static const Bytes bases[4] = {
      {}, WindowsStub(), ElfStub(), preinst::MakePreinstaller(WindowsStub(), Payload(), {})};
  static const bool elf_stub_made = !preinst::MakePreinstaller(bases[2], Payload(), {}).empty();
  Require(elf_stub_made, "the ELF stub is made into a pre-installer");
  const std::uint8_t control = data[0];
  const Bytes& base = bases[control & 3U];
  Bytes program(data + 1, data + size);
  if ((control & 3U) != 0) {
    Bytes patched = base;
    for (std::size_t i = 0; i < program.size() && i < patched.size(); ++i)
      patched[i] ^= program[i];
    if ((control & 4U) != 0 && program.size() < patched.size()) patched.resize(program.size());
    program = std::move(patched);
  }
  MakeAndInspect(program);
  return 0;
}
