// pe_resources: the resource directory read with every offset checked, and written anew.
#include "tools/preinst/pe_resources.h"

#include <algorithm>
#include <tuple>

#include "tools/preinst/printable.h"

namespace preinst {
namespace {

// Turns a PE resource directory into a flat list of resources, and lays such a list out again as a
// new section. Reading nests three table walks in Reader, tests offsets against the directory's
// size before following them, and copies the bytes of each leaf. Writing sorts the list, cuts it
// into runs that become tables, fixes the offsets of the parts, then fills separate buffers for
// tables, strings and data entries and joins them ahead of the data. ResourceId's comparisons
// carry the writer: sorting, finding runs and spotting duplicates rest on them.
constexpr std::uint32_t SubdirectoryBit = 0x80000000U;
constexpr std::size_t TableHeaderSize = 16;
constexpr std::size_t EntrySize = 8;
constexpr std::size_t DataEntrySize = 16;
// A directory whose tables share subtables could name a resource over and over: no program of
// ours has more than a few hundred.
constexpr std::size_t MaxResources = 65536;

// Folds a to z only and asks no locale, so a letter such as ä stays distinct from its capital.
char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

std::u16string UpperName(const std::u16string& s) {
  std::u16string u = s;
  for (char16_t& c : u)
    c = Upper(c);
  return u;
}

struct Reader {
  ByteView file;
  const PeImage& pe;
  std::size_t base = 0;  // file offset of the directory's start
  std::uint32_t size = 0;
  std::vector<Resource> out;
  bool with_data = true;

  // The entries of the table at offset (from the directory's start): id and the second word.
  std::vector<std::pair<ResourceId, std::uint32_t>> Table(std::uint32_t offset) {
    if (!Within(offset, TableHeaderSize, size)) throw Malformed("resource table past its section");
    const std::size_t at = base + offset;
    // The header counts named and numbered entries apart, but they follow one another, so the sum
    // is what has to fit: 1 + 2 entries at offset 0 need 16 + 24 = 40 bytes.
    const std::size_t count = std::size_t{Get16(file, at + 12)} + Get16(file, at + 14);
    if (!Within(offset + TableHeaderSize, EntrySize * count, size))
      throw Malformed("resource table past its section");
    std::vector<std::pair<ResourceId, std::uint32_t>> entries;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t e = at + TableHeaderSize + EntrySize * i;
      const std::uint32_t id = Get32(file, e);
      ResourceId rid;
      // In an entry's first word the top bit means a name, stored as a string elsewhere in the
      // directory: 0x80000120 points to offset 0x120.
      if ((id & SubdirectoryBit) != 0) {
        const std::uint32_t name_at = id & ~SubdirectoryBit;
        if (!Within(name_at, 2, size)) throw Malformed("resource name past its section");
        const std::uint16_t length = Get16(file, base + name_at);
        // The stored length counts UTF-16 units, not bytes: a length of 5 takes 10 bytes after the
        // two of the length itself.
        if (!Within(name_at + 2, std::uint64_t{2} * length, size))
          throw Malformed("resource name past its section");
        rid.named = true;
        for (std::uint16_t k = 0; k < length; ++k)
          rid.name.push_back(static_cast<char16_t>(Get16(file, base + name_at + 2 + 2u * k)));
      } else {
        // Without this test the cast would drop the high bits, and 0x10018 would pass for number
        // 24.
        if (id > 0xFFFF) throw Malformed("resource number out of range");
        rid.number = static_cast<std::uint16_t>(id);
      }
      entries.emplace_back(rid, Get32(file, e + 4));
    }
    return entries;
  }

  // In an entry's second word the top bit marks a further table; the two upper levels must have
  // it, the language level must not.
  std::uint32_t Subtable(std::uint32_t word) {
    if ((word & SubdirectoryBit) == 0) throw Malformed("resource directory too shallow");
    return word & ~SubdirectoryBit;
  }

  void Read() {
    // Three levels exactly: the depth bounds the walk, so no loop in the tables can hold it.
    for (const auto& [type, type_word] : Table(0)) {
      for (const auto& [name, name_word] : Table(Subtable(type_word))) {
        for (const auto& [language, leaf] : Table(Subtable(name_word))) {
          if ((leaf & SubdirectoryBit) != 0) throw Malformed("resource directory too deep");
          if (language.named) throw Malformed("resource language given as a name");
          if (!Within(leaf, DataEntrySize, size))
            throw Malformed("resource entry past its section");
          if (out.size() == MaxResources) throw Malformed("too many resources");
          const std::uint32_t rva = Get32(file, base + leaf);
          const std::uint32_t length = Get32(file, base + leaf + 4);
          const std::size_t at = pe.RvaToOffset(rva, length);
          Resource r;
          r.type = type;
          r.name = name;
          r.language = language.number;
          r.code_page = Get32(file, base + leaf + 8);
          r.file_offset = at;
          r.leaf = leaf;
          r.data_size = length;
          if (with_data)
            r.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                          file.begin() + static_cast<std::ptrdiff_t>(at + length));
          out.push_back(std::move(r));
        }
      }
    }
  }
};

}  // namespace

