// quor/settings.json: the opening sequence, the current user, the legacy
// credential copy, the reset, the atomic rewrite and the stored-credential read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "service_credentials/memory_credential_store.hpp"
#include "service_credentials/support.hpp"

namespace quor::service_credentials {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::full_credential;
using test::read_file;
using test::sample_credential;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Runs the settings-file operations on real files in temporary folders: reading the current user,
// reading, storing and removing the legacy credential, the reset and the atomic write. The tables
// pair a document or file state with an expected text, mostly made by outcome() from a Status or
// an optional result, while tests of rewrites compare the whole file text and in places its mode.
// The last test joins the file with an in-memory store to show which source of a credential wins.
// Table rows share no files, as each gets a fresh TempDir.
std::string outcome(const Status& s) { return s.ok() ? "ok" : s.error(); }
// Tells an error, "value" and "none" apart but hides the content; a test that cares about the
// content dereferences the result itself.
template <class T>
std::string outcome(const Result<std::optional<T>>& r) {
  return !r.ok() ? r.error() : (r->has_value() ? "value" : "none");
}

bool has_temp_leftovers(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    // Searching backwards from position 0 can only match at the start of the name, so this is a
    // prefix test.
    if (e.path().filename().string().rfind(".atomicwrite", 0) == 0) return true;
  }
  return false;
}

