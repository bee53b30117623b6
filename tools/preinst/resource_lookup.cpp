// resource_lookup: the loader's resource search on the stored directory, with the reasons its
// answer could differ from one Windows to another.
#include "tools/preinst/resource_lookup.h"

#include "tools/preinst/printable.h"

namespace preinst {
namespace {

constexpr std::uint32_t HighBit = 0x80000000U;
constexpr std::size_t TableHeaderSize = 16;
constexpr std::size_t EntrySize = 8;
constexpr std::size_t DataEntrySize = 16;

struct Entry {
  bool named = false;
  std::u16string name;
  std::uint32_t id = 0;
  std::uint32_t word = 0;  // the subtable's or the data entry's offset, with its high bit
};

struct Table {
  std::vector<Entry> entries;  // the named ones first, as the header counts them
  std::size_t named = 0;
};

char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// The loader's comparison of the name asked for with a stored one: UTF-16 units, exactly, up to
// a zero unit; the shorter name first.
int Compare(const std::u16string& asked, const std::u16string& stored) {
  for (std::size_t k = 0; k < stored.size(); ++k) {
    const char16_t q = k < asked.size() ? asked[k] : u'\0';
    if (q != stored[k]) return q < stored[k] ? -1 : 1;
    if (q == u'\0') break;
  }
  if (asked.size() == stored.size()) return 0;
  return asked.size() < stored.size() ? -1 : 1;
}

struct Directory {
  ByteView file;
  const PeImage& pe;
  std::size_t base = 0;
  std::uint32_t size = 0;