ResourceId ResourceId::Name(std::string_view ascii) {
  ResourceId id;
  id.named = true;
  // Through unsigned char, so that a byte from 0x80 up is not sign-extended into 0xFFxx where char
  // is signed.
  for (const char c : ascii)
    id.name.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return id;
}

bool ResourceId::Is(std::string_view ascii) const {
  if (!named || name.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i)
    if (Upper(name[i]) != Upper(static_cast<char16_t>(static_cast<unsigned char>(ascii[i]))))
      return false;
  return true;
}

std::string ResourceId::Text() const {
  std::string s;
  if (!named) return s.append("#").append(std::to_string(number));
  return Printable(name);  // a stub's names go into messages: nothing that moves the cursor
}

// Must agree with operator< on what is equal: BuildResourceSection finds runs and duplicates by
// comparing neighbours after sorting.
bool operator==(const ResourceId& a, const ResourceId& b) {
  return a.named == b.named &&
         (a.named ? UpperName(a.name) == UpperName(b.name) : a.number == b.number);
}

bool operator<(const ResourceId& a, const ResourceId& b) {
  if (a.named != b.named) return a.named;
  return a.named ? UpperName(a.name) < UpperName(b.name) : a.number < b.number;
}

std::vector<Resource> ReadResources(ByteView file, const PeImage& pe, bool with_data) {
  const DataDirectory dir = pe.Directory(ResourceDirectory);
  if (dir.address == 0 && dir.size == 0) return {};
  Reader reader{file, pe, pe.RvaToOffset(dir.address, dir.size), dir.size, {}, with_data};
  reader.Read();
  return std::move(reader.out);
}

Bytes BuildResourceSection(std::vector<Resource> resources, std::uint32_t section_rva) {
  for (const Resource& r : resources)
    if (r.row) throw Malformed("a payload entry's bytes are not at hand");
  Bytes out;
  for (Piece& piece : LayOutResourceSection(std::move(resources), section_rva))
    out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
  return out;
}

