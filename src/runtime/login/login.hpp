#pragma once
// Login and logout over the agent runtime, the runtime's model credential,
// and the work the runtime bridge defers to safe points:
//
//   bind_deployment_for_login   identifier -> deployment selection, parked in
//                               pending_deployment_selection (stops the runtime)
//   login_with_runtime          login, initialize-user, bootstrap, commit
//   quor_login / quor_logout    the two command bodies
//   sync_runtime_model_credential   merge, compare, push, confirm or roll back
//   complete_deferred_agent_turn    credential check, then resume the turn
//   defer_runtime_restart / apply_deferred_runtime_restart
//
// install_login_hooks() connects the model-credential sync and the restart
// decision to the runtime bridge; start-up calls it once.
//
// Lock order (outer -> inner, never the reverse):
//   login_lock -> runtime_usage_lock (write) -> pending_deployment_selection
//                                            -> runtime_model_credential_slot
//   download_lock (write, logout) -> runtime_usage_lock (write) -> runtime_model_credential_slot
//   model_credential_sync_lock -> runtime_model_credential_slot (never across an await)
//                              -> a request (read share of runtime_usage_lock)
//   runtime_usage_lock (write, restart) -> runtime_daemon_slot -> deferred_restart_daemon
// No runtime_request is made while the write side of runtime_usage_lock is held.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deployment_binding/deployment_binding.hpp"
#include "platform/async/async.hpp"
#include "platform/core/result.hpp"
#include "platform/json/json.hpp"
#include "runtime/runtime.hpp"
#include "runtime_credentials/runtime_credentials.hpp"

namespace quor::login {

using async::Task;
using json::Json;

// ---------------------------------------------------------------------------
// Deployment selection for a login
// ---------------------------------------------------------------------------
struct LoginSelection {
  binding::DeploymentSelection selection;
  std::string login_name;  // what the runtime's "login" receives as username
};

Task<Result<LoginSelection>> bind_deployment_for_login(std::string identifier);

// The catalogue's choice for an e-mail domain.
struct LegacyRootAddress {
  std::string address;
};
using EnterpriseChoice =
    std::variant<LegacyRootAddress, binding::PackagedLegacyDeployment, binding::DeploymentProfileSelection>;
Result<EnterpriseChoice> select_enterprise_for_domain(std::string_view domain, std::string_view app_version);
Result<binding::DeploymentSelection> select_for_plain_username(const binding::fs::path& base);

// The account gateway address of a build that has one. This build has none;
// tests supply one (and the CA bundle the loopback server's certificate is
// signed with, used for discovery too).
struct AccountGatewaySetting {
  std::string address;
  std::string ca_file;
  std::optional<std::string> legacy_service_origin;
};
void set_account_gateway_for_tests(std::optional<AccountGatewaySetting> setting);

// Deployment discovery: one GET of the discovery URL (blocking; pool only).
Result<binding::DeploymentProfile> discover_deployment_profile(const std::string& discovery_url,
                                                               const std::string& ca_file);

// Equality of two selections (paths by component, texts by byte).
bool deployment_selection_eq(const binding::DeploymentSelection& a, const binding::DeploymentSelection& b);

// ---------------------------------------------------------------------------
// Login flow and commands
// ---------------------------------------------------------------------------
// Fills `user_id` as soon as the login reply names one (the caller's clean-up
// deletes that user's credential when the flow fails later).
Task<Result<Json>> login_with_runtime(std::string login_name, std::string password,
                                      std::shared_ptr<std::optional<std::string>> user_id,
                                      binding::DeploymentSelection expected);

// The 15 keys of "initialize-user" built from the login reply's user value.
Json initialize_user_input(const Json& user, const std::string& user_id);
// "login_bootstrap_not_ready" unless the bootstrap reply reports a ready,
// authenticated setup with a profile.
Status check_bootstrap_ready(const Json& bootstrap);

Task<Result<Json>> quor_login(std::string username, std::string password);
Task<Result<Json>> quor_logout();

async::AsyncMutex& login_lock();

// ---------------------------------------------------------------------------
// Model credential synchronisation
// ---------------------------------------------------------------------------
async::AsyncMutex& model_credential_sync_lock();
// Generation of the last push of this process (0 before the first).
std::uint64_t model_credential_generation();

// Deep JSON equality that keeps number kinds apart (1 != 1.0, 1 == 1u).
bool json_equal_kind(const Json& a, const Json& b);
bool model_credentials_equal(const runtime_credentials::RuntimeModelCredential& a,
                             const runtime_credentials::RuntimeModelCredential& b);
// ok === true and an unsigned integer generation equal to the one sent.
bool model_credential_push_confirmed(const Json& result, std::uint64_t generation);

// May change `reply` (the key members are removed by the merge).
Task<Status> sync_runtime_model_credential(Json& reply);
Task<Result<Json>> sync_runtime_model_credential_for_reply(Json reply);

// ---------------------------------------------------------------------------
// Deferred agent turn and deferred restart
// ---------------------------------------------------------------------------
Task<void> complete_deferred_agent_turn(std::string session_id, std::string run_id);
// Spawns complete_deferred_agent_turn detached.
void start_deferred_agent_turn(std::string session_id, std::string run_id);

std::atomic<bool>& runtime_restart_pending();
inline constexpr std::string_view kRestartReasonEbadf = "recording child spawn EBADF";
// "Deferred Quor runtime daemon restart while a session is running: {}"
std::string deferred_restart_message(std::string_view reason);

Task<void> defer_runtime_restart(std::string reason, runtime::DaemonRef requesting);
Task<void> apply_deferred_runtime_restart(std::string reason);

// Seam for tests: whether a local session is running (default
// workspace::any_session_running).
void set_session_running_check(std::function<bool()> check);

// Connects the model-credential sync (service-auth validation) and the
// restart decision (control line) to the runtime bridge.
void install_login_hooks();

}  // namespace quor::login