// The enclosing object is one level itself: nested(127) is 128 levels deep and nested(128) is 129.
std::string nested(int arrays) {
  return R"({"current_user_id":"alice","d":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

// Runs the four operations on each file state. Reads and rewrites agree on a file that is refused
// or cannot be parsed; they part on an array document, where the reads find nothing and the
// rewrites fail.
TEST(SettingsFile, OpeningSequence) {
  const std::string valid = R"({"current_user_id":"alice","di_ihxp_hcwb_jmzm":{"access_token":"a","expires_at":"e"}})";
  struct Case {
    const char* name;
    std::function<void(const fs::path& settings)> make;
    const char* user;    // read_current_user_id
    const char* legacy;  // load_legacy_service_credential
    const char* reset;   // reset_service_auth_settings
    const char* remove;  // remove_legacy_service_auth
  };
  // A link to a good file is refused, while a dangling one counts as an absent file. The depth
  // limit lies between 128, accepted, and 129, refused. At depth 128 the legacy read gives "none"
  // because that document has no legacy key.
  const std::vector<Case> cases = {
      {"absent", [](const fs::path&) {}, "none", "none", "ok", "ok"},
      {"folder", [](const fs::path& p) { fs::create_directories(p); }, "service_auth_settings_unsafe",
       "service_auth_settings_unsafe", "service_auth_settings_unsafe", "service_auth_settings_unsafe"},
      {"link to a valid file",
       [&](const fs::path& p) {
         write_file(p.parent_path() / "real.json", valid);
         fs::create_symlink("real.json", p);
       },
       "service_auth_settings_unsafe", "service_auth_settings_unsafe", "service_auth_settings_unsafe",
       "service_auth_settings_unsafe"},
      {"dangling link",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         fs::create_symlink("missing.json", p);
       },
       "none", "none", "ok", "ok"},
      {"fifo",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         // Opening a FIFO for reading normally blocks until a writer comes, so an operation that
         // simply opened it would hang the test. A failed ASSERT here leaves the lambda only, not
         // the test.
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       "service_auth_settings_unreadable", "service_auth_settings_unreadable", "service_auth_settings_unreadable",
       "service_auth_settings_unreadable"},
      {"invalid UTF-8", [](const fs::path& p) { write_file(p, "{\"current_user_id\":\"al\xFFice\"}"); },
       "service_auth_settings_unreadable", "service_auth_settings_unreadable", "service_auth_settings_unreadable",
       "service_auth_settings_unreadable"},
      {"not JSON", [](const fs::path& p) { write_file(p, "{current_user_id}"); }, "service_auth_settings_invalid",
       "service_auth_settings_invalid", "service_auth_settings_invalid", "service_auth_settings_invalid"},
      {"text after the value", [&](const fs::path& p) { write_file(p, valid + " x"); },
       "service_auth_settings_invalid", "service_auth_settings_invalid", "service_auth_settings_invalid",
       "service_auth_settings_invalid"},
      {"byte-order mark", [&](const fs::path& p) { write_file(p, "\xEF\xBB\xBF" + valid); },
       "service_auth_settings_invalid", "service_auth_settings_invalid", "service_auth_settings_invalid",
       "service_auth_settings_invalid"},
      {"depth 129", [](const fs::path& p) { write_file(p, nested(128)); }, "service_auth_settings_invalid",
       "service_auth_settings_invalid", "service_auth_settings_invalid", "service_auth_settings_invalid"},
      {"depth 128", [](const fs::path& p) { write_file(p, nested(127)); }, "value", "none", "ok", "ok"},
      {"array document", [](const fs::path& p) { write_file(p, "[]"); }, "none", "none",
       "service_auth_settings_invalid", "service_auth_settings_invalid"},
      {"valid", [&](const fs::path& p) { write_file(p, valid); }, "value", "value", "ok", "ok"},
  };
  using Op = std::function<std::string(const fs::path&)>;
  // The order must match the expected array below, which is read by the same index.
  const std::vector<std::pair<const char*, Op>> ops = {
      {"user", [](const fs::path& r) { return outcome(read_current_user_id(r)); }},
      {"legacy", [](const fs::path& r) { return outcome(load_legacy_service_credential(r, "dep_acme-prod")); }},
      {"reset", [](const fs::path& r) { return outcome(reset_service_auth_settings(r)); }},
      {"remove", [](const fs::path& r) { return outcome(remove_legacy_service_auth(r)); }},
  };
  for (const auto& c : cases) {
    const char* expected[] = {c.user, c.legacy, c.reset, c.remove};
    for (std::size_t i = 0; i < ops.size(); ++i) {
      // Each operation gets a new root, since reset and remove may rewrite the file that the next
      // one would see.
      TempDir root;
      fs::create_directories(root.path() / "quor");
      fs::path settings = service_auth_settings_path(root.path());
      c.make(settings);
      EXPECT_EQ(ops[i].second(root.path()), expected[i]) << c.name << " / " << ops[i].first;
      if (std::string(c.name) == "absent" || std::string(c.name) == "dangling link") {
        // exists follows links, so for the dangling link this also shows that missing.json was not
        // created and that the link was not replaced by a file.
        EXPECT_FALSE(fs::exists(settings)) << c.name << " / " << ops[i].first << ": no file is created";
      }
    }
  }
}

TEST(SettingsFile, CurrentUserValues) {
  struct Case {
    std::string document;
    const char* expected;  // the id, "none", or an error
  };
  // The id is trimmed before it is judged: " quor-default " is "none" like the bare word, and the
  // first id loses its spaces and tab. A value of the wrong type, or a document that is no object,
  // gives "none" as well, but a space inside the id or 161 letters is an error.
  const std::vector<Case> cases = {
      {R"({"current_user_id":"  alice@corp.example \t"})", "alice@corp.example"},
      {R"({"current_user_id":"quor-default"})", "none"},
      {R"({"current_user_id":" quor-default "})", "none"},
      {R"({"current_user_id":""})", "none"},
      {R"({"current_user_id":7})", "none"},
      {R"({"other":"x"})", "none"},
      {R"("alice")", "none"},
      {R"({"current_user_id":"al ice"})", "service_credential_user_invalid"},
      {R"({"current_user_id":")" + std::string(161, 'a') + "\"}", "service_credential_user_invalid"},
      {R"({"current_user_id":"first","current_user_id":"second"})", "second"},  // last value wins
  };
  for (const auto& c : cases) {
    TempDir root;
    write_file(service_auth_settings_path(root.path()), c.document);
    auto r = read_current_user_id(root.path());
    std::string got = !r.ok() ? r.error() : (r->has_value() ? **r : "none");
    EXPECT_EQ(got, c.expected) << c.document;
  }
}