std::vector<Piece> LayOutResourceSection(std::vector<Resource> resources,
                                         std::uint32_t section_rva) {
  const auto size_of = [](const Resource& r) -> std::uint64_t {
    return r.row ? r.row_size : r.data.size();
  };
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
  for (std::size_t i = 1; i < resources.size(); ++i) {
    const Resource& a = resources[i - 1];
    const Resource& b = resources[i];
    if (a.type == b.type && a.name == b.name && a.language == b.language)
      throw Malformed("resource " + b.type.Text() + " " + b.name.Text() + " given twice");
  }
  // The tree: a type's names are the runs of one type; a name's languages the runs of one name.
  struct Run {
    std::size_t first, last;  // [first, last) of resources
  };
  std::vector<Run> types;
  for (std::size_t i = 0; i < resources.size(); ++i)
    if (i == 0 || !(resources[i].type == resources[i - 1].type)) types.push_back({i, i});
  for (std::size_t t = 0; t < types.size(); ++t)
    types[t].last = t + 1 < types.size() ? types[t + 1].first : resources.size();
  std::vector<std::vector<Run>> names(types.size());
  for (std::size_t t = 0; t < types.size(); ++t) {
    for (std::size_t i = types[t].first; i < types[t].last; ++i)
      if (i == types[t].first || !(resources[i].name == resources[i - 1].name))
        names[t].push_back({i, i});
    for (std::size_t n = 0; n < names[t].size(); ++n)
      names[t][n].last = n + 1 < names[t].size() ? names[t][n + 1].first : types[t].last;
  }

  // Offsets of every part, from the section's start.
  auto table_size = [](std::size_t entries) { return TableHeaderSize + EntrySize * entries; };
  std::size_t at = table_size(types.size());
  std::vector<std::size_t> type_table(types.size());
  for (std::size_t t = 0; t < types.size(); ++t) {
    type_table[t] = at;
    at += table_size(names[t].size());
  }
  std::vector<std::vector<std::size_t>> name_table(types.size());
  for (std::size_t t = 0; t < types.size(); ++t)
    for (const Run& n : names[t]) {
      name_table[t].push_back(at);
      at += table_size(n.last - n.first);
    }
  const std::size_t entries_at = at;
  at += DataEntrySize * resources.size();
  // Strings: each type's and each name's, in the order the tables name them.
  Bytes strings;
  auto string_offset = [&](const ResourceId& id) -> std::uint32_t {
    const std::size_t offset = at + strings.size();
    Put16(strings, static_cast<std::uint32_t>(id.name.size()));
    for (const char16_t c : id.name)
      Put16(strings, c);
    return static_cast<std::uint32_t>(offset) | SubdirectoryBit;
  };

  Bytes tables;
  auto put_table = [&](std::size_t named, std::size_t numbered) {
    Put32(tables, 0);  // Characteristics
    Put32(tables, 0);  // TimeDateStamp: none, for a reproducible file
    Put16(tables, 0);  // MajorVersion
    Put16(tables, 0);  // MinorVersion
    Put16(tables, static_cast<std::uint32_t>(named));
    Put16(tables, static_cast<std::uint32_t>(numbered));
  };
  auto put_entry = [&](const ResourceId& id, std::uint32_t word) {
    Put32(tables, id.named ? string_offset(id) : id.number);
    Put32(tables, word);
  };
  auto count_named = [&](auto first, auto last, auto id_of) {
    std::size_t named = 0;
    for (auto i = first; i != last; ++i)
      named += id_of(*i).named ? std::size_t{1} : std::size_t{0};
    return named;
  };
  {
    const std::size_t named = count_named(types.begin(), types.end(),
                                          [&](const Run& r) { return resources[r.first].type; });
    put_table(named, types.size() - named);
    for (std::size_t t = 0; t < types.size(); ++t)
      put_entry(resources[types[t].first].type,
                static_cast<std::uint32_t>(type_table[t]) | SubdirectoryBit);
  }
  for (std::size_t t = 0; t < types.size(); ++t) {
    const std::size_t named = count_named(names[t].begin(), names[t].end(),
                                          [&](const Run& r) { return resources[r.first].name; });
    put_table(named, names[t].size() - named);
    for (std::size_t n = 0; n < names[t].size(); ++n)
      put_entry(resources[names[t][n].first].name,
                static_cast<std::uint32_t>(name_table[t][n]) | SubdirectoryBit);
  }
  for (std::size_t t = 0; t < types.size(); ++t)
    for (const Run& n : names[t]) {
      put_table(0, n.last - n.first);
      for (std::size_t i = n.first; i < n.last; ++i)
        put_entry(ResourceId::Number(resources[i].language),
                  static_cast<std::uint32_t>(entries_at + DataEntrySize * i));
    }
  PadTo(strings, 8);
  // The data, each piece 8-byte aligned, behind the strings.
  std::size_t data_at = at + strings.size();
  Bytes entries;
  for (const Resource& r : resources) {
    if (section_rva + std::uint64_t{data_at} + size_of(r) > 0xFFFFFFFFULL)
      throw Malformed("resources past 4 GB");
    Put32(entries, section_rva + data_at);
    Put32(entries, size_of(r));
    Put32(entries, r.code_page);
    Put32(entries, 0);
    data_at = static_cast<std::size_t>(AlignUp(data_at + size_of(r), 8));
  }
  std::vector<Piece> pieces(1);
  Bytes& head = pieces.back().bytes;
  head = std::move(tables);
  head.insert(head.end(), entries.begin(), entries.end());
  head.insert(head.end(), strings.begin(), strings.end());
  // Each piece of data 8-byte aligned: the padding goes with the next piece of bytes.
  std::uint64_t at_end = head.size();
  for (Resource& r : resources) {
    const std::uint64_t size = size_of(r);
    if (r.row) {
      pieces.push_back({{}, r.row, r.row_size});
      pieces.emplace_back();
    } else {
      pieces.back().bytes.insert(pieces.back().bytes.end(), r.data.begin(), r.data.end());
      Bytes().swap(r.data);
    }
    at_end += size;
    const std::uint64_t padding = AlignUp(at_end, 8) - at_end;
    pieces.back().bytes.insert(pieces.back().bytes.end(), static_cast<std::size_t>(padding), 0);
    at_end += padding;
  }
  std::erase_if(pieces, [](const Piece& p) { return !p.row && p.bytes.empty(); });
  return pieces;
}

}  // namespace preinst
