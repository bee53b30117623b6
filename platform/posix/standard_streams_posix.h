// Inside the POSIX backend: which of the standard descriptors the starter left closed.
//
// PrepareProcess fills a closed one of 0 to 2 with /dev/null, so that no file of ours ever
// becomes one; the tools' standard streams must still fail as the closed stream would, instead of
// reading nothing and writing into nothing.
#pragma once

namespace platform::posix {

// Whether descriptor fd (0, 1 or 2) was closed when PrepareProcess ran.
bool StartedClosed(int fd);

}  // namespace platform::posix
