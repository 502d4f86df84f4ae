#pragma once
// The agent runtime bridge: a supervised Node.js child process that receives
// one JSON request line per request on its stdin and answers with one JSON
// reply line on its stdout, matched by id.
//
//   runtime_request(action, input)  the single way into the runtime
//   stop_runtime_daemon()           orderly stop; the next request starts a fresh process
//
// Process-wide shared state (also driven by the login, restart and exit code):
//   exit_flag()                       0 running, 1 exit requested, 2 exit approved
//   runtime_usage_lock()              read share per request in flight; exclusive
//                                     for restart, login selection/commit/clean-up, logout
//   runtime_daemon_slot()             the current process (or none)
//   runtime_model_credential_slot()   the model credential last handed to the runtime
//
// Lock order (outer -> inner, never the reverse):
//   login_lock / user_switch_lock -> runtime_usage_lock -> runtime_daemon_slot
//   -> a daemon's pending table (never together with the slot);
//   runtime_usage_lock -> runtime_model_credential_slot (spawn copies it under the slot).
// Never call runtime_request while holding the write side of runtime_usage_lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "deployment_binding/deployment_binding.hpp"
#include "platform/async/async.hpp"
#include "platform/core/result.hpp"
#include "platform/json/json.hpp"
#include "runtime_credentials/runtime_credentials.hpp"

namespace quor::service_credentials {
class CredentialStore;
}