  Table Read(std::uint32_t offset) const {
    if (!Within(offset, TableHeaderSize, size)) throw Malformed("resource table past its section");
    const std::size_t at = base + offset;
    Table t;
    t.named = Get16(file, at + 12);
    const std::size_t count = t.named + Get16(file, at + 14);
    if (!Within(offset + TableHeaderSize, EntrySize * count, size))
      throw Malformed("resource table past its section");
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t e = at + TableHeaderSize + EntrySize * i;
      Entry entry;
      entry.word = Get32(file, e + 4);
      const std::uint32_t id = Get32(file, e);
      // The loader takes the first `named` entries as names and the rest as numbers, whatever
      // their high bit says: an entry that says otherwise is read differently by others.
      entry.named = i < t.named;
      if (entry.named != ((id & HighBit) != 0))
        throw Malformed("a resource table's entry is not of the kind its header counts");
      if (entry.named) {
        const std::uint32_t name_at = id & ~HighBit;
        if (!Within(name_at, 2, size)) throw Malformed("resource name past its section");
        const std::uint16_t length = Get16(file, base + name_at);
        if (!Within(name_at + std::uint64_t{2}, std::uint64_t{2} * length, size))
          throw Malformed("resource name past its section");
        for (std::uint16_t k = 0; k < length; ++k)
          entry.name.push_back(static_cast<char16_t>(Get16(file, base + name_at + 2 + 2u * k)));
      } else {
        entry.id = id;
      }
      t.entries.push_back(std::move(entry));
    }
    return t;
  }
};

// The display form of a stored entry.
std::string Shown(const Entry& e) {
  if (e.named) return Printable(e.name);
  std::string number = "#";
  number += std::to_string(e.id);
  return number;
}

// The loader's binary search for `asked` (in upper case) among the named entries; -1 for none.
// `what` names the table in the problems: whether the search finds the one entry that matches
// on every Windows.
int Search(const Table& t, const std::u16string& asked, const std::string& what,
           std::vector<std::string>& problems) {
  for (std::size_t i = 0; i < t.named; ++i) {
    const std::u16string& name = t.entries[i].name;
    if (name.find(u'\0') != std::u16string::npos)
      problems.push_back(what + " holds a name with a zero character (" + Printable(name) + ")");
    if (i > 0 && Compare(t.entries[i - 1].name, name) >= 0) {
      problems.push_back(what + " is not sorted as Windows' binary search needs (" +
                         Shown(t.entries[i - 1]) + " before " + Shown(t.entries[i]) + ")");
      break;
    }
  }
  std::vector<std::size_t> matching;
  for (std::size_t i = 0; i < t.named; ++i)
    if (SameIgnoringCase(t.entries[i].name, asked)) matching.push_back(i);
  if (matching.size() > 1) {
    std::string names;
    bool one_case = true;
    for (const std::size_t i : matching) {
      names += (names.empty() ? "" : ", ") + Shown(t.entries[i]);
      one_case = one_case && t.entries[i].name == t.entries[matching.front()].name;
    }
    problems.push_back(what + " holds " + Printable(asked) + " " + std::to_string(matching.size()) +
                       " times" + (one_case ? "" : ", in different cases (" + names + ")"));
  }
  for (const std::size_t i : matching)
    if (t.entries[i].name != asked)
      problems.push_back(what + " holds " + Shown(t.entries[i]) +
                         ", not in upper case: Windows looks names up in upper case and never "
                         "finds it");
  std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(t.named) - 1;
  while (lo <= hi) {
    const std::ptrdiff_t mid = lo + (hi - lo) / 2;
    const int c = Compare(asked, t.entries[static_cast<std::size_t>(mid)].name);
    if (c == 0) return static_cast<int>(mid);
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

std::uint32_t Subtable(const Entry& e) {
  if ((e.word & HighBit) == 0) throw Malformed("resource directory too shallow");
  return e.word & ~HighBit;
}

std::u16string Upper(std::string_view ascii) {
  std::u16string s;
  for (const char c : ascii)
    s.push_back(AsciiUpper(static_cast<char16_t>(static_cast<unsigned char>(c))));
  return s;
}

}  // namespace

ResourceFound FindPeResource(ByteView file, const PeImage& pe, std::string_view type,
                             std::string_view name) {
  ResourceFound result;
  const DataDirectory dir = pe.Directory(ResourceDirectory);
  if (dir.address == 0 && dir.size == 0) return result;
  const Directory d{file, pe, pe.RvaToOffset(dir.address, dir.size), dir.size};
  const std::u16string type_asked = Upper(type), name_asked = Upper(name);
  const Table types = d.Read(0);
  const int t = Search(types, type_asked, "the table of resource types", result.problems);
  if (t < 0) return result;
  const Table names = d.Read(Subtable(types.entries[static_cast<std::size_t>(t)]));
  const std::string of_type = "the table of " + Printable(type_asked) + " resources";
  const int n = Search(names, name_asked, of_type, result.problems);
  if (n < 0) return result;
  const Entry& named = names.entries[static_cast<std::size_t>(n)];
  const Table languages = d.Read(Subtable(named));
  if (languages.entries.empty()) return result;
  if (languages.entries.size() > 1) {
    std::string list;
    for (const Entry& e : languages.entries)
      list += (list.empty() ? "" : ", ") + Shown(e);
    result.problems.push_back(of_type + " holds " + Printable(named.name) + " in " +
                              std::to_string(languages.entries.size()) + " languages (" + list +
                              "): which one Windows takes depends on the user's language");
  }
  // No language asked for: the user's, then defaults, then the first; with one, that one.
  const Entry& leaf = languages.entries.front();
  if ((leaf.word & HighBit) != 0) throw Malformed("resource directory too deep");
  if (!Within(leaf.word, DataEntrySize, dir.size))
    throw Malformed("resource entry past its section");
  result.found = true;
  result.leaf = leaf.word;
  result.stored_name = named.name;
  const std::uint32_t rva = Get32(file, d.base + leaf.word);
  result.size = Get32(file, d.base + leaf.word + 4);
  // The program's own check: the bytes inside one section as the loader maps it.
  for (const PeSection& s : pe.sections) {
    const std::uint32_t length = s.virtual_size != 0 ? s.virtual_size : s.raw_size;
    if (rva < s.virtual_address || rva - s.virtual_address > length) continue;
    const std::uint32_t within = rva - s.virtual_address;
    if (result.size > length - within) break;
    // Inside, but past the bytes the file holds for the section: memory the loader fills with
    // zeros, which no tool should take for the entry.
    if (within > s.raw_size || result.size > s.raw_size - within)
      throw Malformed("resource data at RVA " + std::to_string(rva) +
                      " reaches past its section's bytes in the file");
    result.inside = true;
    result.offset = std::size_t{s.raw_pointer} + within;
    return result;
  }
  result.problems.push_back("the " + Printable(type_asked) + " resource " + Printable(named.name) +
                            " at RVA " + std::to_string(rva) + " lies outside the program's image");
  return result;
}

}  // namespace preinst
