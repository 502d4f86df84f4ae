/*
 * Holds secrets in a map and lets a script decide how calls end. store, read and remove each lock,
 * count the call and consult the script before touching the entries; put, peek and size skip the
 * script and the count. One mutex guards script, entries and counter.
 */
#include "service_credentials/memory_credential_store.hpp"

#include <stdexcept>

#include "platform/text/text.hpp"

namespace quor::service_credentials {

Status MemoryCredentialStore::store(std::string_view account, std::string_view secret) {
  std::lock_guard lock(mu_);
  ++calls_;
  // Already counted at this point, so calls() includes calls that throw or fail. Throwing takes
  // precedence over a scripted error.
  if (script_.throw_on_call) throw std::runtime_error("scripted store failure");
  if (script_.store_error) return err(*script_.store_error);
  // Measured on the secret as passed in, ahead of the no-op case, so an oversized secret fails
  // even when writes are scripted away.
  if (text::utf16_length(secret) > kMaxSecretUtf16Units) return err(std::string(codes::store_failed));
  if (script_.store_is_noop) return ok();
  std::string kept(secret);
  // Runs with the mutex held, so the transform must not call back into this store.
  if (script_.stored_instead) kept = script_.stored_instead(kept);
  entries_[text::ascii_lower(account)] = std::move(kept);
  return ok();
}

Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view account) {
  std::lock_guard lock(mu_);
  ++calls_;
  if (script_.throw_on_call) throw std::runtime_error("scripted read failure");
  if (script_.read_error) return err(*script_.read_error);
  auto it = entries_.find(text::ascii_lower(account));
  // An unknown account is a success with an empty optional, not an error.
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status MemoryCredentialStore::remove(std::string_view account) {
  std::lock_guard lock(mu_);
  ++calls_;
  if (script_.throw_on_call) throw std::runtime_error("scripted delete failure");
  if (script_.delete_error) return err(*script_.delete_error);
  // Removing an account that has no entry also succeeds.
  if (!script_.delete_is_noop) entries_.erase(text::ascii_lower(account));
  return ok();
}

bool MemoryCredentialStore::reached_in_this_run() const {
  std::lock_guard lock(mu_);
  // Depends on the script alone; earlier successful calls do not change it.
  return !script_.never_reached;
}

void MemoryCredentialStore::set_script(Script script) {
  std::lock_guard lock(mu_);
  script_ = std::move(script);
}

void MemoryCredentialStore::put(std::string_view account, std::string secret) {
  std::lock_guard lock(mu_);
  entries_[text::ascii_lower(account)] = std::move(secret);
}

std::optional<std::string> MemoryCredentialStore::peek(std::string_view account) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(text::ascii_lower(account));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemoryCredentialStore::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

int MemoryCredentialStore::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace quor::service_credentials
