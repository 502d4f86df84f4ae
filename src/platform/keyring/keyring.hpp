#pragma once
// The desktop keyring behind a small interface: one schema, secrets found by
// a single "account" attribute. The Linux backend talks to the Secret Service
// (gnome-keyring, KWallet...) over the session bus and stores in the default,
// persistent collection.
//
// Every call blocks on D-Bus: run it on the blocking pool. Calls from several
// threads at once are fine.
//
// A call may wait for the user (unlocking a collection, creating the default
// one): such waits end at a deadline, after which the call is cancelled, its
// prompt dismissed, and the call answers `unavailable`. Without a
// DeadlineScope each call gets its own deadline; inside one, every call made
// on that thread shares the scope's.

#include <chrono>
#include <memory>
#include <optional>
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

// How long the calls of one scope may wait in all; 120 s unless changed.
std::chrono::milliseconds user_wait_limit();
void set_user_wait_limit(std::chrono::milliseconds limit);

// One deadline (now + user_wait_limit()) for every keyring call this thread
// makes while the scope lives. A scope inside another keeps the outer deadline.
class DeadlineScope {
 public:
  DeadlineScope();
  ~DeadlineScope();
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  bool outermost_ = false;
};

// True once any call of this process has reached the Secret Service (opened
// a session with it); false while there was no bus or no service.
bool service_reached();

// Secret Service backend for the schema `schema_name`.
std::unique_ptr<SecretStore> make_secret_service_store(std::string schema_name);

}  // namespace quor::keyring
