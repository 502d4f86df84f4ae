/*
 * Keeps the one set of outside calls that the command bodies use and supplies the real
 * implementation for each call left empty. The set is a function-local static, built on first use
 * and replaced as a whole later. Both ways pass through `with_defaults`, so a body can call a
 * member without testing it first. Callers get a reference to that static, so a replacement also
 * shows through references they already hold.
 */
#include "commands/services.hpp"

#include <mutex>
#include <utility>

#include "audio_recorder/pcm_tap.hpp"
#include "audio_recorder/recording_roots.hpp"
#include "platform/text/text.hpp"
#include "runtime/login/login.hpp"
#include "runtime/runtime.hpp"
#include "runtime/service_auth.hpp"

namespace quor::commands {
namespace {

using async::Task;
using json::Json;

Task<Result<Json>> default_request(std::string action, Json input) {
  co_return co_await runtime::runtime_request(std::move(action), std::move(input), false);
}

Task<void> default_restart(std::string reason) { co_await login::apply_deferred_runtime_restart(std::move(reason)); }

void default_start_turn(std::string session_id, std::string run_id) {
  login::start_deferred_agent_turn(std::move(session_id), std::move(run_id));
}

Task<Result<Json>> default_validate() { co_return co_await runtime::validate_service_auth(); }

Task<Status> default_sync(Json& reply) { co_return co_await login::sync_runtime_model_credential(reply); }

// The slot is held for this read only.
Task<bool> default_credential_usable() {
  auto& slot = runtime::runtime_model_credential_slot();
  auto guard = co_await slot.mutex.lock();
  // A key made only of blanks counts as no credential, because it is trimmed before the test.
  co_return slot.credential.has_value() && !text::trim(slot.credential->apiKey).empty();
}

Result<std::vector<std::string>> default_roots(bool force) { return audio::recording_roots(force); }

// A null sink is what switches the tap off.
void default_tap(bool on) { audio::install_recording_pcm_tap(on ? audio::recording_pcm_line_sink() : nullptr); }

// Fills only the empty members, so a caller may replace one call and keep the other defaults.
CommandServices with_defaults(CommandServices s) {
  if (!s.runtime_request) s.runtime_request = default_request;
  if (!s.apply_deferred_runtime_restart) s.apply_deferred_runtime_restart = default_restart;
  if (!s.start_deferred_agent_turn) s.start_deferred_agent_turn = default_start_turn;
  if (!s.validate_service_auth) s.validate_service_auth = default_validate;
  if (!s.sync_runtime_model_credential) s.sync_runtime_model_credential = default_sync;
  if (!s.model_credential_usable) s.model_credential_usable = default_credential_usable;
  if (!s.recording_roots) s.recording_roots = default_roots;
  if (!s.install_pcm_tap) s.install_pcm_tap = default_tap;
  return s;
}

CommandServices& cell() {
  static CommandServices services = with_defaults({});
  return services;
}

}  // namespace

void set_command_services(CommandServices services) { cell() = with_defaults(std::move(services)); }

const CommandServices& command_services() { return cell(); }

}  // namespace quor::commands
