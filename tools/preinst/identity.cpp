// identity: the version resource's blocks read and written, and icons from an .ico file.
#include "tools/preinst/identity.h"

#include <algorithm>

namespace preinst {
namespace {

// Edits the version information and the icons in a list of resources. EditVersion parses the
// version data into a tree of VersionBlock, changes its numbers and strings, and writes the whole
// tree back, starting from a fresh tree when there is none. Block lengths and padding are worked
// out on writing, but value_length is stored as the block holds it, so code that changes a value's
// size must set it too. ReplaceIcon turns the images of an .ico file into icon resources and a
// group that refers to them. Malformed input is reported by throwing Malformed.
constexpr std::uint32_t FixedSignature = 0xFEEF04BD;
constexpr std::size_t FixedSize = 52;  // VS_FIXEDFILEINFO
// Three 16-bit fields: the block's length, the value's length and the type.
constexpr std::size_t BlockHeaderSize = 6;
constexpr int MaxDepth = 8;  // the format has four levels; anything deeper is damage

// The lead byte gives the number of continuation bytes, each of which adds six bits: E2 82 AC
// becomes 0x20AC.
std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t code = c;
    std::size_t extra = 0;
    if (c >= 0xF0) {
      code = c & 0x07U;
      extra = 3;
    } else if (c >= 0xE0) {
      code = c & 0x0FU;
      extra = 2;
    } else if (c >= 0xC0) {
      code = c & 0x1FU;
      extra = 1;
    } else if (c >= 0x80) {
      throw Malformed("not UTF-8: " + utf8);
    }
    // The sequence's last byte is at i + extra, so this test must come before the loop reads it.
    if (i + extra >= utf8.size()) throw Malformed("not UTF-8: " + utf8);
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0U) != 0x80U) throw Malformed("not UTF-8: " + utf8);
      code = (code << 6) | (next & 0x3FU);
    }
    i += extra + 1;
    if (code >= 0x10000) {
      // A code above 0xFFFF becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
      // D83D and DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t code = s[i];
    // A high surrogate is joined only with a low one right behind it, and the extra ++i then skips
    // that second half.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (s[i + 1] - 0xDC00U);
      ++i;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// The terminating zero is part of the value, so even an empty text yields two bytes.
Bytes TextValue(const std::u16string& text) {
  Bytes value;
  for (const char16_t c : text)
    Put16(value, c);
  Put16(value, 0);
  return value;
}

// Reading stops at the first zero or at the end of the value, so a missing terminator is tolerated
// and an odd last byte is ignored.
std::u16string TextOf(const Bytes& value) {
  std::u16string s;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    const auto c = static_cast<char16_t>(value[i] | (value[i + 1] << 8));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

// Blocks are 4-byte aligned from the start of the resource's data.
std::size_t Align4(std::size_t v) {
  return (v + 3) & ~std::size_t{3};
}

// Parses the block at `at` and, recursively, its children. `end` is the parent's end, so a child
// cannot claim bytes beyond the block that holds it.
VersionBlock ParseBlock(const Bytes& data, std::size_t at, std::size_t end, int depth) {
  if (depth > MaxDepth) throw Malformed("version resource nested too deep");
  if (!Within(at, BlockHeaderSize, end)) throw Malformed("version block cut off");
  const std::size_t length = Get16(data, at);
  // The minimum also guarantees that the loop over the children moves forward, since each step
  // adds the child's length.
  if (length < BlockHeaderSize || !Within(at, length, end)) throw Malformed("version block length");
  const std::size_t block_end = at + length;
  VersionBlock block;
  block.value_length = Get16(data, at + 2);
  block.type = Get16(data, at + 4);
  std::size_t p = at + BlockHeaderSize;
  for (;;) {
    if (p + 2 > block_end) throw Malformed("version key not terminated");
    const char16_t c = Get16(data, p);
    p += 2;
    if (c == 0) break;
    block.key.push_back(c);
  }
  p = Align4(p);
  // Type 1 is text, whose length counts 16-bit units: "1.0" with its terminator is 4 units, or 8
  // bytes. For other types the length is in bytes already.
  std::size_t value_size =
      block.type == 1 ? std::size_t{2} * block.value_length : block.value_length;
  // A value that claims more than the block holds is cut to what is left, and to nothing when the
  // alignment has already passed the block's end.
  value_size = std::min(value_size, block_end > p ? block_end - p : 0);
  if (p < block_end) {
    block.value.assign(data.begin() + static_cast<std::ptrdiff_t>(p),
                       data.begin() + static_cast<std::ptrdiff_t>(p + value_size));
    p = Align4(p + value_size);
  }
  // Fewer bytes than a block header are taken as padding, not as a child.
  while (p + BlockHeaderSize <= block_end) {
    block.children.push_back(ParseBlock(data, p, block_end, depth + 1));
    // ParseBlock has just validated this length, so it can be read again to find the next sibling.
    p = Align4(p + Get16(data, p));
  }
  return block;
}

// Appends the block with its children. The length is known only once they are written, so a zero
// holds its place and is filled in at the end. Padding is counted from the start of `out`, which
// therefore has to be the start of the resource's data.
void WriteBlock(Bytes& out, const VersionBlock& block) {
  const std::size_t start = out.size();
  Put16(out, 0);  // wLength, below
  Put16(out, block.value_length);
  Put16(out, block.type);
  for (const char16_t c : block.key)
    Put16(out, c);
  Put16(out, 0);
  PadTo(out, 4);
  out.insert(out.end(), block.value.begin(), block.value.end());
  for (const VersionBlock& child : block.children) {
    // Padding comes before the child's own start is taken, so it counts in this block's length but
    // not in that of the child before it.
    PadTo(out, 4);
    WriteBlock(out, child);
  }
  // The length field has 16 bits; a larger block would be stored with a wrapped length.
  if (out.size() - start > 0xFFFF) throw Malformed("version resource too large");
  Set16(out, start, static_cast<std::uint32_t>(out.size() - start));
}

VersionBlock TextBlock(const std::u16string& key, const std::u16string& text) {
  VersionBlock b;
  b.key = key;
  b.type = 1;
  b.value = TextValue(text);
  // Counted in 16-bit units with the terminator, as ParseBlock expects for type 1: "1.0" gives 4.
  b.value_length = static_cast<std::uint16_t>(text.size() + 1);
  return b;
}

// Builds a tree with zero version numbers, one empty string table and a translation entry.
// SetString relies on the order here: it takes the first child as StringFileInfo and that one's
// first child as the table.
VersionBlock NewVersionInfo() {
  VersionBlock root;
  root.key = u"VS_VERSION_INFO";
  root.type = 0;
  Put32(root.value, FixedSignature);
  Put32(root.value, 0x00010000);  // structure version
  for (int i = 0; i < 4; ++i)
    Put32(root.value, 0);         // file and product version
  Put32(root.value, 0x3F);        // VS_FFI_FILEFLAGSMASK
  Put32(root.value, 0);           // flags
  Put32(root.value, 0x00040004);  // VOS_NT_WINDOWS32
  Put32(root.value, 1);           // VFT_APP
  Put32(root.value, 0);           // subtype
  Put32(root.value, 0);           // date
  Put32(root.value, 0);
  // The thirteen 32-bit values above make up these 52 bytes, the size that SetNumbers and
  // FileVersion require.
  root.value_length = static_cast<std::uint16_t>(FixedSize);
  VersionBlock strings;
  strings.key = u"StringFileInfo";
  strings.type = 1;
  VersionBlock table;
  table.key = u"040704B0";  // German, Unicode
  table.type = 1;
  // The child is copied, so it must be complete before it is added; the same holds for the blocks
  // below.
  strings.children.push_back(table);
  VersionBlock vars;
  vars.key = u"VarFileInfo";
  vars.type = 1;
  VersionBlock translation;
  translation.key = u"Translation";
  Put16(translation.value, LanguageGerman);
  // 1200 is 0x04B0, the second half of the string table's key "040704B0", so the two must be
  // changed together.
  Put16(translation.value, 1200);  // UTF-16
  translation.value_length = 4;
  vars.children.push_back(translation);
  root.children = {strings, vars};
  return root;
}

// The pointer leads into block.children and is good only until that vector grows or is reassigned.
VersionBlock* Child(VersionBlock& block, const std::u16string& key) {
  for (VersionBlock& c : block.children)
    if (c.key == key) return &c;
  return nullptr;
}

std::u16string VersionText(const VersionNumbers& v) {
  std::string s = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) +
                  "." + std::to_string(v[3]);
  return Utf16(s);
}

void SetNumbers(VersionBlock& root, std::size_t offset, const VersionNumbers& v) {
  if (root.value.size() < FixedSize || Get32(root.value, 0) != FixedSignature)
    throw Malformed("version resource without its fixed part");
  Set32(root.value, offset, std::uint32_t{v[0]} << 16 | v[1]);
  Set32(root.value, offset + 4, std::uint32_t{v[2]} << 16 | v[3]);
}

// Sets the string in the first table only, the one VersionStrings reads, replacing an existing key
// in place or appending a new one. Missing levels are created on the way.
void SetString(VersionBlock& root, const std::u16string& key, const std::u16string& text) {
  VersionBlock* strings = Child(root, u"StringFileInfo");
  if (strings == nullptr) {
    VersionBlock fresh = NewVersionInfo().children[0];
    root.children.insert(root.children.begin(), fresh);
    // The pointer is taken after the insertion, which may move the children.
    strings = &root.children.front();
  }
  if (strings->children.empty())
    strings->children.push_back(NewVersionInfo().children[0].children[0]);
  VersionBlock& table = strings->children.front();
  if (VersionBlock* existing = Child(table, key)) {
    *existing = TextBlock(key, text);
  } else {
    table.children.push_back(TextBlock(key, text));
  }
}

}  // namespace

