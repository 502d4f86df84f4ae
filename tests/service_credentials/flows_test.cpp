// Removal flows and the process-wide terminal state.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/async/async.hpp"
#include "service_credentials/memory_credential_store.hpp"
#include "service_credentials/support.hpp"

namespace quor::service_credentials {
namespace {

using async::block_on;
using Script = MemoryCredentialStore::Script;
using test::sample_credential;
using test::ScopedEnv;
using test::TempDir;
using Entries = std::map<std::string, std::string>;

// Drives the removal flows against an in-memory store and checks the text or status that comes
// back as well as the process-wide map of failed removals. A Script set on the store makes its
// delete or read misbehave, and block_on waits for the async flow to finish. The map is keyed by
// deployment id and user id joined with a colon and outlives a test, so the fixture checks that it
// is empty before and forgets both accounts after.
const ServiceAccount kAlice{"dep_acme-prod", "alice"};
const ServiceAccount kBob{"dep_acme-prod", "bob"};

std::string outcome(const Status& s) { return s.ok() ? "ok" : s.error(); }
Entries entries() { return block_on(service_credential_terminal_entries()); }

// Every test starts and ends with an empty terminal state.
class Flows : public ::testing::Test {
 protected:
  // True means that no entry is on record, so a leftover from an earlier test stops this one
  // before its body runs.
  void SetUp() override { ASSERT_TRUE(block_on(service_credential_terminal_clear())); }
  // Runs also when an assertion has ended the body early. An account other than these two would
  // have to be forgotten here as well, or the next SetUp fails.
  void TearDown() override {
    block_on(forget_account_credential_state(kAlice));
    block_on(forget_account_credential_state(kBob));
  }
  // As a member it covers SetUp, body and TearDown. A value such as "none" inherited from the
  // shell would keep the flows from asking the store, and the scripted failures would not show.
  ScopedEnv backend_{"QUOR_SERVICE_CREDENTIAL_BACKEND", std::nullopt};
};

TEST_F(Flows, TerminalStateAcrossTwoAccounts) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store_service_credential(store, sample_credential()).ok());
  ASSERT_TRUE(store_service_credential(store, sample_credential("dep_acme-prod", "bob")).ok());

  // The delete leaves the credential where it is, so the check that follows still finds it and the
  // flow fails.
  store.set_script(Script{.delete_is_noop = true});
  EXPECT_EQ(outcome(block_on(delete_service_credential_verified(store, kAlice))), "service_credential_terminal_failed");
  EXPECT_EQ(entries(), (Entries{{"dep_acme-prod:alice", "verified_delete_failed"}}));
  EXPECT_FALSE(block_on(service_credential_terminal_clear()));

  // A second failure keeps the one entry; a delete without a pair changes nothing.
  EXPECT_EQ(outcome(block_on(delete_service_credential_verified(store, kAlice))), "service_credential_terminal_failed");
  EXPECT_TRUE(block_on(delete_service_credential_verified(store, std::nullopt)).ok());
  EXPECT_EQ(entries().size(), 1u);

  // An empty script brings back normal deletes. Bob's success must not remove alice's entry, since
  // entries are dropped per account.
  store.set_script({});
  EXPECT_TRUE(block_on(delete_service_credential_verified(store, kBob)).ok());
  EXPECT_EQ(entries(), (Entries{{"dep_acme-prod:alice", "verified_delete_failed"}}));

  EXPECT_TRUE(block_on(delete_service_credential_verified(store, kAlice)).ok());
  EXPECT_TRUE(block_on(service_credential_terminal_clear()));
  EXPECT_EQ(store.size(), 0u);
}

TEST_F(Flows, VerifiedDeleteOutcomes) {
  struct Case {
    const char* name;
    std::optional<std::string> backend;
    Script script;
    const char* expected;
    // In the false rows the script throws on a call, so a stray store call would also turn the
    // expected "ok" into an error.
    bool touches_store;
  };
  // The plain error passes through when the keyring is both unavailable and never reached; never
  // reached with a delete that does nothing is still a terminal failure. "Disabled" shows that a
  // capital letter does not stop the value from counting as off.
  const std::vector<Case> cases = {
      {"deleted", std::nullopt, {}, "ok", true},
      {"store unavailable", std::nullopt, Script{.delete_error = "service_credential_backend_unavailable"},
       "service_credential_terminal_failed", true},
      {"job ends abnormally", std::nullopt, Script{.throw_on_call = true}, "service_credential_terminal_failed", true},
      // A keyring never reached in this run cannot hold what this run stored.
      {"never reached", std::nullopt,
       Script{.delete_error = "service_credential_backend_unavailable", .never_reached = true},
       "service_credential_backend_unavailable", true},
      {"never reached, other failure", std::nullopt, Script{.delete_is_noop = true, .never_reached = true},
       "service_credential_terminal_failed", true},
      {"backend off", "none", Script{.throw_on_call = true}, "ok", false},
      {"backend off (disabled)", "Disabled", Script{.throw_on_call = true}, "ok", false},
  };
  for (const auto& c : cases) {
    ScopedEnv env("QUOR_SERVICE_CREDENTIAL_BACKEND", c.backend);
    // An earlier entry of the account is cleared by a success and kept by a failure.
    block_on(record_service_credential_terminal(kAlice));
    MemoryCredentialStore store;
    // Put in before the script applies, and without counting as a call: the backend-off rows
    // expect calls() to stay 0.
    store.put("dep_acme-prod:alice", service_credential_text(sample_credential()).value());
    store.set_script(c.script);
    EXPECT_EQ(outcome(block_on(delete_service_credential_verified(store, kAlice))), c.expected) << c.name;
    EXPECT_EQ(store.calls() > 0, c.touches_store) << c.name;
    // One entry was recorded above, so a success must bring the count from 1 to 0, while a failure
    // leaves 1 whether or not the flow records the same account again.
    EXPECT_EQ(entries().size(), std::string(c.expected) == "ok" ? 0u : 1u) << c.name;
    block_on(forget_account_credential_state(kAlice));
  }
}

