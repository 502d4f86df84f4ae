#pragma once
// Inside the runtime bridge: the daemon record and the operations the request
// routine and the exchange task share. Not for other modules.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/process/process.hpp"
#include "runtime/runtime.hpp"

namespace quor::runtime {

struct RuntimeReplyOutcome {
  enum class Kind { Success, Failure, DaemonGone };
  Kind kind = Kind::DaemonGone;
  Json result;               // Success
  RuntimeReplyError error;   // Failure
  std::string message;       // DaemonGone
};

class PipeWriter;  // the child's stdin, registered with the executor

struct RuntimeDaemon {
  RuntimeDaemon();
  ~RuntimeDaemon();
  RuntimeDaemon(const RuntimeDaemon&) = delete;
  RuntimeDaemon& operator=(const RuntimeDaemon&) = delete;

  // Held from the first byte of a line to its end; nullptr once the stop closed it.
  async::AsyncMutex stdin_mutex;
  std::unique_ptr<PipeWriter> stdin_pipe;

  // Request id -> reply sender. Held only to insert, remove or drain; never
  // together with the slot. Once drained by the daemon-gone handling the map
  // stays closed: a late registration gets DaemonGone at once.
  std::mutex pending_mutex;
  std::unordered_map<std::string, async::OneshotSender<RuntimeReplyOutcome>> pending;
  std::optional<std::string> gone_message;

  std::atomic<std::uint64_t> next_request_number{1};
  process::ChildProcess child;  // internally synchronised
};

// The start: resolves the context itself; the caller holds the slot lock.
Task<Result<DaemonRef>> spawn_runtime_daemon();
// Held by the request routine around a start, however the start ends
// (cancellation included): runtime_start_in_progress() reads it.
struct RuntimeStartMark {
  RuntimeStartMark();
  ~RuntimeStartMark();
  RuntimeStartMark(const RuntimeStartMark&) = delete;
  RuntimeStartMark& operator=(const RuntimeStartMark&) = delete;
};
// Writes one whole line under the stdin lock.
Task<Status> write_runtime_line(RuntimeDaemon& daemon, std::string_view bytes);
// Fails every waiting request, clears the slot if it still holds `daemon`, reports.
Task<void> handle_runtime_daemon_exit(DaemonRef daemon, std::string message);
void emit_runtime_log(std::string_view level, std::string_view message);
// The build setting when not blank, else the catalogue's legacy-root address.
Result<std::string> default_brain_api_base_url();

// Current services with defaults filled in.
struct ResolvedServices {
  std::function<Task<Result<binding::DeploymentContext>>()> resolve_context;
  service_credentials::CredentialStore* credential_store;
};
ResolvedServices runtime_services();

}  // namespace quor::runtime