TEST(SettingsFile, LegacyCredentialReading) {
  struct Case {
    const char* name;
    std::string document;
    const char* expected;  // "none", "value" or an error
  };
  // The presence of the key decides: null is an invalid credential, not a missing one. The user is
  // not trimmed here, so " alice " is an error although read_current_user_id trims.
  const std::vector<Case> cases = {
      {"no legacy key", R"({"current_user_id":"alice"})", "none"},
      {"legacy null counts as empty", R"({"current_user_id":"alice","di_ihxp_hcwb_jmzm":null})",
       "service_credential_invalid"},
      {"user missing", R"({"di_ihxp_hcwb_jmzm":{"access_token":"a","expires_at":"e"}})",
       "service_credential_user_required"},
      {"user a number", R"({"current_user_id":5,"di_ihxp_hcwb_jmzm":{"access_token":"a","expires_at":"e"}})",
       "service_credential_user_required"},
      {"user with spaces is taken untrimmed",
       R"({"current_user_id":" alice ","di_ihxp_hcwb_jmzm":{"access_token":"a","expires_at":"e"}})",
       "service_credential_user_invalid"},
      {"blank access token", R"({"current_user_id":"alice","di_ihxp_hcwb_jmzm":{"access_token":" ","expires_at":"e"}})",
       "service_credential_invalid"},
      {"expiry not a text", R"({"current_user_id":"alice","di_ihxp_hcwb_jmzm":{"access_token":"a","expires_at":1}})",
       "service_credential_invalid"},
  };
  for (const auto& c : cases) {
    TempDir root;
    write_file(service_auth_settings_path(root.path()), c.document);
    EXPECT_EQ(outcome(load_legacy_service_credential(root.path(), "dep_acme-prod")), c.expected) << c.name;
  }

  TempDir root;
  // A blank refresh token and a numeric username become absent instead of failing the read, unlike
  // the blank access token in the table above. The unknown key is ignored.
  write_file(service_auth_settings_path(root.path()),
             R"({"current_user_id":"alice","di_ihxp_hcwb_jmzm":{"access_token":" at-123 ",)"
             R"("expires_at":"2030-01-01T00:00:00Z","refresh_token":"  ","username":5,"ignored":true}})");
  auto got = load_legacy_service_credential(root.path(), "dep_acme-prod");
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, sample_credential());  // trimmed token, "Bearer", absent optionals
}

TEST(SettingsFile, ResetGoldenText) {
  TempDir root;
  fs::path settings = service_auth_settings_path(root.path());
  // Keys are out of order at three levels so that the sorting shows. The big number is 2^64 - 1,
  // which would lose digits if it passed through a double, and the Japanese text must come back
  // unescaped.
  write_file(settings,
             R"({"zeta":{"b":2,"a":[1,{"y":true,"x":null}]},"current_user_id":"alice","onboarding_completed":true,)"
             R"("di_ihxp_hcwb_jmzm":{"access_token":"t"},"alpha":[],"empty":{},"n":1.5,)"
             R"("big":18446744073709551615,"neg":-3,"text":"日本"})");
  ::chmod(settings.c_str(), 0644);
  ASSERT_TRUE(reset_service_auth_settings(root.path()).ok());
  // Reset drops the legacy object, blanks current_user_id, turns onboarding_completed from true to
  // false and adds an empty current_company_slug that the input lacked. The other keys keep their
  // values, sorted and indented by two spaces.
  EXPECT_EQ(read_file(settings), R"({
  "alpha": [],
  "big": 18446744073709551615,
  "current_company_slug": "",
  "current_user_id": "",
  "empty": {},
  "n": 1.5,
  "neg": -3,
  "onboarding_completed": false,
  "text": "日本",
  "zeta": {
    "a": [
      1,
      {
        "x": null,
        "y": true
      }
    ],
    "b": 2
  }
}
)");
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  // The mask drops the file-type bits. The file was set to 0644 above, so 0600 must come from the
  // rewrite.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(has_temp_leftovers(settings.parent_path()));
}

