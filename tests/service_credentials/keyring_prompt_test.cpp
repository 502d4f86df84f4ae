// A keyring that wants the user: its prompts never complete, so every call
// that needs one must give up at the wait limit, dismiss the prompt and
// report the keyring unavailable. Run by a test command on a private session
// bus that holds only the fake service.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/async/async.hpp"
#include "platform/keyring/keyring.hpp"
#include "service_credentials/support.hpp"
#include "support/fake_secret_service.hpp"

namespace quor::service_credentials {
namespace {

using async::block_on;
using quor::testing::FakeSecretService;
using test::sample_credential;
using test::ScopedEnv;
using namespace std::chrono_literals;

const ServiceAccount kAlice{"dep_acme-prod", "alice"};

std::string outcome(const Status& s) { return s.ok() ? "ok" : s.error(); }

class PromptingKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QUOR_TEST_FAKE_KEYRING") == nullptr) GTEST_SKIP() << "run by the fake-keyring test command";
    ASSERT_TRUE(fake().ready());
    keyring::set_user_wait_limit(1s);
  }
  static FakeSecretService& fake() {
    static FakeSecretService service;
    return service;
  }
  void TearDown() override {
    keyring::set_user_wait_limit(120s);
    block_on(forget_account_credential_state(kAlice));
  }
  ScopedEnv backend_{"QUOR_SERVICE_CREDENTIAL_BACKEND", std::nullopt};
};

TEST_F(PromptingKeyring, NoDefaultCollection) {
  fake().set_mode("no-default-collection");

  // Creating the default collection waits on a prompt: given up, and dismissed.
  EXPECT_EQ(outcome(block_on(store_service_credential_locked(sample_credential()))),
            "service_credential_backend_unavailable");
  EXPECT_EQ(fake().count("CreateCollection"), 1);
  EXPECT_EQ(fake().count("Prompt"), 1);
  EXPECT_EQ(fake().count("Dismiss"), 1);
  EXPECT_TRUE(keyring::service_reached());

  // Nothing is stored, so the clean-up flows succeed without a prompt.
  EXPECT_EQ(block_on(discard_request_credentials({sample_credential()}, "msg", kAlice)), "msg");
  EXPECT_TRUE(block_on(delete_service_credential_verified(kAlice)).ok());
  EXPECT_TRUE(block_on(service_credential_terminal_clear()));
  EXPECT_EQ(fake().count("Prompt"), 1);
}

TEST_F(PromptingKeyring, LockedItem) {
  fake().set_mode("locked");

  // A lookup that must unlock the item.
  auto read = read_service_credential(os_credential_store(), kAlice.deployment_id, kAlice.canonical_user_id);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "service_credential_backend_unavailable");
  EXPECT_EQ(fake().count("Dismiss"), 1);

  // The service was reached: a removal that cannot be verified leaves the
  // account's terminal entry, as any other failed removal does.
  EXPECT_EQ(outcome(block_on(delete_service_credential_verified(kAlice))), "service_credential_terminal_failed");
  EXPECT_EQ(block_on(service_credential_terminal_entries()),
            (std::map<std::string, std::string>{{"dep_acme-prod:alice", "verified_delete_failed"}}));
  EXPECT_EQ(block_on(discard_request_credentials({sample_credential()}, "msg", kAlice)),
            "service_credential_terminal_failed");
  // Storing into the locked collection asks for an unlock, too.
  EXPECT_EQ(outcome(block_on(store_service_credential_locked(sample_credential()))),
            "service_credential_backend_unavailable");
  EXPECT_EQ(fake().count("Prompt"), 4);
  EXPECT_EQ(fake().count("Dismiss"), 4);
}

// The calls of one flow share one deadline: once it has passed, a later call
// of the flow does not prompt again.
TEST_F(PromptingKeyring, OneDeadlinePerFlow) {
  fake().set_mode("locked");
  CredentialStore& store = os_credential_store();
  {
    keyring::DeadlineScope flow;
    EXPECT_EQ(store.read("dep_acme-prod:alice").error(), "service_credential_backend_unavailable");
    EXPECT_EQ(store.read("dep_acme-prod:alice").error(), "service_credential_backend_unavailable");
    EXPECT_EQ(outcome(store.store("dep_acme-prod:alice", "secret")), "service_credential_backend_unavailable");
  }
  EXPECT_EQ(fake().count("Prompt"), 1);
  // Outside the scope each call has a deadline of its own.
  EXPECT_EQ(store.read("dep_acme-prod:alice").error(), "service_credential_backend_unavailable");
  EXPECT_EQ(fake().count("Prompt"), 2);
}

// A service that never confirms the dismissal does not hold the call either.
TEST_F(PromptingKeyring, DismissalNeverConfirmed) {
  fake().set_mode("locked --ignore-dismiss");
  auto read = os_credential_store().read("dep_acme-prod:alice");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "service_credential_backend_unavailable");
  EXPECT_EQ(fake().count("Dismiss"), 1);
}

// The real keyring daemon, started without unlocking (tests/harness/desktop-run
// --keyring-locked): storing wants a new default collection and its password.
TEST(LockedDesktopKeyring, StoreGivesUpAndNothingIsLeftBehind) {
  const char* harness = std::getenv("QUOR_HARNESS_KEYRING");
  if (harness == nullptr || std::string(harness) != "locked") GTEST_SKIP() << "run by the locked-keyring test command";
  ScopedEnv backend("QUOR_SERVICE_CREDENTIAL_BACKEND", std::nullopt);
  keyring::set_user_wait_limit(1s);
  EXPECT_EQ(outcome(block_on(store_service_credential_locked(sample_credential()))),
            "service_credential_backend_unavailable");
  EXPECT_EQ(block_on(discard_request_credentials({sample_credential()}, "msg", kAlice)), "msg");
  EXPECT_TRUE(block_on(delete_service_credential_verified(kAlice)).ok());
  EXPECT_TRUE(block_on(service_credential_terminal_clear()));
  keyring::set_user_wait_limit(120s);
}

}  // namespace
}  // namespace quor::service_credentials
