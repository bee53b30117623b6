// compress_cmd: the "hzl compress" command.
#pragma once

#include <string>
#include <vector>

namespace hzl {

// Runs "hzl compress" with the arguments that follow the command word. Answers the exit status:
// 0 on success, 1 on failure, 2 on a usage error.
int CompressCommand(const std::vector<std::string>& Args);

// The line of the general help that describes the command.
extern const char* const CompressSummary;

}  // namespace hzl
