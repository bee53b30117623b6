// commands: the hzl commands. Each runs with the arguments that follow the command word and
// answers the exit status: 0 on success, 1 on a failure, 2 on a usage error.
#pragma once

#include <string>
#include <vector>

namespace hzl {

int CompressCommand(const std::vector<std::string>& args);
int ExpandCommand(const std::vector<std::string>& args);
int TestCommand(const std::vector<std::string>& args);
int ListCommand(const std::vector<std::string>& args);

// Says the usage error ("hzl: <message>" and where the help is) and answers 2.
int UsageError(const std::string& command, const std::string& message);

// The lines of the general help that describe the commands and their options.
extern const char* const CommandsHelp;

}  // namespace hzl
