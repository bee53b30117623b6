// The bytes by which the publisher tool knows a program stub of ours from any other program.
//
// Both backends' payload lookup read the marker (platform/*/resources_*.cpp), so every program
// built from driver/ carries it once in its code and data, outside its payload. preinst looks for
// it there (never in the payload, which may hold anything) and refuses to attach a payload to a
// program without it. The number at its end is the payload's form the program reads: 1 is the
// FILE resources and their checksum table on Windows, the appended payload on POSIX.
#pragma once

namespace payload {

inline constexpr char StubMarker[] = "Brimvale pre-installer stub, payload form 1";

}  // namespace payload