// Accepts one to four numbers of at most 65535 separated by dots, with missing ones left at 0:
// "1.2" gives 1.2.0.0. An empty part, as in "1..2" or "1.2.", is refused.
std::optional<VersionNumbers> ParseVersionNumbers(const std::string& text) {
  VersionNumbers v{};
  std::size_t count = 0;
  std::size_t i = 0;
  while (count < 4) {
    std::uint32_t n = 0;
    std::size_t digits = 0;
    // Six digits cannot overflow n, and a seventh is left over to fail the test for a dot.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6; ++i, ++digits)
      n = n * 10 + static_cast<std::uint32_t>(text[i] - '0');
    if (digits == 0 || n > 0xFFFF) return std::nullopt;
    v[count++] = static_cast<std::uint16_t>(n);
    if (i == text.size()) return v;
    if (text[i] != '.') return std::nullopt;
    ++i;
  }
  // Reached when a dot follows the fourth number.
  return std::nullopt;
}

VersionBlock ParseVersionInfo(const Bytes& data) {
  return ParseBlock(data, 0, data.size(), 0);
}

Bytes SerializeVersionInfo(const VersionBlock& root) {
  Bytes out;
  WriteBlock(out, root);
  return out;
}

std::vector<std::pair<std::string, std::string>> VersionStrings(const VersionBlock& root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const VersionBlock& c : root.children)
    if (c.key == u"StringFileInfo" && !c.children.empty())
      for (const VersionBlock& s : c.children.front().children)
        out.emplace_back(Utf8(s.key), Utf8(TextOf(s.value)));
  return out;
}