TEST(SettingsFile, RemoveLegacyWritesOnlyWhenTheKeyIsThere) {
  TempDir root;
  fs::path settings = service_auth_settings_path(root.path());
  // The spacing is odd and b stands before a. A rewrite would sort and indent, so equal text
  // proves that the file was not reformatted.
  const std::string untouched = "{ \"b\" : 1,\n\t\"a\":[ ]   }";
  write_file(settings, untouched);
  ASSERT_TRUE(remove_legacy_service_auth(root.path()).ok());
  EXPECT_EQ(read_file(settings), untouched);

  write_file(settings, R"({"b":1,"di_ihxp_hcwb_jmzm":{"access_token":"t"},"a":"x"})");
  ASSERT_TRUE(remove_legacy_service_auth(root.path()).ok());
  EXPECT_EQ(read_file(settings), "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n");
}

TEST(SettingsFile, StoreLegacyCreatesAndVerifies) {
  TempDir root;
  fs::path settings = service_auth_settings_path(root.path());
  // The fresh root has no quor folder, so the call has to create the folder as well as the file.
  ASSERT_TRUE(store_legacy_service_credential(root.path(), sample_credential()).ok());
  // Absent optional fields are written as null rather than left out. The deployment id is not in
  // the file, so load takes it from its caller.
  EXPECT_EQ(read_file(settings), R"({
  "current_user_id": "alice",
  "di_ihxp_hcwb_jmzm": {
    "access_token": "at-123",
    "expires_at": "2030-01-01T00:00:00Z",
    "refresh_expires_at": null,
    "refresh_token": null,
    "token_type": "Bearer",
    "username": null
  }
}
)");
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Other keys survive; the legacy object is replaced as a whole.
  write_file(settings, R"({"theme":"dark","current_user_id":"bob","di_ihxp_hcwb_jmzm":{"old":1}})");
  ASSERT_TRUE(store_legacy_service_credential(root.path(), full_credential()).ok());
  auto doc = json::parse(read_file(settings)).value();
  EXPECT_EQ(doc["theme"], "dark");
  // The user id is taken from the credential and overwrites "bob".
  EXPECT_EQ(doc["current_user_id"], "alice");
  EXPECT_FALSE(doc["di_ihxp_hcwb_jmzm"].contains("old"));
  auto back = load_legacy_service_credential(root.path(), "dep_acme-prod");
  ASSERT_TRUE(back.ok() && back->has_value());
  EXPECT_EQ(**back, full_credential());

  // The read-back trims, so a padded token is written and then not verified.
  ServiceCredential padded = sample_credential();
  padded.access_token = " at-123";
  EXPECT_EQ(outcome(store_legacy_service_credential(root.path(), padded)), "service_credential_verify_failed");
  // The opening quote and the space in the search text show that the padded token is still on
  // disk: a failed verification does not restore the old file.
  EXPECT_NE(read_file(settings).find("\" at-123\""), std::string::npos);

  ServiceCredential invalid = sample_credential();
  invalid.token_type = "";
  // Taken after the padded write. An invalid credential must be refused before anything is
  // written, so the text stays the same.
  const std::string before = read_file(settings);
  EXPECT_EQ(outcome(store_legacy_service_credential(root.path(), invalid)), "service_credential_invalid");
  EXPECT_EQ(read_file(settings), before);

  write_file(settings, "[1]");
  EXPECT_EQ(outcome(store_legacy_service_credential(root.path(), sample_credential())),
            "service_auth_settings_invalid");
}

