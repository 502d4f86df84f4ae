#pragma once
// The runtime's part of an approved exit: one second for the runtime to
// prepare, a short stop, then the exit is marked approved (exit_flag 2) and
// the application is asked to exit with code 0.

#include <chrono>
#include <functional>

#include "platform/async/async.hpp"

namespace quor::runtime_exit {

struct ExitTimings {
  std::chrono::milliseconds prepare_limit{1000};
  std::chrono::milliseconds grace{2000};
  std::chrono::milliseconds kill_limit{1000};
  std::chrono::milliseconds poll{50};
};

// The application's exit with a code (the shell's request_exit: any thread).
// When it is empty the process ends with the code itself.
using AppExit = std::function<void(int code)>;

async::Task<void> prepare_runtime_exit(AppExit app_exit, ExitTimings timings = {});

}  // namespace quor::runtime_exit
