#pragma once
// The application's command table: every command the page may invoke by name,
// whether it runs synchronously (inside the dispatch, on the calling thread)
// or as a task of the shared executor, its runtime action (written out, never
// derived from the name), its arguments, and its handler.
//
// The table knows nothing of GTK or WebKit: the shell's bridge and the
// headless command tool both dispatch through it.
//
// Answer convention: a command answers one JSON value or one error text, with
// nothing around either.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.hpp"
#include "platform/async/async.hpp"
#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::commands {

using Json = json::Json;
// A handler receives the page's argument object (camelCase keys; an empty
// object when the page sent none) and answers one JSON value or an error text.
using SyncHandler = std::function<Result<Json>(const Json& args)>;
using AsyncHandler = std::function<async::Task<Result<Json>>(Json args)>;

struct Command {
  std::string_view name;
  bool synchronous = true;
  SyncHandler sync;    // set when synchronous
  AsyncHandler async;  // set otherwise
  // The runtime action this command forwards with the frame (empty for the
  // commands answered locally).
  std::string_view action = {};
  // The arguments in extraction order.
  std::span<const ArgSpec> args = {};
};

// Names are 10 to 44 bytes long; anything else is declined without comparison.
inline constexpr std::size_t kMinNameBytes = 10;
inline constexpr std::size_t kMaxNameBytes = 44;

std::span<const Command> command_table();
// Exact, case-sensitive match; nullptr for an unknown name.
const Command* find_command(std::string_view name);

// "Command {name} not found": the answer to a name that is not in the table.
std::string command_not_found(std::string_view name);

// Runs a synchronous command's handler; an escaping exception becomes an error text.
Result<Json> run_sync(const Command& command, const Json& args);
// Runs an asynchronous command's handler; an escaping exception becomes an error text.
async::Task<Result<Json>> run_async(const Command& command, Json args);

using Completion = std::function<void(Result<Json>)>;
// Dispatches one invocation. An unknown name and a synchronous command call
// `done` before returning, on the calling thread; an asynchronous command is
// spawned on the shared executor and `done` runs on an executor thread.
void dispatch(std::string_view name, Json args, Completion done);

}  // namespace quor::commands
