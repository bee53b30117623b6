// Counts every allocation of the process through the replaced global operator new, so a fuzz
// target can tell how many blocks a call obtained and whether it gave them all back.
#pragma once

#include <cstdint>

namespace fuzzsupport {

struct AllocationCount {
  std::int64_t obtained = 0;  // operator new calls (every form) while counting
  std::int64_t released = 0;  // operator delete calls on non-null blocks while counting
};

// Starts counting from zero; Stop answers what was counted since Start.
void StartCountingAllocations();
AllocationCount StopCountingAllocations();

}  // namespace fuzzsupport
