// Fuzz target: preinst's readers of program stubs and pre-installers (the PE headers and resource
// directory, the ELF headers, the appended payload) over damaged programs.
//
// Input: one control byte, then a patch. The control byte's low two bits choose the program the
// patch damages: 0 the patch itself as the file, 1 a small Windows stub, 2 a small ELF stub
// (tests/support/small_programs.h), 3 the Windows stub made into a pre-installer. The patch's bytes
// are XORed onto the program from its start, so that the fuzzer works on headers that are nearly
// right; bit 2 cuts the program to the patch's length. Properties:
// - make and inspect raise nothing but their own input and usage errors, and never crash;
// - a program that make accepts reads back as a sound pre-installer with the eight entries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/check.h"
#include "tests/support/small_programs.h"
#include "tools/preinst/publish.h"

namespace {

using fuzzsupport::Require;
using preinst::Bytes;

// The container "hzl compress" makes of the five bytes "setup": "!HZL", the length, the stream.
const Bytes kSetupContainer = {0x21, 0x48, 0x5A, 0x4C, 0x05, 0x00, 0x00,
                               0x00, 0xFF, 0xFC, 0x40, 0x00, 0x7F, 0x80};

// Plain rows get bytes of their own; every container row (make checks them all) the container.
std::array<Bytes, preinst::RowCount> Payload() {
  std::array<Bytes, preinst::RowCount> p;
  for (std::size_t row = 0; row < preinst::RowCount; ++row)
    p[row] = Setup_Brimvale::PayloadTable[row].Form == Setup_Brimvale::EntryForm::Plain
                 ? Bytes(row * 3, static_cast<std::uint8_t>('a' + row))
                 : kSetupContainer;
  return p;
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
      {},
      testsupport::SmallPe().Build(),
      testsupport::SmallElf(),
      preinst::MakePreinstaller(testsupport::SmallPe().Build(), Payload(), {})};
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
