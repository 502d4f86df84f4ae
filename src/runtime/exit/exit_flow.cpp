#include "runtime/exit/exit_flow.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/runtime.hpp"

namespace quor::runtime_exit {

using async::Task;

namespace {

void stderr_line(const std::string& line) {
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

Task<runtime::DaemonRef> take_daemon() {
  auto& slot = runtime::runtime_daemon_slot();
  auto guard = co_await slot.mutex.lock();
  runtime::DaemonRef daemon = std::move(slot.daemon);
  slot.daemon.reset();
  co_return daemon;
}

}  // namespace

Task<void> prepare_runtime_exit(AppExit app_exit, ExitTimings timings) {
  // 1. The runtime's own preparation, abandoned after the limit. Only a
  //    runtime that runs is asked: none is started for it, and a start in
  //    progress is not a running runtime.
  if (!runtime::runtime_start_in_progress()) {
    const auto deadline = std::chrono::steady_clock::now() + timings.prepare_limit;
    auto looking = runtime::current_runtime_daemon();
    auto running = co_await async::with_timeout(std::move(looking), timings.prepare_limit);
    if (running && *running) {
      running->reset();
      // Rounded up, so the limit never fires before the deadline the clock check below reads.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      std::string action = "brain-prepare-exit";
      auto request = runtime::runtime_request(std::move(action), json::Json::object(), true);
      auto answered = co_await async::with_timeout(std::move(request), std::max(left, std::chrono::milliseconds(0)));
      // The request routine answers its own cancellation with an error value,
      // so the clock decides whether the limit was reached.
      if (!answered || std::chrono::steady_clock::now() >= deadline) {
        stderr_line("Quor exit local intent preparation timed out");
      } else if (!*answered) {
        stderr_line("Quor exit local intent preparation failed: " + answered->error());
      }
    }
  }

  // 2. The stop, with a short grace and a bounded kill. A slot held by
  //    someone else's runtime start is not waited for beyond the grace: that
  //    start is ended and its child killed.
  {
    auto taking = take_daemon();
    auto taken = co_await async::with_timeout(std::move(taking), timings.grace);
    if (!taken) runtime::abort_runtime_start();
    if (taken && *taken) {
      runtime::DaemonRef daemon = std::move(*taken);
      // A write blocked on a runtime that stopped reading holds the input
      // lock: the close then counts against the grace and the kill follows.
      const auto stop_began = std::chrono::steady_clock::now();
      auto closing = runtime::close_runtime_stdin(daemon);
      (void)co_await async::with_timeout(std::move(closing), timings.grace);
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stop_began);
      const auto left = spent < timings.grace ? timings.grace - spent : std::chrono::milliseconds(0);
      co_await runtime::await_runtime_process_end(daemon, left, timings.poll, timings.kill_limit);
    }
  }

  // 3-4. Approved; the shell's exit request now passes the run-event hook.
  runtime::exit_flag().store(2);
  if (app_exit) {
    app_exit(0);
  } else {
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

}  // namespace quor::runtime_exit
