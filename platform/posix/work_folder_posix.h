// Inside the POSIX backend: the work folder that CheckWorkFolder opened and checked, kept open.
#pragma once

#include <string>

namespace platform::posix {

// The checked folder's descriptor, or -1 when none was checked.
int CheckedFolder();
// If path names an entry directly inside the checked folder, answers its name there (no
// separator in it); otherwise an empty string.
std::string NameInCheckedFolder(const std::string& path);
// Whether path is the checked folder itself, as it was named to CheckWorkFolder.
bool IsCheckedFolder(const std::string& path);

}  // namespace platform::posix
