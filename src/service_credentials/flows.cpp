// Flows that remove credentials with verification, and the process-wide
// record of accounts whose credential may still be stored after a failure.
//
// Lock order: service_credential_store_lock() is released before the
// terminal state's mutex is taken; no flow holds both.

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/async/async.hpp"
#include "service_credentials/service_credentials.hpp"

namespace quor::service_credentials {
namespace {

namespace fs = std::filesystem;

// Never persisted: every start of the program begins with no entries.
struct TerminalState {
  async::AsyncMutex mutex;
  std::unordered_map<std::string, std::string> entries;  // account key -> reason
};

TerminalState& terminal_state() {
  static TerminalState state;
  return state;
}

// Runs a blocking job that yields a Result; an exception from the job (or a
// cancellation) becomes "service_credential_backend_failed".
template <class R, class F>
Task<R> blocking(F job) {
  std::optional<R> outcome;
  try {
    outcome.emplace(co_await async::run_blocking(std::move(job)));
  } catch (...) {
    outcome.reset();
  }
  if (!outcome) co_return R(err(std::string(codes::backend_failed)));
  co_return std::move(*outcome);
}

}  // namespace

async::AsyncMutex& service_credential_store_lock() {
  static async::AsyncMutex lock;
  return lock;
}

Task<void> forget_account_credential_state(const ServiceAccount& account) {
  std::string key = service_account_key(account);
  auto& state = terminal_state();
  auto guard = co_await state.mutex.lock();
  state.entries.erase(key);
}

Task<void> record_service_credential_terminal(const ServiceAccount& account) {
  std::string key = service_account_key(account);
  auto& state = terminal_state();
  auto guard = co_await state.mutex.lock();
  state.entries.insert_or_assign(std::move(key), std::string(codes::terminal_reason));
}

Task<bool> service_credential_terminal_clear() {
  auto& state = terminal_state();
  auto guard = co_await state.mutex.lock();
  co_return state.entries.empty();
}

Task<std::map<std::string, std::string>> service_credential_terminal_entries() {
  auto& state = terminal_state();
  auto guard = co_await state.mutex.lock();
  co_return std::map<std::string, std::string>(state.entries.begin(), state.entries.end());
}

Task<Status> delete_service_credential_verified(CredentialStore& store, AccountIdentity account) {
  if (!account) co_return ok();
  ServiceAccount ids = *account;
  Status outcome = ok();
  // With the OS backend switched off there is nothing in the OS store to remove.
  if (service_credential_backend_enabled()) {
    auto guard = co_await service_credential_store_lock().lock();
    outcome = co_await blocking<Status>(
        [&store, ids] { return delete_service_credential(store, ids.deployment_id, ids.canonical_user_id); });
  }
  if (outcome) {
    co_await forget_account_credential_state(ids);
    co_return ok();
  }
  co_await record_service_credential_terminal(ids);
  co_return err(std::string(codes::terminal_failed));
}

Task<Status> delete_service_credential_verified(AccountIdentity account) {
  co_return co_await delete_service_credential_verified(os_credential_store(), std::move(account));
}

Task<std::string> discard_request_credentials(CredentialStore& store, std::vector<ServiceCredential> candidates,
                                              std::string message, AccountIdentity account) {
  if (!account) co_return message;
  ServiceAccount ids = *account;
  Status outcome = ok();
  // With the OS backend switched off the OS-store step counts as done, as in
  // the verified delete: calling the store would only fail and leave a
  // terminal entry that blocks every later login until restart.
  if (service_credential_backend_enabled()) {
    auto guard = co_await service_credential_store_lock().lock();
    outcome = co_await blocking<Status>([&store, ids, list = std::move(candidates)] {
      return delete_matching_service_credential(store, ids.deployment_id, ids.canonical_user_id, list);
    });
  }
  if (outcome) {
    co_await forget_account_credential_state(ids);
    co_return message;
  }
  co_await record_service_credential_terminal(ids);
  co_return std::string(codes::terminal_failed);
}

Task<std::string> discard_request_credentials(std::vector<ServiceCredential> candidates, std::string message,
                                              AccountIdentity account) {
  co_return co_await discard_request_credentials(os_credential_store(), std::move(candidates), std::move(message),
                                                 std::move(account));
}

Task<Status> remove_legacy_service_auth_blocking(fs::path workspace_root) {
  co_return co_await blocking<Status>([root = std::move(workspace_root)] { return remove_legacy_service_auth(root); });
}

Task<Result<std::optional<ServiceCredential>>> read_stored_service_credential_async(fs::path workspace_root,
                                                                                    std::string deployment_id) {
  co_return co_await blocking<Result<std::optional<ServiceCredential>>>(
      [root = std::move(workspace_root), id = std::move(deployment_id)] {
        return read_stored_service_credential(root, id);
      });
}

Task<Result<std::optional<std::string>>> read_current_user_id_async(fs::path workspace_root) {
  co_return co_await blocking<Result<std::optional<std::string>>>(
      [root = std::move(workspace_root)] { return read_current_user_id(root); });
}

Task<Status> reset_service_auth_settings_async(fs::path workspace_root) {
  co_return co_await blocking<Status>([root = std::move(workspace_root)] { return reset_service_auth_settings(root); });
}

Task<Status> store_legacy_service_credential_async(fs::path workspace_root, ServiceCredential credential) {
  co_return co_await blocking<Status>([root = std::move(workspace_root), c = std::move(credential)] {
    return store_legacy_service_credential(root, c);
  });
}

Task<Status> store_service_credential_locked(CredentialStore& store, ServiceCredential credential) {
  auto guard = co_await service_credential_store_lock().lock();
  co_return co_await blocking<Status>([&store, c = std::move(credential)] { return store_service_credential(store, c); });
}

Task<Status> store_service_credential_locked(ServiceCredential credential) {
  co_return co_await store_service_credential_locked(os_credential_store(), std::move(credential));
}

}  // namespace quor::service_credentials
