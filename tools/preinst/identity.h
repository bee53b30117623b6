// identity: what Windows shows of a program in its properties, as resources: the version
// resource (numbers and strings) and the icon.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/preinst/bytes.h"
#include "tools/preinst/pe_resources.h"

namespace preinst {

using VersionNumbers = std::array<std::uint16_t, 4>;

// Up to four numbers 0 to 65535 with dots ("1.2", "1.2.3.4"); nothing for anything else.
std::optional<VersionNumbers> ParseVersionNumbers(const std::string& text);

struct VersionEdits {
  std::optional<VersionNumbers> file_version;
  std::optional<VersionNumbers> product_version;
  // Strings of the string table (CompanyName, FileDescription, ...): UTF-8 key and value.
  std::vector<std::pair<std::string, std::string>> strings;

  bool Any() const { return file_version || product_version || !strings.empty(); }
};

// One block of a version resource: a key, a value (text when type is 1), child blocks.
struct VersionBlock {
  std::u16string key;
  std::uint16_t type = 0;
  Bytes value;
  // For a text value, wValueLength counts characters; kept as read so that an unchanged block
  // is written as it was.
  std::uint16_t value_length = 0;
  std::vector<VersionBlock> children;
};

// The tree of a version resource; throws Malformed.
VersionBlock ParseVersionInfo(const Bytes& data);
Bytes SerializeVersionInfo(const VersionBlock& root);

// The strings of a version resource's first string table, as UTF-8.
std::vector<std::pair<std::string, std::string>> VersionStrings(const VersionBlock& root);
// The file version of its fixed part; nothing when it has none.
std::optional<VersionNumbers> FileVersion(const VersionBlock& root);

// The program's resources with the edits made to its version resource (made anew, in German,
// when it has none). Throws Malformed for a damaged version resource.
void EditVersion(std::vector<Resource>& resources, const VersionEdits& edits);

// The program's resources with every icon replaced by the images of the .ico file, under the
// name and language of the icon group it had (1 and German when it had none). Throws Malformed
// for a damaged .ico file.
void ReplaceIcon(std::vector<Resource>& resources, const Bytes& ico);

}  // namespace preinst
