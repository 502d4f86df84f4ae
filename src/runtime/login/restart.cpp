// Restarts of the runtime process that the runtime asks for, held back while
// a local session runs (or a credential removal failed) and carried out at
// the next safe point a command names.


#include "platform/core/app_events.hpp"
#include "platform/core/shared_cell.hpp"
#include "runtime/login/login.hpp"
#include "service_credentials/service_credentials.hpp"
#include "workspace/root.hpp"

namespace quor::login {

namespace {

struct DeferredDaemon {
  async::AsyncMutex mutex;
  std::optional<std::weak_ptr<runtime::RuntimeDaemon>> daemon;  // nullopt: nothing recorded
};
DeferredDaemon& deferred_restart_daemon() {
  static DeferredDaemon d;
  return d;
}

constinit SharedCell<std::function<bool()>> g_session_check;

bool session_running() {
  const auto check = g_session_check.get();
  try {
    return check ? (*check)() : workspace::any_session_running();
  } catch (...) {
    return false;
  }
}

Task<void> forget_deferred() {
  runtime_restart_pending().store(false);
  auto& cell = deferred_restart_daemon();
  auto guard = co_await cell.mutex.lock();
  cell.daemon.reset();
}

// Leaves the restart pending for the runtime that asked for it (for whichever
// runs, when none did). `requesting` is the caller's, which awaits this at once.
Task<void> remember_deferred(const runtime::DaemonRef& requesting) {
  runtime_restart_pending().store(true);
  auto& cell = deferred_restart_daemon();
  auto guard = co_await cell.mutex.lock();
  if (requesting) {
    cell.daemon = std::weak_ptr<runtime::RuntimeDaemon>(requesting);
  } else {
    cell.daemon.reset();
  }
}

// A restart never queues in front of every other request for ever: when the
// requests in flight do not end within the bounded wait, the decision is left
// pending for the next safe point.
Task<bool> give_up() { co_return false; }

}  // namespace

std::atomic<bool>& runtime_restart_pending() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::string deferred_restart_message(std::string_view reason) {
  return "Deferred Quor runtime daemon restart while a session is running: " + std::string(reason);
}

void set_session_running_check(std::function<bool()> check) {
  g_session_check.set(share_callback(std::move(check)));
}

namespace {

// The decision, under the write side of runtime_usage_lock (held to its end).
Task<void> decide_runtime_restart([[maybe_unused]] runtime::UsageWriteGuard usage, std::string reason,
                                  runtime::DaemonRef requesting) {
  runtime::DaemonRef current = co_await runtime::current_runtime_daemon();
  if (!current || (requesting && requesting != current)) {
    co_await forget_deferred();
    co_return;
  }
  current.reset();

  // The session files are read on the blocking pool, never on an async worker.
  bool defer = co_await async::run_blocking(session_running);
  if (!defer) defer = !(co_await service_credentials::service_credential_terminal_clear());
  if (!defer) {
    co_await forget_deferred();
    co_await runtime::stop_runtime_daemon();
    co_return;
  }
  co_await remember_deferred(requesting);
  requesting.reset();
  emit_event("quor://runtime-log", runtime::runtime_log_payload("info", deferred_restart_message(reason)));
}

// A safe point never waits for the runtime: while a request is in flight (one
// that never ends included) the restart stays pending for a later safe point,
// and no exclusive waiter queues in front of the other requests.
Task<void> restart_at_safe_point(std::string reason, runtime::DaemonRef requesting) {
  auto usage = runtime::runtime_usage_lock().try_write();
  if (!usage) {
    co_await remember_deferred(requesting);
    co_return;
  }
  co_await decide_runtime_restart(std::move(*usage), std::move(reason), std::move(requesting));
}

}  // namespace

Task<void> defer_runtime_restart(std::string reason, runtime::DaemonRef requesting) {
  auto usage = co_await runtime::acquire_runtime_usage_exclusive(give_up);
  if (!usage) {
    co_await remember_deferred(requesting);
    co_return;
  }
  co_await decide_runtime_restart(std::move(*usage), std::move(reason), std::move(requesting));
}

Task<void> apply_deferred_runtime_restart(std::string reason) {
  if (!runtime_restart_pending().load()) co_return;
  std::optional<std::weak_ptr<runtime::RuntimeDaemon>> recorded;
  {
    auto& cell = deferred_restart_daemon();
    auto guard = co_await cell.mutex.lock();
    recorded = std::move(cell.daemon);
    cell.daemon.reset();
  }
  if (recorded) {
    runtime::DaemonRef daemon = recorded->lock();
    if (!daemon) {
      runtime_restart_pending().store(false);
      co_return;
    }
    co_await restart_at_safe_point(std::move(reason), std::move(daemon));
    co_return;
  }
  co_await restart_at_safe_point(std::move(reason), nullptr);
}

}  // namespace quor::login
