#pragma once
// The signed-in user's service credential: the record and its JSON forms, the
// credential store (the desktop keyring, or a stand-in), the legacy copy in a
// workspace's quor/settings.json, and the flows that remove credentials and
// remember the accounts whose removal failed.
//
// Every failure is one of the snake_case codes below, passed through callers
// unchanged. Nothing here logs; secrets never leave these functions except in
// the returned records.
//
// Threads: the plain functions block (keyring over D-Bus, file I/O) and must
// run on the blocking pool; the Task-returning functions do that themselves
// and may be awaited from any executor task.
//
// Lock order: service_credential_store_lock() is always released before the
// terminal state's lock is taken; callers' outer locks (login lock,
// runtime_usage_lock) are taken before any of these flows start.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/async/async.hpp"
#include "platform/core/result.hpp"

namespace quor::service_credentials {

using async::Task;

// ---------------------------------------------------------------------------
// Error codes
// ---------------------------------------------------------------------------
namespace codes {
inline constexpr std::string_view backend_unavailable = "service_credential_backend_unavailable";
inline constexpr std::string_view store_failed = "service_credential_store_failed";
inline constexpr std::string_view read_failed = "service_credential_read_failed";
inline constexpr std::string_view delete_failed = "service_credential_delete_failed";
inline constexpr std::string_view deployment_invalid = "service_credential_deployment_invalid";
inline constexpr std::string_view user_invalid = "service_credential_user_invalid";
inline constexpr std::string_view schema_unsupported = "service_credential_schema_unsupported";
inline constexpr std::string_view invalid = "service_credential_invalid";
inline constexpr std::string_view identity_mismatch = "service_credential_identity_mismatch";
inline constexpr std::string_view verify_failed = "service_credential_verify_failed";
inline constexpr std::string_view delete_verify_failed = "service_credential_delete_verify_failed";
inline constexpr std::string_view user_required = "service_credential_user_required";
inline constexpr std::string_view backend_failed = "service_credential_backend_failed";
inline constexpr std::string_view terminal_failed = "service_credential_terminal_failed";
inline constexpr std::string_view settings_unsafe = "service_auth_settings_unsafe";
inline constexpr std::string_view settings_unreadable = "service_auth_settings_unreadable";
inline constexpr std::string_view settings_invalid = "service_auth_settings_invalid";
inline constexpr std::string_view settings_unwritable = "service_auth_settings_unwritable";
inline constexpr std::string_view settings_write_failed = "service_auth_settings_write_failed";
// The reason recorded with every terminal entry.
inline constexpr std::string_view terminal_reason = "verified_delete_failed";
}  // namespace codes

// Keyring service name under which credentials are kept.
inline constexpr std::string_view kServiceName = "com.glimhaven.quor.service-auth";
// Key of the legacy credential copy in settings.json.
inline constexpr std::string_view kLegacyKey = "di_ihxp_hcwb_jmzm";
// Largest credential text the OS store accepts, in UTF-16 code units.
inline constexpr std::size_t kMaxSecretUtf16Units = 1280;

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------
struct ServiceCredential {
  std::uint32_t schema_version = 1;
  std::string deployment_id;
  std::string canonical_user_id;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::string token_type;
  std::string expires_at;  // kept exactly as received, never parsed
  std::optional<std::string> refresh_expires_at;
  std::optional<std::string> username;

  bool operator==(const ServiceCredential&) const = default;
};

inline ServiceCredential clone_service_credential(const ServiceCredential& c) { return c; }

// (deployment id, canonical user id) of one stored credential.
struct ServiceAccount {
  std::string deployment_id;
  std::string canonical_user_id;
  bool operator==(const ServiceAccount&) const = default;
};
using AccountIdentity = std::optional<ServiceAccount>;

// "<deployment id>:<user id>", joined as given (no checks): the terminal-state key.
std::string service_account_key(const ServiceAccount& account);

// Compact credential text: the nine keys in declared order, absent optionals as null.
Result<std::string> service_credential_text(const ServiceCredential& credential);
// Reads a credential text (object in any key order, or a 9-element array).
Result<ServiceCredential> parse_service_credential_text(std::string_view text);
// Reads a credential from a JSON value (same rules as the text form).
Result<ServiceCredential> service_credential_from_value(const nlohmann::json& value);
// The value injected into runtime requests: all nine keys (sorted), null for absent optionals.
nlohmann::json service_credential_to_value(const ServiceCredential& credential);

// QUOR_SERVICE_CREDENTIAL_BACKEND, read afresh on every call: false for
// "none", "disabled", "local-json", "legacy-json" (trimmed, ASCII case-insensitive).
bool service_credential_backend_enabled();

// Checks both ids; "<deployment id>:<user id>".
Result<std::string> service_credential_account(std::string_view deployment_id, std::string_view user_id);
bool is_valid_service_user_id(std::string_view user_id);
Status validate_service_credential(const ServiceCredential& credential);

// Removes "_quor_private_service_auth" from an object value and reads it.
// Nothing when the value is not an object or has no such member.
Result<std::optional<ServiceCredential>> take_private_service_auth(nlohmann::json& value,
                                                                   std::string_view deployment_id);

// ---------------------------------------------------------------------------
// Credential stores
// ---------------------------------------------------------------------------
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Replaces what the account held.
  virtual Status store(std::string_view account, std::string_view secret) = 0;
  // The secret, or nothing when the account holds none.
  virtual Result<std::optional<std::string>> read(std::string_view account) = 0;
  // Success also when the account holds nothing. ("delete" of the store interface.)
  virtual Status remove(std::string_view account) = 0;
  // False while no call of this run has reached the store's backend (no
  // session bus, no Secret Service): nothing can have been stored or left
  // behind in it by this run.
  virtual bool reached_in_this_run() const { return true; }
};

