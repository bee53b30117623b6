// The one way a fuzz target reports a broken property: a message on stderr and an abort, which
// libFuzzer records as a finding and the replayer as a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzzsupport
