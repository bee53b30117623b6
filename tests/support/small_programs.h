// Small programs of the stubs' two kinds, made in memory, for preinst's tests and fuzz target: a
// PE32 program laid out as mingw's linker lays out the Windows stub, and an ELF program of one
// segment; both carry the stub's marker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "payload/stub_marker.h"
#include "tools/preinst/pe_image.h"
#include "tools/preinst/pe_resources.h"

namespace testsupport {

using preinst::Bytes;

inline constexpr std::uint32_t ImageBase = 0x400000;

// A program with .text (holding the marker), .rsrc (a manifest) and .reloc, laid out as
// mingw's linker lays the stub out: the resources before the relocations. Without
// relocations_listed the data directory does not name the last section as the relocations: it is
// then just data behind the resources, as another linker or a packer may leave it.
struct SmallPe {
  bool marker = true;
  bool relocations_listed = true;
  std::uint32_t size_of_headers = 0x400;
  std::uint32_t certificate_size = 0;
  std::vector<preinst::Resource> resources = {Manifest()};

  static preinst::Resource Manifest() {
    preinst::Resource r;
    r.type = preinst::ResourceId::Number(preinst::RtManifest);
    r.name = preinst::ResourceId::Number(1);
    r.language = 1033;
    const std::string manifest = "<assembly>asInvoker</assembly>";
    r.data.assign(manifest.begin(), manifest.end());
    return r;
  }

  Bytes Build() const {
    Bytes f(size_of_headers, 0);
    f[0] = 'M';
    f[1] = 'Z';
    preinst::Set32(f, 0x3C, 0x80);
    f[0x80] = 'P';
    f[0x81] = 'E';
    const std::size_t coff = 0x84, opt = coff + 20;
    preinst::Set16(f, coff, 0x14C);
    preinst::Set16(f, coff + 2, 3);
    preinst::Set16(f, coff + 16, 224);
    preinst::Set16(f, coff + 18, 0x102);
    preinst::Set16(f, opt, 0x10B);
    preinst::Set32(f, opt + 28, ImageBase);
    preinst::Set32(f, opt + 32, 0x1000);
    preinst::Set32(f, opt + 36, 0x200);
    preinst::Set32(f, opt + 60, size_of_headers);
    preinst::Set16(f, opt + 68, 2);  // GUI
    preinst::Set32(f, opt + 92, 16);
    struct S {
      const char* name;
      std::uint32_t va;
      Bytes data;
      std::uint32_t flags;
    };
    Bytes text(0x180, 0x90);
    if (marker)
      std::copy(std::begin(payload::StubMarker), std::end(payload::StubMarker), text.begin() + 16);
    const Bytes rsrc = preinst::BuildResourceSection(resources, 0x2000);
    const std::vector<S> sections = {{".text", 0x1000, text, 0x60000020},
                                     {".rsrc", 0x2000, rsrc, 0xC0000040},
                                     {".reloc", 0x3000, Bytes(0x20, 1), 0x42000040}};
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const S& s = sections[i];
      const std::size_t h = opt + 224 + 40 * i;
      std::copy(s.name, s.name + std::char_traits<char>::length(s.name),
                f.begin() + static_cast<std::ptrdiff_t>(h));
      preinst::Set32(f, h + 8, s.data.size());
      preinst::Set32(f, h + 12, s.va);
      preinst::Set32(f, h + 16, preinst::AlignUp(s.data.size(), 0x200));
      preinst::Set32(f, h + 20, f.size());
      preinst::Set32(f, h + 36, s.flags);
      f.insert(f.end(), s.data.begin(), s.data.end());
      preinst::PadTo(f, 0x200);
    }
    preinst::Set32(f, opt + 56, 0x4000);
    preinst::Set32(f, opt + 96 + 8 * 2, 0x2000);
    preinst::Set32(f, opt + 96 + 8 * 2 + 4, rsrc.size());
    if (relocations_listed) {
      preinst::Set32(f, opt + 96 + 8 * 5, 0x3000);
      preinst::Set32(f, opt + 96 + 8 * 5 + 4, 0x20);
    }
    if (certificate_size != 0) {
      preinst::Set32(f, opt + 96 + 8 * 4, f.size());
      preinst::Set32(f, opt + 96 + 8 * 4 + 4, certificate_size);
      f.resize(f.size() + certificate_size, 0x33);
    }
    preinst::Set32(f, opt + 64, preinst::PeChecksum(f, opt + 64));
    return f;
  }
};

// An ELF64 program whose one segment is the whole file, with the marker behind the headers.
inline Bytes SmallElf() {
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

}  // namespace testsupport