// The desktop keyring (Secret Service, default collection). One instance per
// process, created on first use. Accounts are matched ASCII case-insensitively.
// A call that waits for the user (an unlock or collection prompt) gives up at
// keyring::user_wait_limit() with "service_credential_backend_unavailable";
// the flows below give all calls of one flow a single such deadline.
CredentialStore& os_credential_store();

// Verified operations on a store (blocking).
Status store_service_credential(CredentialStore& store, const ServiceCredential& credential);
Result<std::optional<ServiceCredential>> read_service_credential(CredentialStore& store,
                                                                 std::string_view deployment_id,
                                                                 std::string_view user_id);
Status delete_service_credential(CredentialStore& store, std::string_view deployment_id,
                                 std::string_view user_id);
Status delete_matching_service_credential(CredentialStore& store, std::string_view deployment_id,
                                          std::string_view user_id,
                                          const std::vector<ServiceCredential>& candidates);

// ---------------------------------------------------------------------------
// settings.json of a workspace (<root>/quor/settings.json); all blocking
// ---------------------------------------------------------------------------
std::filesystem::path service_auth_settings_path(const std::filesystem::path& workspace_root);

// The signed-in user's id (trimmed), nothing for none.
Result<std::optional<std::string>> read_current_user_id(const std::filesystem::path& workspace_root);
// Keys sorted at every depth, 2-space indent, final LF, file mode 0600.
Status write_json_atomically(const std::filesystem::path& path, const nlohmann::json& value);
Status reset_service_auth_settings(const std::filesystem::path& workspace_root);
Status remove_legacy_service_auth(const std::filesystem::path& workspace_root);
Result<std::optional<ServiceCredential>> load_legacy_service_credential(
    const std::filesystem::path& workspace_root, std::string_view deployment_id);
Status store_legacy_service_credential(const std::filesystem::path& workspace_root,
                                       const ServiceCredential& credential);
// OS store first (for the current user), then the legacy copy.
Result<std::optional<ServiceCredential>> read_stored_service_credential(
    const std::filesystem::path& workspace_root, std::string_view deployment_id);
Result<std::optional<ServiceCredential>> read_stored_service_credential(
    CredentialStore& store, const std::filesystem::path& workspace_root, std::string_view deployment_id);
// Same operation under the name some callers use.
inline Result<std::optional<ServiceCredential>> load_stored_service_credential(
    const std::filesystem::path& workspace_root, std::string_view deployment_id) {
  return read_stored_service_credential(workspace_root, deployment_id);
}

// ---------------------------------------------------------------------------
// Flows (asynchronous; blocking work goes to the blocking pool)
// ---------------------------------------------------------------------------

// Held across one OS-store change (store or delete) until its outcome is known.
async::AsyncMutex& service_credential_store_lock();

// Removes the account's credential and verifies it is gone; with the backend
// switched off the OS store is not touched. Failure records a terminal entry
// and gives "service_credential_terminal_failed" -- except while the store
// has never been reached in this run: then its "backend_unavailable" is
// returned and nothing is recorded.
Task<Status> delete_service_credential_verified(AccountIdentity account);
Task<Status> delete_service_credential_verified(CredentialStore& store, AccountIdentity account);

// Removes the stored credential only if it equals one of the candidates.
// Returns `message`, or "service_credential_terminal_failed" after a failure
// ("service_credential_backend_unavailable" without an entry while the store
// has never been reached in this run).
Task<std::string> discard_request_credentials(std::vector<ServiceCredential> candidates, std::string message,
                                              AccountIdentity account);
Task<std::string> discard_request_credentials(CredentialStore& store, std::vector<ServiceCredential> candidates,
                                              std::string message, AccountIdentity account);

// Clears the account's terminal entry. Cannot fail. (Arguments are taken by
// value: the tasks start only when awaited.)
Task<void> forget_account_credential_state(ServiceAccount account);
// Records (account key -> "verified_delete_failed"). Cannot fail.
Task<void> record_service_credential_terminal(ServiceAccount account);
// True when no account has a terminal entry.
Task<bool> service_credential_terminal_clear();
// Copy of the terminal entries (account key -> reason).
Task<std::map<std::string, std::string>> service_credential_terminal_entries();

// remove_legacy_service_auth on the blocking pool ("service_credential_backend_failed"
// when the blocking job ends without a result).
Task<Status> remove_legacy_service_auth_blocking(std::filesystem::path workspace_root);

// Blocking-pool wrappers of the plain functions above. A blocking job that
// ends without a result gives "service_credential_backend_failed".
Task<Result<std::optional<ServiceCredential>>> read_stored_service_credential_async(
    std::filesystem::path workspace_root, std::string deployment_id);
Task<Result<std::optional<std::string>>> read_current_user_id_async(std::filesystem::path workspace_root);
Task<Status> reset_service_auth_settings_async(std::filesystem::path workspace_root);
Task<Status> store_legacy_service_credential_async(std::filesystem::path workspace_root,
                                                   ServiceCredential credential);
// Stores in the OS store under service_credential_store_lock().
Task<Status> store_service_credential_locked(ServiceCredential credential);
Task<Status> store_service_credential_locked(CredentialStore& store, ServiceCredential credential);

}  // namespace quor::service_credentials
