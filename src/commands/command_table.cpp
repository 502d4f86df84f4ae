/*
 * Runs a command by name and reports its outcome through a completion callback. dispatch answers
 * an unknown name at once, calls a synchronous command in place and spawns a task for the others.
 * run_sync and run_async turn exceptions into error results, so that the completion still receives
 * an answer.
 */
#include "commands/command_table.hpp"

#include <exception>
#include <utility>

namespace quor::commands {
namespace {

std::string failure_text(std::string_view name, const std::exception* e) {
  std::string text = "command ";
  text += name;
  text += " failed";
  if (e != nullptr) {
    text += ": ";
    text += e->what();
  }
  return text;
}

}  // namespace

std::string command_not_found(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found";
  return text;
}

Result<Json> run_sync(const Command& command, const Json& args) {
  if (!command.sync) return err(failure_text(command.name, nullptr));
  try {
    return command.sync(args);
  } catch (const std::exception& e) {
    return err(failure_text(command.name, &e));
  } catch (...) {
    return err(failure_text(command.name, nullptr));
  }
}

async::Task<Result<Json>> run_async(const Command& command, Json args) {
  if (!command.async) co_return err(failure_text(command.name, nullptr));
  // Filled inside the handlers because the exception's text may not outlive them.
  std::string failure;
  try {
    co_return co_await command.async(std::move(args));
  } catch (const std::exception& e) {
    failure = failure_text(command.name, &e);
  } catch (...) {
    failure = failure_text(command.name, nullptr);
  }
  co_return err(std::move(failure));
}

namespace {

// The completion belongs to the caller (the bridge, the tool); whatever it
// does, nothing it throws goes further than this.
void complete(const Completion& done, Result<Json> result) noexcept {
  try {
    done(std::move(result));
  } catch (...) {
  }
}

// args and done are taken by value so they live in the coroutine frame while it is suspended;
// command is only a reference, so the table entry must outlive the task.
async::Task<void> run_and_complete(const Command& command, Json args, Completion done) {
  Result<Json> result = co_await run_async(command, std::move(args));
  complete(done, std::move(result));
}

}  // namespace

void dispatch(std::string_view name, Json args, Completion done) {
  const Command* command = find_command(name);
  if (command == nullptr) {
    complete(done, err(command_not_found(name)));
    return;
  }
  if (command->synchronous) {
    // The completion has already run when dispatch returns here, so callers must be ready for it
    // before they call.
    complete(done, run_sync(*command, args));
    return;
  }
  async::spawn(run_and_complete(*command, std::move(args), std::move(done)), std::string(command->name));
}

}  // namespace quor::commands
