// pe_resources: a program's resources as a flat list, read from its resource directory and
// written as a new resource section.
//
// The directory has three levels (type, name, language); each table lists its named entries
// first, sorted by name without regard to case, then its numbered ones in ascending order. Names
// are UTF-16; types and names here are compared and sorted on their ASCII upper-case form, which
// is how FindResourceA matches them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/preinst/bytes.h"
#include "tools/preinst/pe_image.h"

namespace preinst {

// Resource types by number.
inline constexpr std::uint16_t RtIcon = 3;
inline constexpr std::uint16_t RtVersion = 16;
inline constexpr std::uint16_t RtGroupIcon = 14;
inline constexpr std::uint16_t RtManifest = 24;
inline constexpr std::uint16_t LanguageGerman = 1031;

// A type or a name: a number, or a string.
struct ResourceId {
  bool named = false;
  std::uint16_t number = 0;
  std::u16string name;

  static ResourceId Number(std::uint16_t n) { return {false, n, {}}; }
  static ResourceId Name(std::string_view ascii);
  // Whether this is the name given in ASCII, without regard to case.
  bool Is(std::string_view ascii) const;
  bool Is(std::uint16_t n) const { return !named && number == n; }
  // "FILE", or "#24" for a number; escaped for printing (printable.h).
  std::string Text() const;
};
bool operator==(const ResourceId& a, const ResourceId& b);
// The directory's order: names (by upper-case form) before numbers (ascending).
bool operator<(const ResourceId& a, const ResourceId& b);

struct Resource {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  std::uint32_t code_page = 0;
  Bytes data;
  // Instead of data: the payload entry of this row, of row_size bytes, laid out but not held.
  std::optional<std::size_t> row;
  std::uint64_t row_size = 0;
  std::uint64_t data_size = 0;  // what ReadResources found, also when it left data empty
  std::size_t file_offset = 0;  // where ReadResources found the bytes in the file
  std::uint32_t leaf = 0;       // and its data entry, from the directory's start
};

// Every resource of the program, in the directory's order; none when it has no resource
// directory. Throws Malformed on a damaged directory.
// with_data false leaves each one's data empty (data_size tells its size), for a caller that
// reads only some of them.
std::vector<Resource> ReadResources(ByteView file, const PeImage& pe, bool with_data = true);

// The bytes of a resource section at section_rva holding the resources, which it sorts: the
// three levels of tables, the names, the data entries, then the data, each 8-byte aligned.
// Throws Malformed for two resources of one type, name and language.
Bytes BuildResourceSection(std::vector<Resource> resources, std::uint32_t section_rva);
// The same section as pieces, the entries of resources with a row left to the writer: what
// BuildResourceSection gives, once every entry's bytes are put in their piece's place.
std::vector<Piece> LayOutResourceSection(std::vector<Resource> resources,
                                         std::uint32_t section_rva);

}  // namespace preinst
