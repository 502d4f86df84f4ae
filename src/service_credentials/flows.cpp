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
#include "platform/keyring/keyring.hpp"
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
//
// Every co_await below awaits a named local: GCC 12 mishandles temporaries
// (lambdas, paths, tasks) that live inside a co_await expression.
template <class R, class F>
Task<R> blocking(F job) {
  std::optional<R> outcome;
  try {
    auto task = async::run_blocking(std::move(job));
    outcome.emplace(co_await std::move(task));
  } catch (...) {
    outcome.reset();
  }
  if (!outcome) co_return R(err(std::string(codes::backend_failed)));
  co_return std::move(*outcome);
}

Task<async::MutexGuard> lock_terminal_state() {
  auto task = terminal_state().mutex.lock();
  auto guard = co_await std::move(task);
  co_return guard;
}

Task<async::MutexGuard> lock_store() {
  auto task = service_credential_store_lock().lock();
  auto guard = co_await std::move(task);
  co_return guard;
}

}  // namespace

async::AsyncMutex& service_credential_store_lock() {
  static async::AsyncMutex lock;
  return lock;
}

Task<void> forget_account_credential_state(ServiceAccount account) {
  std::string key = service_account_key(account);
  auto task = lock_terminal_state();
  auto guard = co_await std::move(task);
  terminal_state().entries.erase(key);
}

Task<void> record_service_credential_terminal(ServiceAccount account) {
  std::string key = service_account_key(account);
  auto task = lock_terminal_state();
  auto guard = co_await std::move(task);
  terminal_state().entries.insert_or_assign(std::move(key), std::string(codes::terminal_reason));
}

Task<bool> service_credential_terminal_clear() {
  auto task = lock_terminal_state();
  auto guard = co_await std::move(task);
  bool empty = terminal_state().entries.empty();
  co_return empty;
}

Task<std::map<std::string, std::string>> service_credential_terminal_entries() {
  auto task = lock_terminal_state();
  auto guard = co_await std::move(task);
  const auto& entries = terminal_state().entries;
  std::map<std::string, std::string> copy(entries.begin(), entries.end());
  co_return copy;
}

namespace {

// Success records nothing but forgets the account's entry; a failure records
// it and becomes "service_credential_terminal_failed". A store that has never
// been reached in this run holds nothing this run could have left behind, so
// its "backend_unavailable" passes through without an entry: a desktop
// without a keyring must not lock every later login out until restart.
// Runs after the store lock has been released.
Task<Status> settle(const CredentialStore& store, ServiceAccount ids, Status outcome) {
  if (outcome) {
    auto forget = forget_account_credential_state(ids);
    co_await std::move(forget);
    co_return ok();
  }
  if (outcome.error() == codes::backend_unavailable && !store.reached_in_this_run()) co_return outcome;
  auto record = record_service_credential_terminal(ids);
  co_await std::move(record);
  co_return err(std::string(codes::terminal_failed));
}

}  // namespace

Task<Status> delete_service_credential_verified(CredentialStore& store, AccountIdentity account) {
  if (!account) co_return ok();
  ServiceAccount ids = *account;
  Status outcome = ok();
  // With the OS backend switched off there is nothing in the OS store to remove.
  if (service_credential_backend_enabled()) {
    auto lock_task = lock_store();
    auto guard = co_await std::move(lock_task);
    auto job = [&store, ids] {
      keyring::DeadlineScope deadline;  // one wait for the user for the delete and its check
      return delete_service_credential(store, ids.deployment_id, ids.canonical_user_id);
    };
    auto work = blocking<Status>(std::move(job));
    outcome = co_await std::move(work);
  }  // store lock released here, before the terminal state is touched
  auto settled = settle(store, ids, outcome);
  Status result = co_await std::move(settled);
  co_return result;
}

Task<Status> delete_service_credential_verified(AccountIdentity account) {
  auto task = delete_service_credential_verified(os_credential_store(), std::move(account));
  Status result = co_await std::move(task);
  co_return result;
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
    auto lock_task = lock_store();
    auto guard = co_await std::move(lock_task);
    auto job = [&store, ids, list = std::move(candidates)] {
      keyring::DeadlineScope deadline;
      return delete_matching_service_credential(store, ids.deployment_id, ids.canonical_user_id, list);
    };
    auto work = blocking<Status>(std::move(job));
    outcome = co_await std::move(work);
  }
  auto settled = settle(store, ids, outcome);
  Status result = co_await std::move(settled);
  if (result) co_return message;
  co_return result.error();
}

Task<std::string> discard_request_credentials(std::vector<ServiceCredential> candidates, std::string message,
                                              AccountIdentity account) {
  auto task = discard_request_credentials(os_credential_store(), std::move(candidates), std::move(message),
                                          std::move(account));
  std::string result = co_await std::move(task);
  co_return result;
}

Task<Status> remove_legacy_service_auth_blocking(fs::path workspace_root) {
  auto job = [root = std::move(workspace_root)] { return remove_legacy_service_auth(root); };
  auto work = blocking<Status>(std::move(job));
  Status result = co_await std::move(work);
  co_return result;
}

Task<Result<std::optional<ServiceCredential>>> read_stored_service_credential_async(fs::path workspace_root,
                                                                                    std::string deployment_id) {
  auto job = [root = std::move(workspace_root), id = std::move(deployment_id)] {
    return read_stored_service_credential(root, id);
  };
  auto work = blocking<Result<std::optional<ServiceCredential>>>(std::move(job));
  auto result = co_await std::move(work);
  co_return result;
}

Task<Result<std::optional<std::string>>> read_current_user_id_async(fs::path workspace_root) {
  auto job = [root = std::move(workspace_root)] { return read_current_user_id(root); };
  auto work = blocking<Result<std::optional<std::string>>>(std::move(job));
  auto result = co_await std::move(work);
  co_return result;
}

Task<Status> reset_service_auth_settings_async(fs::path workspace_root) {
  auto job = [root = std::move(workspace_root)] { return reset_service_auth_settings(root); };
  auto work = blocking<Status>(std::move(job));
  Status result = co_await std::move(work);
  co_return result;
}

Task<Status> store_legacy_service_credential_async(fs::path workspace_root, ServiceCredential credential) {
  auto job = [root = std::move(workspace_root), c = std::move(credential)] {
    return store_legacy_service_credential(root, c);
  };
  auto work = blocking<Status>(std::move(job));
  Status result = co_await std::move(work);
  co_return result;
}

Task<Status> store_service_credential_locked(CredentialStore& store, ServiceCredential credential) {
  auto lock_task = lock_store();
  auto guard = co_await std::move(lock_task);
  auto job = [&store, c = std::move(credential)] {
    keyring::DeadlineScope deadline;  // one wait for the user for the store and its read-back
    return store_service_credential(store, c);
  };
  auto work = blocking<Status>(std::move(job));
  Status result = co_await std::move(work);
  co_return result;
}

Task<Status> store_service_credential_locked(ServiceCredential credential) {
  auto task = store_service_credential_locked(os_credential_store(), std::move(credential));
  Status result = co_await std::move(task);
  co_return result;
}

}  // namespace quor::service_credentials
