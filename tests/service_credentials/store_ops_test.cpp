// Verified store, identity-checked read and verified delete over a scripted store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_credentials/memory_credential_store.hpp"
#include "service_credentials/support.hpp"

namespace quor::service_credentials {
namespace {

using Script = MemoryCredentialStore::Script;
using test::full_credential;
using test::sample_credential;

// Folds a Status into one string, "ok" or the error code, so a table of cases can hold success and
// failure in the same expected column.
std::string outcome(const Status& s) { return s.ok() ? "ok" : s.error(); }

TEST(StoreCredential, RoundTripAndReplace) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store_service_credential(store, sample_credential()).ok());
  ASSERT_TRUE(store_service_credential(store, full_credential()).ok());  // replaces
  // Both credentials have the same deployment and user, so they share one account. A size of 1
  // shows that the second write took the place of the first and did not add an entry beside it.
  EXPECT_EQ(store.size(), 1u);
  auto back = read_service_credential(store, "dep_acme-prod", "alice");
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_TRUE(back->has_value());
  // The first star unwraps the result and the second the optional inside it. Comparing with
  // full_credential() shows that the optional fields survive the trip through text as well.
  EXPECT_EQ(**back, full_credential());
}

// A store counts as successful only after the entry has been read back and found equal to what was
// written. Errors from the store itself pass through unchanged, while a read-back that works but
// gives the wrong thing becomes service_credential_verify_failed.
TEST(StoreCredential, FailureModes) {
  struct Case {
    const char* name;
    Script script;
    const char* expected;
  };
  // Each script sets one fault and leaves the other fields at their defaults. The "read-back
  // differs" text is a valid credential for the same deployment and user, so neither parsing nor
  // an identity check would catch it; only comparing the content does.
  const std::vector<Case> cases = {
      {"store unavailable", Script{.store_error = "service_credential_backend_unavailable"},
       "service_credential_backend_unavailable"},
      {"store refused", Script{.store_error = "service_credential_store_failed"}, "service_credential_store_failed"},
      {"read-back error", Script{.read_error = "service_credential_read_failed"}, "service_credential_read_failed"},
      {"read-back differs",
       Script{.stored_instead = [](const std::string&) { return service_credential_text(full_credential()).value(); }},
       "service_credential_verify_failed"},
      {"read-back not JSON", Script{.stored_instead = [](const std::string&) { return std::string("{"); }},
       "service_credential_verify_failed"},
      {"read-back finds nothing", Script{.store_is_noop = true}, "service_credential_verify_failed"},
  };
  for (const auto& c : cases) {
    MemoryCredentialStore store;
    store.set_script(c.script);
    EXPECT_EQ(outcome(store_service_credential(store, sample_credential())), c.expected) << c.name;
  }
}

// Validation has to come before any access to the store. Checking calls() and not just size() also
// rules out a read or a refused write made before the credential was checked.
TEST(StoreCredential, InvalidCredentialWritesNothing) {
  MemoryCredentialStore store;
  ServiceCredential v2 = sample_credential();
  v2.schema_version = 2;
  EXPECT_EQ(outcome(store_service_credential(store, v2)), "service_credential_schema_unsupported");
  ServiceCredential bad_user = sample_credential("dep_acme-prod", "a b");
  EXPECT_EQ(outcome(store_service_credential(store, bad_user)), "service_credential_user_invalid");
  EXPECT_EQ(store.calls(), 0);
}

TEST(StoreCredential, SizeLimitCountsUtf16Units) {
  // Size of the serialized text around the token. The sample's values are ASCII, so the byte count
  // from size() can stand for the count of UTF-16 units here.
  const std::size_t base = service_credential_text(sample_credential()).value().size() - 6;  // minus "at-123"
  auto with_token_units = [&](std::size_t units, bool astral) {
    ServiceCredential c = sample_credential();
    // The subtraction is unsigned, so units must be at least base. The helper then fills exactly
    // this many units with token text.
    std::size_t want = units - base;
    c.access_token.clear();
    if (astral) {
      // U+1F600 is 4 UTF-8 bytes but 2 UTF-16 units.
      for (std::size_t i = 0; i + 2 <= want; i += 2) c.access_token += "\xF0\x9F\x98\x80";
      // An emoji takes two units, so an odd count needs one more single-unit character. With want
      // = 5 the loop adds two emoji, which is 4 units in 8 bytes, and this x is the fifth unit.
      if (want % 2) c.access_token += "x";
    } else {
      c.access_token.assign(want, 'x');
    }
    return c;
  };
  // The ASCII round fixes the limit itself, and the astral round fixes the unit it is counted in.
  // Emoji take twice as many bytes as units, so a limit counted in bytes would refuse the text
  // that is exactly at the limit.
  for (bool astral : {false, true}) {
    MemoryCredentialStore at_limit;
    EXPECT_TRUE(store_service_credential(at_limit, with_token_units(kMaxSecretUtf16Units, astral)).ok()) << astral;
    MemoryCredentialStore over;
    EXPECT_EQ(outcome(store_service_credential(over, with_token_units(kMaxSecretUtf16Units + 1, astral))),
              "service_credential_store_failed")
        << astral;
    // The oversized text must leave nothing behind, not even a cut-off entry.
    EXPECT_EQ(over.size(), 0u);
  }
}

