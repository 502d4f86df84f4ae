#pragma once
// Handlers of the commands answered by the core itself (not forwarded).

#include "commands/command_table.hpp"

namespace quor::commands {

// quor_list_intents: the six built-in intents as BuiltinIntent objects.
Result<Json> list_intents(const Json& args);

}  // namespace quor::commands
