// The production credential store: the desktop keyring through the Secret Service.

#include <memory>
#include <string>

#include "platform/keyring/keyring.hpp"
#include "platform/text/text.hpp"
#include "service_credentials/service_credentials.hpp"

namespace quor::service_credentials {
namespace {

// Accounts are matched without regard to ASCII letter case: the lookup
// attribute holds the lower-cased account, the secret keeps the exact ids, so
// a case variant finds the entry and then fails the identity check.
class OsCredentialStore final : public CredentialStore {
 public:
  OsCredentialStore() : keyring_(keyring::make_secret_service_store(std::string(kServiceName))) {}

  Status store(std::string_view account, std::string_view secret) override {
    if (text::utf16_length(secret) > kMaxSecretUtf16Units) return err(std::string(codes::store_failed));
    std::string label = "Quor service sign-in: " + std::string(account);
    switch (keyring_->store(text::ascii_lower(account), label, secret)) {
      case keyring::Outcome::ok: return ok();
      case keyring::Outcome::unavailable: return err(std::string(codes::backend_unavailable));
      default: return err(std::string(codes::store_failed));
    }
  }

  Result<std::optional<std::string>> read(std::string_view account) override {
    auto found = keyring_->lookup(text::ascii_lower(account));
    switch (found.outcome) {
      case keyring::Outcome::ok: return std::optional<std::string>(std::move(found.secret));
      case keyring::Outcome::not_found: return std::optional<std::string>();
      case keyring::Outcome::unavailable: return err(std::string(codes::backend_unavailable));
      default: return err(std::string(codes::read_failed));
    }
  }

  Status remove(std::string_view account) override {
    switch (keyring_->clear(text::ascii_lower(account))) {
      case keyring::Outcome::ok:
      case keyring::Outcome::not_found: return ok();
      case keyring::Outcome::unavailable: return err(std::string(codes::backend_unavailable));
      default: return err(std::string(codes::delete_failed));
    }
  }

  bool reached_in_this_run() const override { return keyring::service_reached(); }

 private:
  std::unique_ptr<keyring::SecretStore> keyring_;
};

}  // namespace

CredentialStore& os_credential_store() {
  static OsCredentialStore instance;  // created once, also under concurrent first use
  return instance;
}

}  // namespace quor::service_credentials