TEST(ReadCredential, EntriesAndIdentity) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // text under the account "dep_acme-prod:alice"
    std::string user;                   // user asked for
    const char* expected;               // "ok", "none" or an error
  };
  std::string base = service_credential_text(sample_credential()).value();
  // Cuts the closing brace and appends one more key, so the text is still valid JSON and differs
  // from a good record only by a key the reader does not know.
  std::string extra = base.substr(0, base.size() - 1) + R"(,"extra":1})";
  // Serializing accepts a token of one space, which is why value() can be used here; it is the
  // reading side that must refuse it.
  std::string blank = service_credential_text([] {
                        ServiceCredential c = sample_credential();
                        c.access_token = " ";
                        return c;
                      }()).value();
  // A valid record that is later put under the account of dep_acme-prod, so the ids inside the
  // text disagree with the account it was found under.
  std::string other_deployment = service_credential_text(sample_credential("dep_other-prod")).value();
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, "alice", "none"},
      {"stored", base, "alice", "ok"},
      {"extra key", extra, "alice", "service_credential_invalid"},
      {"not JSON", std::string("\x01"), "alice", "service_credential_invalid"},
      {"blank token", blank, "alice", "service_credential_invalid"},
      // The store finds accounts regardless of letter case; the ids must match exactly.
      {"user differs in case", base, "Alice", "service_credential_identity_mismatch"},
      {"record of another deployment", other_deployment, "alice", "service_credential_identity_mismatch"},
      {"invalid user asked", base, "al ice", "service_credential_user_invalid"},
  };
  for (const auto& c : cases) {
    MemoryCredentialStore store;
    // put places the text directly under the account, which lets the cases hold entries that
    // store_service_credential would not have written.
    if (c.stored) store.put("dep_acme-prod:alice", *c.stored);
    auto r = read_service_credential(store, "dep_acme-prod", c.user);
    // Three outcomes are kept apart: an error, a successful read that found no entry, and a
    // credential. An absent entry is not an error.
    std::string got = !r.ok() ? r.error() : (r->has_value() ? "ok" : "none");
    EXPECT_EQ(got, c.expected) << c.name;
  }
  MemoryCredentialStore failing;
  // A store that cannot be read must report its own error. Answering "none" instead would make a
  // failed read look like a missing credential.
  failing.set_script(Script{.read_error = "service_credential_backend_unavailable"});
  auto r = read_service_credential(failing, "dep_acme-prod", "alice");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "service_credential_backend_unavailable");
}

// Deleting ends with a read that must find nothing. An absent entry is therefore success, an entry
// that is still there is a verify failure, and a failed check read fails the whole delete because
// the result is unknown.
TEST(DeleteCredential, VerifiesTheEntryIsGone) {
  struct Case {
    const char* name;
    bool stored;
    Script script;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"nothing stored", false, {}, "ok"},
      {"stored", true, {}, "ok"},
      {"delete is a no-op", true, Script{.delete_is_noop = true}, "service_credential_delete_verify_failed"},
      {"delete refused", true, Script{.delete_error = "service_credential_delete_failed"},
       "service_credential_delete_failed"},
      {"verify read fails", true, Script{.read_error = "service_credential_read_failed"},
       "service_credential_read_failed"},
  };
  for (const auto& c : cases) {
    MemoryCredentialStore store;
    // The text is deliberately no credential: a plain delete must work without parsing what it
    // removes, so a damaged entry can still be cleared.
    if (c.stored) store.put("dep_acme-prod:alice", "whatever it holds");
    store.set_script(c.script);
    EXPECT_EQ(outcome(delete_service_credential(store, "dep_acme-prod", "alice")), c.expected) << c.name;
  }
  MemoryCredentialStore store;
  EXPECT_EQ(outcome(delete_service_credential(store, "dep_x", "alice")), "service_credential_deployment_invalid");
}

TEST(DeleteMatching, OnlyAStoredCandidateIsRemoved) {
  const ServiceCredential stored = sample_credential();
  ServiceCredential other = sample_credential();
  // Only the token differs from the stored credential. Matching deployment and user is thus not
  // enough; a candidate has to be equal in its content too.
  other.access_token = "at-999";
  struct Case {
    const char* name;
    std::vector<ServiceCredential> candidates;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"empty list", {}, false},
      {"no candidate equal", {other}, false},
      {"second candidate equal", {other, stored}, true},
  };
  for (const auto& c : cases) {
    MemoryCredentialStore store;
    ASSERT_TRUE(store_service_credential(store, stored).ok());
    // The call succeeds whether or not something matched, so its status does not tell if the entry
    // was removed. The size check on the next line does.
    EXPECT_TRUE(delete_matching_service_credential(store, "dep_acme-prod", "alice", c.candidates).ok()) << c.name;
    EXPECT_EQ(store.size() == 0, c.removed) << c.name;
  }
  MemoryCredentialStore empty;
  EXPECT_TRUE(delete_matching_service_credential(empty, "dep_acme-prod", "alice", {stored}).ok());

  MemoryCredentialStore unreadable;
  // Text that cannot be parsed cannot be compared with a candidate, so the call reports an error
  // and the entry stays in place.
  unreadable.put("dep_acme-prod:alice", "not json");
  EXPECT_EQ(outcome(delete_matching_service_credential(unreadable, "dep_acme-prod", "alice", {stored})),
            "service_credential_invalid");
  EXPECT_EQ(unreadable.size(), 1u);

  MemoryCredentialStore stuck;
  ASSERT_TRUE(store_service_credential(stuck, stored).ok());
  // The matching delete makes the same final check as the plain one, so a delete that does nothing
  // is reported here too.
  stuck.set_script(Script{.delete_is_noop = true});
  EXPECT_EQ(outcome(delete_matching_service_credential(stuck, "dep_acme-prod", "alice", {stored})),
            "service_credential_delete_verify_failed");
}

}  // namespace
}  // namespace quor::service_credentials
