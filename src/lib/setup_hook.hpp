#pragma once
// Hooks that start-up calls into. The setup step: run once on the GTK thread after the window `main` exists
// and before the first command of the page is handled. Start-up calls
// whatever step is registered here; an error ends the process.

#include <functional>
#include <string_view>

#include "platform/core/result.hpp"

#include "shell/app_shell.hpp"

namespace quor::lib {

struct SetupInput {
  shell::PluginHost* app;        // the application handle (focus, channels, GTK-thread dispatch)
  std::string_view version;      // "0.2.45"
  std::string_view identifier;   // "ai.tobrimax.quor"
};

using SetupStep = std::function<Status(const SetupInput&)>;

// Replaces the registered step. Call before run().
void set_setup_step(SetupStep step);
const SetupStep& setup_step();

// The run-event hook (closing the window, exit requests): returning true keeps
// the default action from happening. Call before run().
using RunEventHook = std::function<bool(shell::RunEvent)>;
void set_run_event_hook(RunEventHook hook);
const RunEventHook& run_event_hook();

// Registers the start-up pieces that live outside this library (the setup
// step of the deployment binding). Called by run() before anything else.
void wire_startup();

}  // namespace quor::lib