// Answers nothing when the fixed part is missing or lacks its signature, where SetNumbers throws.
std::optional<VersionNumbers> FileVersion(const VersionBlock& root) {
  if (root.value.size() < FixedSize || Get32(root.value, 0) != FixedSignature) return std::nullopt;
  const std::uint32_t ms = Get32(root.value, 8), ls = Get32(root.value, 12);
  return VersionNumbers{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms),
                        static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls)};
}

void EditVersion(std::vector<Resource>& resources, const VersionEdits& edits) {
  // Without edits the data stays byte for byte as it was; otherwise the whole block is written
  // anew.
  if (!edits.Any()) return;
  auto it = std::find_if(resources.begin(), resources.end(),
                         [](const Resource& r) { return r.type.Is(RtVersion); });
  if (it == resources.end()) {
    Resource r;
    r.type = ResourceId::Number(RtVersion);
    r.name = ResourceId::Number(1);
    r.language = LanguageGerman;
    r.data = SerializeVersionInfo(NewVersionInfo());
    resources.push_back(std::move(r));
    // push_back may have moved the elements, so the iterator is taken again.
    it = resources.end() - 1;
  }
  VersionBlock root = ParseVersionInfo(it->data);
  // The numbers' strings follow the numbers, unless given themselves.
  if (edits.file_version) {
    SetNumbers(root, 8, *edits.file_version);
    SetString(root, u"FileVersion", VersionText(*edits.file_version));
  }
  if (edits.product_version) {
    SetNumbers(root, 16, *edits.product_version);
    SetString(root, u"ProductVersion", VersionText(*edits.product_version));
  }
  // These come last, so a FileVersion given as a string replaces the text derived from the
  // numbers.
  for (const auto& [key, value] : edits.strings)
    SetString(root, Utf16(key), Utf16(value));
  it->data = SerializeVersionInfo(root);
}

