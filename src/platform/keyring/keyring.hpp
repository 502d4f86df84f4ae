#pragma once
// The desktop keyring behind a small interface: one schema, secrets found by
// a single "account" attribute. The Linux backend talks to the Secret Service
// (gnome-keyring, KWallet...) over the session bus and stores in the default,
// persistent collection.
//
// Every call blocks on D-Bus: run it on the blocking pool. Calls from several
// threads at once are fine.

#include <memory>
#include <string>
#include <string_view>

namespace quor::keyring {

enum class Outcome {
  ok,
  not_found,    // lookup only: no item for the account
  unavailable,  // no session bus, or no Secret Service on it
  failed,       // the service refused or failed the call
  not_utf8,     // lookup only: the stored secret is not UTF-8 text
};

struct Lookup {
  Outcome outcome = Outcome::not_found;
  std::string secret;  // set when outcome is ok
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Creates or replaces the account's item.
  virtual Outcome store(std::string_view account, std::string_view label, std::string_view secret) = 0;
  virtual Lookup lookup(std::string_view account) = 0;
  // ok also when the account had no item.
  virtual Outcome clear(std::string_view account) = 0;
};

// Secret Service backend for the schema `schema_name`.
std::unique_ptr<SecretStore> make_secret_service_store(std::string schema_name);

}  // namespace quor::keyring