TEST(SettingsFile, AtomicWriteFailures) {
  TempDir root;
  // The parent folder must exist already; write_json_atomically does not create it and reports a
  // write failure.
  EXPECT_EQ(outcome(write_json_atomically(root.path() / "missing" / "settings.json", Json::object())),
            "service_auth_settings_write_failed");
  // The target is a non-empty folder: the move fails and the temporary folder is cleaned up.
  fs::create_directories(root.path() / "target" / "inner");
  EXPECT_EQ(outcome(write_json_atomically(root.path() / "target", Json::object())),
            "service_auth_settings_write_failed");
  EXPECT_FALSE(has_temp_leftovers(root.path()));
  // The quor folder cannot be created because a file is in its place.
  TempDir blocked;
  write_file(blocked.path() / "quor", "x");
  EXPECT_EQ(outcome(store_legacy_service_credential(blocked.path(), sample_credential())),
            "service_auth_settings_write_failed");
}

// With the backend on and a current user, the OS store comes first and the legacy copy answers
// when that store has no entry. A read error does not fall through to the legacy copy. Without a
// current user the credential in the OS store is not used.
TEST(StoredCredential, FallbackOrder) {
  // The token "legacy" differs from the sample's "at-123", so the token alone tells which source
  // answered.
  const std::string legacy_doc =
      R"({"current_user_id":"alice","di_ihxp_hcwb_jmzm":{"access_token":"legacy","expires_at":"e"}})";
  const std::string no_user_doc = R"({"di_ihxp_hcwb_jmzm":{"access_token":"legacy","expires_at":"e"}})";
  struct Case {
    const char* name;
    std::optional<std::string> backend;
    std::string document;
    bool os_has;
    // In the backend-off row this error would surface if the store were read, so the "legacy"
    // result shows that it was not.
    std::optional<std::string> os_error;
    const char* expected;  // token of the result, "none", or an error
  };
  // "quor-default" counts as no user for the OS lookup, yet the legacy read accepts it as a user
  // id and returns its copy. With no user id at all the same copy ends in
  // service_credential_user_required. An invalid id is an error even though the OS store holds a
  // credential.
  const std::vector<Case> cases = {
      {"OS store first", std::nullopt, legacy_doc, true, std::nullopt, "at-123"},
      {"legacy when the OS store has none", std::nullopt, legacy_doc, false, std::nullopt, "legacy"},
      {"OS read error is final", std::nullopt, legacy_doc, true, "service_credential_read_failed",
       "service_credential_read_failed"},
      {"no current user, no legacy copy", std::nullopt, R"({"current_user_id":"quor-default"})", true, std::nullopt,
       "none"},
      {"no current user: legacy copy", std::nullopt,
       R"({"current_user_id":"quor-default","di_ihxp_hcwb_jmzm":{"access_token":"legacy","expires_at":"e"}})", true,
       std::nullopt, "legacy"},
      {"no current user, legacy without user", std::nullopt, no_user_doc, true, std::nullopt,
       "service_credential_user_required"},
      {"backend off: legacy only", "legacy-json", legacy_doc, true, "service_credential_backend_unavailable",
       "legacy"},
      {"invalid current user", std::nullopt, R"({"current_user_id":"a b"})", true, std::nullopt,
       "service_credential_user_invalid"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("QUOR_SERVICE_CREDENTIAL_BACKEND", c.backend);
    TempDir root;
    write_file(service_auth_settings_path(root.path()), c.document);
    MemoryCredentialStore store;
    if (c.os_has) {
      ASSERT_TRUE(store_service_credential(store, sample_credential()).ok());
    }
    // Set after the credential is stored, so the row has an entry and still fails to read it.
    if (c.os_error) store.set_script(MemoryCredentialStore::Script{.read_error = c.os_error});
    auto r = read_stored_service_credential(store, root.path(), "dep_acme-prod");
    std::string got = !r.ok() ? r.error() : (r->has_value() ? (*r)->access_token : "none");
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quor::service_credentials
