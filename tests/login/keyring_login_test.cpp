// Logins against a desktop keyring that cannot store: none at all, or one
// whose prompts nobody answers. Run by their own test commands (no session
// bus; a private bus holding the fake service).

#include <cstdlib>

#include "login/login_fixture.hpp"
#include "platform/keyring/keyring.hpp"
#include "support/fake_secret_service.hpp"

namespace login_test {
namespace {

std::string answer(const Result<Json>& r) { return r.ok() ? "ok" : r.error(); }

class LoginWithoutKeyring : public LoginFixture {
 protected:
  void SetUp() override {
    if (std::getenv("QUOR_TEST_EXPECT_NO_BUS") == nullptr) GTEST_SKIP() << "run by the no-bus test command";
    LoginFixture::SetUp();
  }
};

// Nothing could be stored, so nothing is left behind: each login reports the
// missing keyring, and the next one is not refused.
TEST_F(LoginWithoutKeyring, EveryLoginReportsTheMissingKeyring) {
  scenario(deployment_ws(), R"({})");
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(answer(login("alice@glimhaven.test")), "service_credential_backend_unavailable") << attempt;
    EXPECT_TRUE(quor::async::block_on(sc::service_credential_terminal_clear())) << attempt;
    EXPECT_FALSE(parked().has_value());
    EXPECT_FALSE(runtime_running());
  }
  EXPECT_FALSE(quor::keyring::service_reached());
}

class LoginWithPromptingKeyring : public LoginFixture {
 protected:
  void SetUp() override {
    if (std::getenv("QUOR_TEST_FAKE_KEYRING") == nullptr) GTEST_SKIP() << "run by the fake-keyring test command";
    ASSERT_TRUE(fake().ready());
    LoginFixture::SetUp();
    quor::keyring::set_user_wait_limit(1s);
  }
  void TearDown() override {
    quor::keyring::set_user_wait_limit(120s);
    LoginFixture::TearDown();
  }
  static quor::testing::FakeSecretService& fake() {
    static quor::testing::FakeSecretService service;
    return service;
  }
};

// The login gives up on the prompt instead of waiting for it with the store
// lock and its usage share held. Whether a later login may run depends on
// whether a credential may have been left behind.
TEST_F(LoginWithPromptingKeyring, GivesUpOnThePrompt) {
  struct Case {
    const char* mode;
    const char* first;
    const char* second;
    long prompts;  // per login
  };
  const Case cases[] = {
      // Nothing is stored, so the clean-up verifies that at once.
      {"no-default-collection", "service_credential_backend_unavailable", "service_credential_backend_unavailable", 1},
      // A locked item may be ours: the discard cannot verify it (the store
      // and the discard each prompt once).
      {"locked", "service_credential_terminal_failed", "deployment_binding_blocked_by_credential_terminal", 2},
  };
  for (const auto& c : cases) {
    fake().set_mode(c.mode);
    scenario(deployment_ws(), R"({})");
    EXPECT_EQ(answer(login("alice@glimhaven.test")), c.first) << c.mode;
    EXPECT_EQ(fake().count("Prompt"), c.prompts) << c.mode;
    EXPECT_EQ(fake().count("Dismiss"), c.prompts) << c.mode;
    // Neither lock is left held.
    EXPECT_TRUE(sc::service_credential_store_lock().try_lock().has_value()) << c.mode;
    EXPECT_EQ(answer(login("alice@glimhaven.test")), c.second) << c.mode;
    reset_shared_state();
  }
}

}  // namespace
}  // namespace login_test
