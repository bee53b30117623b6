// The demo's "Setup.exe": installs the containers that Setup.lst names and logs it in Setup.log.
//
// Setup.lst, in the working directory: lines "Zielordner=FOLDER" (the install folder, relative
// to the working directory unless absolute) and "CONTAINER=TARGET" (expand CONTAINER into
// FOLDER/TARGET); empty lines and lines starting with ';' are skipped.
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "decompress/compress.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

int main() {
  std::ofstream log("Setup.log");
  log << "Brimvale Demo-Setup\n";
  std::ifstream list("Setup.lst");
  if (!list) {
    log << "FEHLER: Setup.lst nicht gefunden\n";
    return 1;
  }
  std::string folder = "Brimvale";
  std::vector<std::pair<std::string, std::string>> files;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (line.empty() || line[0] == ';' || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "Zielordner")
      folder = value;
    else
      files.emplace_back(key, value);
  }

  std::error_code error;
  fs::create_directories(folder, error);
  log << "Zielordner: " << fs::absolute(folder, error).string() << "\n";
  int installed = 0;
  for (const auto& [container, target] : files) {
    compress::InFileName = container;
    compress::OutFileName = folder + platform::PathSeparator + target;
    const bool ok = compress::DecompressFile() == 1;
    log << container << " -> " << compress::OutFileName << ": ";
    if (ok) {
      ++installed;
      log << "installiert (" << fs::file_size(compress::OutFileName, error) << " Bytes)\n";
    } else {
      log << "FEHLER\n";
    }
  }
  // The product's program is meant to be started.
  if (!files.empty())
    fs::permissions(folder + platform::PathSeparator + files.front().second, fs::perms::owner_exec,
                    fs::perm_options::add, error);
  log << "Fertig: " << installed << " von " << files.size() << " Dateien installiert\n";
  return installed == static_cast<int>(files.size()) ? 0 : 1;
}
