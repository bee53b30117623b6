// resource_lookup: the search the Windows loader makes when the program asks
// FindResourceW(module, name, type) with no language, made here on the stored resource directory
// so that preinst lists, checks and extracts exactly what the program will find.
//
// What the loader does (measured under wine with programs made for it; it is also what a resource
// compiler's output relies on, which stores every name in upper case):
// - the name asked for is put in upper case, then looked up among the named entries of a table by
//   a binary search that compares UTF-16 units exactly: a name stored in lower or mixed case is
//   never found, and in a table out of that order a stored name may be missed;
// - the same at the type level ("FILE"), then at the name level;
// - with no language asked for, the language comes from the user's interface language, then
//   other defaults, then the table's first entry: with one language that one is found, with two
//   or more the choice depends on the machine (a German user got the 1031 entry, an English one
//   the 1033 entry of one name);
// - the program itself then takes the bytes only when they lie inside one section of its image.
// Everything here is free of the operating system: the tool, its tests and the fuzz target use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/preinst/bytes.h"
#include "tools/preinst/pe_image.h"

namespace preinst {

struct ResourceFound {
  bool found = false;   // FindResourceW answers this entry
  bool inside = false;  // and its bytes lie inside one section of the image (the program's check)
  std::size_t offset = 0;  // the file offset of its bytes (found and inside)
  std::uint32_t size = 0;
  std::uint32_t leaf = 0;      // its data entry, from the directory's start
  std::u16string stored_name;  // the entry's name as stored
  // Why the program could find another entry, or none, than this answer says: a table out of the
  // binary search's order, the name stored more than once in any case or language, the name
  // stored in another case (never found), bytes outside the image. Empty when the answer is the
  // program's on every Windows.
  std::vector<std::string> problems;
};

// The search for the named resource of the named type (ASCII names, matched as the loader
// matches them). Throws Malformed for a directory that cannot be read on the way.
ResourceFound FindPeResource(ByteView file, const PeImage& pe, std::string_view type,
                             std::string_view name);

}  // namespace preinst
