// The keyring store against the real Secret Service of the test session
// (gnome-keyring, unlocked by the desktop harness).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>
#include <random>
#include <string>

#include "platform/async/async.hpp"
#include "platform/keyring/keyring.hpp"
#include "service_credentials/support.hpp"

namespace quor::service_credentials {
namespace {

using test::full_credential;
using test::sample_credential;
using test::ScopedEnv;

std::string outcome(const Status& s) { return s.ok() ? "ok" : s.error(); }

// A deployment id of our own, so runs never see each other's entries.
std::string fresh_deployment() {
  std::mt19937 rng{std::random_device{}()};
  std::string id = "dep_itest-";
  for (int i = 0; i < 10; ++i) id += static_cast<char>('a' + rng() % 26);
  return id;
}

class OsKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QUOR_TEST_HARNESS") == nullptr) GTEST_SKIP() << "needs tests/harness/desktop-run";
  }
};

TEST_F(OsKeyring, StoreCaseVariantLookupDeleteVerify) {
  CredentialStore& store = os_credential_store();
  const std::string dep = fresh_deployment();
  const ServiceCredential cred = full_credential(dep, "Alice.Example");

  ASSERT_EQ(outcome(store_service_credential(store, cred)), "ok");
  auto back = read_service_credential(store, dep, "Alice.Example");
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ(**back, cred);

  // The entry is found whatever the letter case, and then refused by identity.
  auto variant = read_service_credential(store, dep, "alice.example");
  ASSERT_FALSE(variant.ok());
  EXPECT_EQ(variant.error(), "service_credential_identity_mismatch");

  // Storing again replaces the entry.
  ServiceCredential renewed = cred;
  renewed.access_token = "at-renewed";
  ASSERT_EQ(outcome(store_service_credential(store, renewed)), "ok");
  EXPECT_EQ(read_service_credential(store, dep, "Alice.Example").value()->access_token, "at-renewed");

  // A delete through the case variant removes the same entry and verifies it.
  EXPECT_EQ(outcome(delete_service_credential(store, dep, "ALICE.example")), "ok");
  auto gone = read_service_credential(store, dep, "Alice.Example");
  ASSERT_TRUE(gone.ok()) << gone.error();
  EXPECT_FALSE(gone->has_value());
  EXPECT_EQ(outcome(delete_service_credential(store, dep, "Alice.Example")), "ok");
}

TEST_F(OsKeyring, SizeLimitAndUnreadableSecret) {
  CredentialStore& store = os_credential_store();
  const std::string dep = fresh_deployment();
  ServiceCredential big = sample_credential(dep, "bob");
  big.access_token.assign(kMaxSecretUtf16Units, 'x');
  EXPECT_EQ(outcome(store_service_credential(store, big)), "service_credential_store_failed");
  EXPECT_FALSE(read_service_credential(store, dep, "bob").value().has_value());

  // A secret that is not UTF-8, written by someone else under our schema.
  auto raw = keyring::make_secret_service_store(std::string(kServiceName));
  const std::string account = dep + ":bob";
  ASSERT_EQ(raw->store(account, "foreign", "\xFF\xFE"), keyring::Outcome::ok);
  auto r = read_service_credential(store, dep, "bob");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "service_credential_read_failed");
  EXPECT_EQ(outcome(delete_service_credential(store, dep, "bob")), "ok");
}

TEST_F(OsKeyring, FlowsOnTheBlockingPool) {
  ScopedEnv backend("QUOR_SERVICE_CREDENTIAL_BACKEND", std::nullopt);
  const std::string dep = fresh_deployment();
  const ServiceCredential cred = sample_credential(dep, "carol");
  ASSERT_EQ(outcome(async::block_on(store_service_credential_locked(cred))), "ok");
  EXPECT_EQ(async::block_on(discard_request_credentials({cred}, "m", ServiceAccount{dep, "carol"})), "m");
  EXPECT_FALSE(read_service_credential(os_credential_store(), dep, "carol").value().has_value());
  EXPECT_TRUE(async::block_on(delete_service_credential_verified(ServiceAccount{dep, "carol"})).ok());
  EXPECT_TRUE(async::block_on(service_credential_terminal_clear()));
}

// The blocking pool may run several keyring calls at once.
TEST_F(OsKeyring, ParallelCallsOnSeveralThreads) {
  CredentialStore& store = os_credential_store();
  const std::string dep = fresh_deployment();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      const std::string user = "user" + std::to_string(i);
      const ServiceCredential c = sample_credential(dep, user);
      for (int round = 0; round < 4; ++round) {
        if (!store_service_credential(store, c).ok()) ++failures;
        auto r = read_service_credential(store, dep, user);
        if (!r.ok() || !r->has_value() || !(**r == c)) ++failures;
      }
      if (!delete_service_credential(store, dep, user).ok()) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// Run by a separate test command with the session bus pointing nowhere.
TEST(OsKeyringNoBus, EveryOperationIsUnavailable) {
  if (std::getenv("QUOR_TEST_EXPECT_NO_BUS") == nullptr) GTEST_SKIP() << "run by the no-bus test command";
  CredentialStore& store = os_credential_store();
  EXPECT_EQ(outcome(store_service_credential(store, sample_credential())), "service_credential_backend_unavailable");
  auto r = read_service_credential(store, "dep_acme-prod", "alice");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "service_credential_backend_unavailable");
  EXPECT_EQ(outcome(delete_service_credential(store, "dep_acme-prod", "alice")),
            "service_credential_backend_unavailable");

  // Nothing can have been stored in this run, so failed removals leave no
  // terminal entry that would refuse every later login.
  EXPECT_FALSE(keyring::service_reached());
  const ServiceAccount alice{"dep_acme-prod", "alice"};
  EXPECT_EQ(outcome(async::block_on(store_service_credential_locked(sample_credential()))),
            "service_credential_backend_unavailable");
  EXPECT_EQ(async::block_on(discard_request_credentials({sample_credential()}, "msg", alice)),
            "service_credential_backend_unavailable");
  EXPECT_EQ(outcome(async::block_on(delete_service_credential_verified(alice))),
            "service_credential_backend_unavailable");
  EXPECT_TRUE(async::block_on(service_credential_terminal_clear()));
}

}  // namespace
}  // namespace quor::service_credentials