namespace quor::runtime {

using async::Task;
using json::Json;

namespace detail {
template <class A>
struct awaited;
template <class T>
struct awaited<boost::asio::awaitable<T>> {
  using type = T;
};
}  // namespace detail
using UsageReadGuard = typename detail::awaited<decltype(std::declval<async::AsyncRwLock&>().read())>::type;
using UsageWriteGuard = typename detail::awaited<decltype(std::declval<async::AsyncRwLock&>().write())>::type;

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

// The reply's result value, or one error text. `input` must be an object or
// null; anything else is refused before anything is started or sent.
// allow_during_shutdown is true only for the exit flow's "brain-prepare-exit",
// which goes only to a runtime that already runs (none is started for it).
Task<Result<Json>> runtime_request(std::string action, Json input, bool allow_during_shutdown = false);

// Error text refusing an input that is neither an object nor null.
inline constexpr std::string_view kInputNotObject = "Quor runtime request input must be a JSON object";

// ---------------------------------------------------------------------------
// Shared state
// ---------------------------------------------------------------------------
std::atomic<std::uint8_t>& exit_flag();
async::AsyncRwLock& runtime_usage_lock();

struct RuntimeDaemon;  // one running process; shared by the slot, its reader and each exchange
using DaemonRef = std::shared_ptr<RuntimeDaemon>;

struct DaemonSlot {
  async::AsyncMutex mutex;  // held across a whole start (banner included)
  DaemonRef daemon;
};
DaemonSlot& runtime_daemon_slot();

struct ModelCredentialSlot {
  async::AsyncMutex mutex;  // never held across an await of anything but itself
  std::optional<runtime_credentials::RuntimeModelCredential> credential;
};
ModelCredentialSlot& runtime_model_credential_slot();

// Copies the slot's daemon (locks and releases the slot).
Task<DaemonRef> current_runtime_daemon();
// True when the daemon has at least one request waiting for its reply.
bool runtime_daemon_has_pending(const DaemonRef& daemon);
// Takes the stdin handle out of the daemon and closes it (the process reads EOF).
Task<void> close_runtime_stdin(DaemonRef daemon);
// Ends one daemon's process: poll every `poll` until it exits, at most `grace`,
// then kill it and wait for the reap (at most `kill_wait` when given). Never fails.
// The stop and the exit flow both use it after taking the daemon out of the slot.
Task<void> await_runtime_process_end(DaemonRef daemon, std::chrono::milliseconds grace,
                                     std::chrono::milliseconds poll,
                                     std::optional<std::chrono::milliseconds> kill_wait = std::nullopt);
// Process id of the daemon's child (tests and diagnostics).
int runtime_daemon_pid(const DaemonRef& daemon);
// True while a request is starting the runtime process (banner wait included).
bool runtime_start_in_progress();
// Ends a start that waits for its banner (the exit does not wait for it): its
// child is killed and the start fails with "runtime_shutdown_in_progress".
void abort_runtime_start();

// Takes the daemon out of the slot, closes its input, waits for the process
// (grace and poll of runtime_timings()), then kills and reaps it. Never fails;
// concurrent stops act once.
Task<void> stop_runtime_daemon();

// The write side of runtime_usage_lock, bounded: waits at most
// runtime_timings().exclusive_wait. On expiry `on_expiry` decides: true stops
// the runtime process (failing the stuck exchanges, which then release their
// shares) and the lock is then taken; false gives up (nullopt). Without
// `on_expiry` the runtime is stopped.
Task<std::optional<UsageWriteGuard>> acquire_runtime_usage_exclusive(
    std::function<Task<bool>()> on_expiry = nullptr);

// ---------------------------------------------------------------------------
// Restart requested by the runtime's control line
// ---------------------------------------------------------------------------
// The login code installs defer_runtime_restart here. Without a handler the
// bridge stops the requesting daemon when it is still the current one.
using RestartHandler = std::function<Task<void>(DaemonRef daemon, std::string reason)>;
void set_runtime_restart_handler(RestartHandler handler);

// ---------------------------------------------------------------------------
// Time limits and seams (tests shorten the limits; nothing else changes them)
// ---------------------------------------------------------------------------
struct RuntimeTimings {
  std::chrono::milliseconds reply_timeout{120'000};
  std::chrono::milliseconds stop_grace{65'000};
  std::chrono::milliseconds stop_poll{50};
  std::chrono::milliseconds banner_timeout{60'000};
  std::chrono::milliseconds exclusive_wait{130'000};
};
void set_runtime_timings(const RuntimeTimings& timings);
RuntimeTimings runtime_timings();

struct RuntimeServices {
  // Default: binding::resolve_runtime_deployment_context.
  std::function<Task<Result<binding::DeploymentContext>>()> resolve_context;
  // Default: the desktop keyring (service_credentials::os_credential_store()).
  service_credentials::CredentialStore* credential_store = nullptr;
};
void set_runtime_services(RuntimeServices services);

// The folder holding node/node and runtime/bundle.mjs: QUOR_RESOURCES_DIR when
// set, else the first existing "resources" folder beside the executable or one
// or two levels above it.
Result<std::filesystem::path> resources_dir();

// ---------------------------------------------------------------------------
// Pure helpers (exposed for tests)
// ---------------------------------------------------------------------------
struct RuntimeReplyError {
  std::optional<std::string> code;
  std::string message;
};
RuntimeReplyError runtime_error_from_reply(const Json* error);
std::string runtime_error_text(const std::optional<std::string>& code, std::string_view message);
std::optional<std::string> control_line_restart_reason(const Json& value);
bool reply_user_matches(std::string_view action, const Json& result, std::string_view expected_user_id);
std::string strip_verbatim_prefix(std::string_view path);
std::string runtime_path_text(const std::filesystem::path& path);
// "{"level":..,"message":..,"source":"daemon"}"
std::string runtime_log_payload(std::string_view level, std::string_view message);

// The child's environment (inherited entries first, in order; the runtime's
// variables replace or follow them in the order the start sets them).
struct RuntimeEnvInputs {
  std::vector<std::string> inherited;  // "NAME=value"
  std::string workspace_root;          // already without a verbatim prefix
  std::optional<std::string> lark_cli_path;
  std::optional<std::string> pi_tools_dir;
  std::optional<runtime_credentials::RuntimeModelCredential> model_credential;
  std::optional<binding::DeploymentProfile> profile;
  std::optional<binding::PackagedLegacyDeployment> packaged_legacy;
  // The built-in default origin (only consulted without a deployment).
  std::function<Result<std::string>()> default_brain_origin;
};
Result<std::vector<std::string>> build_runtime_environment(const RuntimeEnvInputs& inputs);

}  // namespace quor::runtime