TEST_F(Flows, DiscardRequestCredentials) {
  const ServiceCredential stored = sample_credential();
  ServiceCredential other = stored;
  other.access_token = "at-other";
  struct Case {
    const char* name;
    std::optional<std::string> backend;
    std::vector<ServiceCredential> candidates;
    AccountIdentity account;
    Script script;
    const char* expected;
    bool still_stored;
    // True when an entry for the account remains; the "never reached" row fails without leaving
    // one.
    bool terminal;
  };
  // Success hands back the caller's "msg"; a failure replaces it with an error code. The
  // credential is deleted only if it equals one of the candidates, so {other, stored} removes it
  // and {other} does not.
  const std::vector<Case> cases = {
      {"empty list keeps the credential", std::nullopt, {}, kAlice, {}, "msg", true, false},
      {"second candidate matches", std::nullopt, {other, stored}, kAlice, {}, "msg", false, false},
      {"no candidate matches", std::nullopt, {other}, kAlice, {}, "msg", true, false},
      {"no pair: store never asked", std::nullopt, {stored}, std::nullopt, Script{.throw_on_call = true}, "msg", true,
       false},
      {"delete does nothing", std::nullopt, {stored}, kAlice, Script{.delete_is_noop = true},
       "service_credential_terminal_failed", true, true},
      {"read fails", std::nullopt, {stored}, kAlice, Script{.read_error = "service_credential_backend_unavailable"},
       "service_credential_terminal_failed", true, true},
      {"job ends abnormally", std::nullopt, {stored}, kAlice, Script{.throw_on_call = true},
       "service_credential_terminal_failed", true, true},
      {"never reached", std::nullopt, {stored}, kAlice,
       Script{.read_error = "service_credential_backend_unavailable", .never_reached = true},
       "service_credential_backend_unavailable", true, false},
      // With the OS backend off the store is not asked, so an unreachable keyring
      // leaves no terminal entry behind.
      {"backend off", "legacy-json", {stored}, kAlice, Script{.throw_on_call = true}, "msg", true, false},
  };
  for (const auto& c : cases) {
    ScopedEnv env("QUOR_SERVICE_CREDENTIAL_BACKEND", c.backend);
    MemoryCredentialStore store;
    store.put("dep_acme-prod:alice", service_credential_text(stored).value());
    store.set_script(c.script);
    EXPECT_EQ(block_on(discard_request_credentials(store, c.candidates, "msg", c.account)), c.expected) << c.name;
    // peek looks past the script, so it also works in the rows where a store call throws.
    EXPECT_EQ(store.peek("dep_acme-prod:alice").has_value(), c.still_stored) << c.name;
    EXPECT_EQ(!block_on(service_credential_terminal_clear()), c.terminal) << c.name;
    block_on(forget_account_credential_state(kAlice));
  }
}

TEST_F(Flows, DiscardSuccessForgetsTheAccountsEntry) {
  block_on(record_service_credential_terminal(kAlice));
  block_on(record_service_credential_terminal(kBob));
  MemoryCredentialStore store;
  // No candidate means nothing to delete, yet this counts as a success and drops alice's entry
  // while bob's stays.
  EXPECT_EQ(block_on(discard_request_credentials(store, {}, "m", kAlice)), "m");
  EXPECT_EQ(entries(), (Entries{{"dep_acme-prod:bob", "verified_delete_failed"}}));
}

TEST_F(Flows, RemoveLegacyOnTheBlockingPool) {
  TempDir root;
  EXPECT_TRUE(block_on(remove_legacy_service_auth_blocking(root.path())).ok());
  EXPECT_FALSE(std::filesystem::exists(service_auth_settings_path(root.path())));

  test::write_file(service_auth_settings_path(root.path()), R"({"di_ihxp_hcwb_jmzm":{},"a":1})");
  EXPECT_TRUE(block_on(remove_legacy_service_auth_blocking(root.path())).ok());
  EXPECT_EQ(test::read_file(service_auth_settings_path(root.path())), "{\n  \"a\": 1\n}\n");

  std::filesystem::remove(service_auth_settings_path(root.path()));
  std::filesystem::create_directory(service_auth_settings_path(root.path()));
  EXPECT_EQ(outcome(block_on(remove_legacy_service_auth_blocking(root.path()))), "service_auth_settings_unsafe");
}

TEST_F(Flows, StoreLockSerialisesStoreWork) {
  MemoryCredentialStore store;
  // While the lock is held elsewhere the locked store waits; it runs once released.
  auto held = service_credential_store_lock().try_lock();
  ASSERT_TRUE(held.has_value());
  // The wait is given up after 50 ms and yields no value; calls() at 0 shows that the lock is
  // taken before the store is touched.
  auto waiting = block_on(async::with_timeout(store_service_credential_locked(store, sample_credential()),
                                              std::chrono::milliseconds(50)));
  EXPECT_FALSE(waiting.has_value());
  EXPECT_EQ(store.calls(), 0);
  // Without this release the next call would wait for the lock without end.
  held.reset();
  EXPECT_TRUE(block_on(store_service_credential_locked(store, sample_credential())).ok());
  EXPECT_EQ(store.size(), 1u);

  // An exception inside the store work must come back as a Status, not escape through block_on.
  store.set_script(Script{.throw_on_call = true});
  EXPECT_EQ(outcome(block_on(store_service_credential_locked(store, sample_credential()))),
            "service_credential_backend_failed");
}

}  // namespace
}  // namespace quor::service_credentials
