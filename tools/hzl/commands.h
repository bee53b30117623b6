// commands: the hzl commands. Each runs with the arguments that follow the command word and
// answers the exit status: 0 on success, 1 on a failure, 2 on a usage error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/hzl/options.h"

namespace hzl {

int CompressCommand(const std::vector<std::string>& args);
int ExpandCommand(const std::vector<std::string>& args);
int TestCommand(const std::vector<std::string>& args);
int ListCommand(const std::vector<std::string>& args);

// Runs the work of one input, and answers its exit status: 0 when it ran through, 1 after a
// tools::Error, whose lines it says. The one place where a failure becomes a message.
int Attempt(const std::function<void()>& work);

// Says the usage error ("hzl: <message>" and where the help is) and answers 2.
int UsageError(const std::string& command, const std::string& message);

// The start of every command: its arguments parsed into options, its help shown. Answers the exit
// status when the command ends there (2 for a usage error, an empty operand among them; 0 after
// the help), else nothing, with the operands in names: "-" (standard input) when none was given.
std::optional<int> StartCommand(Command command, const std::string& name, const char* usage,
                                const std::vector<std::string>& args, Options& options,
                                std::vector<std::string>& names);

// The lines of the general help that describe the commands and their options.
extern const char* const CommandsHelp;

}  // namespace hzl
