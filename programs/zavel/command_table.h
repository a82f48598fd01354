#pragma once
// zavel's commands, in the order its usage lists them.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "programs/zavel/command.h"

// The names of all commands, in order.
std::vector<std::string> commandNames();
// The command called name, or null.
std::unique_ptr<Command> makeCommand(std::string_view name);
// zavel's usage: every command's usage lines, then what each does.
std::string zavelUsage();
