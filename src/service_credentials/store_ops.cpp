// Verified store, identity-checked read and verified delete over any CredentialStore.

#include <string>

#include "service_credentials/service_credentials.hpp"

namespace quor::service_credentials {

// Success means that the store gave back an equal record, not just that it accepted the write. The
// checks on the record and its ids come first, so a bad credential never replaces what the account
// held.
Status store_service_credential(CredentialStore& store, const ServiceCredential& credential) {
  QUOR_TRY_STATUS(validate_service_credential(credential));
  auto account = service_credential_account(credential.deployment_id, credential.canonical_user_id);
  if (!account) return std::move(account).take_error();
  auto text = service_credential_text(credential);
  if (!text) return err(std::string(codes::invalid));
  QUOR_TRY_STATUS(store.store(*account, *text));
  // Read back what the store now holds; a failed verification undoes nothing.
  auto stored = store.read(*account);
  // A failed read keeps the store's own code; a missing, unparsable or different record becomes
  // verify_failed.
  if (!stored) return std::move(stored).take_error();
  if (!stored->has_value()) return err(std::string(codes::verify_failed));
  auto back = parse_service_credential_text(**stored);
  if (!back || !(*back == credential)) return err(std::string(codes::verify_failed));
  return ok();
}

// Nothing is returned only when the account holds no secret. A secret that is present but unusable
// is an error, which keeps callers from treating it as an empty account.
Result<std::optional<ServiceCredential>> read_service_credential(CredentialStore& store,
                                                                 std::string_view deployment_id,
                                                                 std::string_view user_id) {
  using Out = std::optional<ServiceCredential>;
  auto account = service_credential_account(deployment_id, user_id);
  if (!account) return std::move(account).take_error();
  auto stored = store.read(*account);
  if (!stored) return std::move(stored).take_error();
  if (!stored->has_value()) return Out{};
  auto credential = parse_service_credential_text(**stored);
  if (!credential) return err(std::string(codes::invalid));
  QUOR_TRY_STATUS(validate_service_credential(*credential));
  // The store matches accounts regardless of letter case; the record's own ids must match exactly.
  if (credential->deployment_id != deployment_id || credential->canonical_user_id != user_id) {
    // For example, a lookup for user "Anna" may find the record kept for "anna"; it is refused
    // rather than returned as Anna's.
    return err(std::string(codes::identity_mismatch));
  }
  return Out{std::move(*credential)};
}

// Removes the secret, then reads the account again and succeeds only if nothing is left. Deleting
// an empty account also succeeds, so the call can be repeated.
Status delete_service_credential(CredentialStore& store, std::string_view deployment_id, std::string_view user_id) {
  auto account = service_credential_account(deployment_id, user_id);
  if (!account) return std::move(account).take_error();
  QUOR_TRY_STATUS(store.remove(*account));
  auto again = service_credential_account(deployment_id, user_id);
  if (!again) return std::move(again).take_error();
  auto left = store.read(*again);
  if (!left) return std::move(left).take_error();
  if (left->has_value()) return err(std::string(codes::delete_verify_failed));
  return ok();
}

// Deletes only if the stored record equals a candidate in every field. If the token was renewed in
// the meantime, the newer record stays and the result is still success, as it is for an empty
// account or an empty list. A stored record that cannot be read gives an error and is not deleted.
// The read and the delete are separate store calls, and no lock is taken here.
Status delete_matching_service_credential(CredentialStore& store, std::string_view deployment_id,
                                          std::string_view user_id,
                                          const std::vector<ServiceCredential>& candidates) {
  auto stored = read_service_credential(store, deployment_id, user_id);
  if (!stored) return std::move(stored).take_error();
  if (!stored->has_value()) return ok();
  for (const auto& candidate : candidates) {
    if (candidate == **stored) return delete_service_credential(store, deployment_id, user_id);
  }
  return ok();
}

}  // namespace quor::service_credentials