void ReplaceIcon(std::vector<Resource>& resources, const Bytes& ico) {
  constexpr std::size_t DirSize = 6, FileEntrySize = 16;
  if (ico.size() < DirSize || Get16(ico, 0) != 0 || Get16(ico, 2) != 1)
    throw Malformed("not an icon file (.ico)");
  const std::uint16_t count = Get16(ico, 4);
  if (count == 0) throw Malformed("an icon file without images");
  if (!Within(DirSize, FileEntrySize * count, ico.size())) throw Malformed("icon file cut off");
  ResourceId group_name = ResourceId::Number(1);
  std::uint16_t language = LanguageGerman;
  // The first existing group lends its name and language to the new one, so references to it still
  // hold. This must happen before the old icons are erased.
  for (const Resource& r : resources)
    if (r.type.Is(RtGroupIcon)) {
      group_name = r.name;
      language = r.language;
      break;
    }
  std::erase_if(resources,
                [](const Resource& r) { return r.type.Is(RtIcon) || r.type.Is(RtGroupIcon); });
  Resource group;
  group.type = ResourceId::Number(RtGroupIcon);
  group.name = group_name;
  group.language = language;
  Put16(group.data, 0);
  Put16(group.data, 1);
  Put16(group.data, count);
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t e = DirSize + FileEntrySize * i;
    const std::uint32_t size = Get32(ico, e + 8), offset = Get32(ico, e + 12);
    // Within compares without adding, so a large offset and size cannot wrap around and pass.
    if (size == 0 || !Within(offset, size, ico.size())) throw Malformed("icon image past the file");
    Resource image;
    image.type = ResourceId::Number(RtIcon);
    // Images are numbered from 1 in file order; the numbers are free because all former icons were
    // erased above.
    image.name = ResourceId::Number(static_cast<std::uint16_t>(i + 1));
    image.language = language;
    image.data.assign(ico.begin() + static_cast<std::ptrdiff_t>(offset),
                      ico.begin() + static_cast<std::ptrdiff_t>(std::size_t{offset} + size));
    resources.push_back(std::move(image));
    // The group's record: the file's first 12 bytes, then the image's resource number.
    group.data.insert(group.data.end(), ico.begin() + static_cast<std::ptrdiff_t>(e),
                      ico.begin() + static_cast<std::ptrdiff_t>(e + 12));
    // This 2-byte number takes the place of the file entry's 4-byte offset, so a record has 14
    // bytes instead of 16. It must equal the image's name above.
    Put16(group.data, i + 1U);
  }
  resources.push_back(std::move(group));
}

}  // namespace preinst
