// The credential record: backend switch, identifier rules, validation, both
// JSON forms and taking a credential out of a runtime reply.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "service_credentials/support.hpp"

namespace quor::service_credentials {
namespace {

using json::Json;
using test::full_credential;
using test::sample_credential;
using test::ScopedEnv;

// Three words turn the backend off: "none", "disabled" and "local-json", plus "legacy-json" as a
// fourth. The value is trimmed and compared without regard to case, and must match as a whole, so
// "none-please" and "no ne" leave it on, as do an unset or empty variable.
TEST(BackendSwitch, ReadOnEveryCallWithTrimAndCaseRules) {
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {std::nullopt, true},
      {"", true},
      {"none", false},
      {"disabled", false},
      {"local-json", false},
      {"  LEGACY-Json \t", false},
      {"\xE3\x80\x80None\n", false},  // ideographic space is Unicode white space
      {"keyring", true},
      {"none-please", true},
      {"no ne", true},
      {"\xFF\xFEnone", true},  // not UTF-8: treated as unset
  };
  for (const auto& c : cases) {
    // The variable changes between calls within one process, so an answer cached from the first
    // row (on) would fail at the third (off).
    ScopedEnv env("QUOR_SERVICE_CREDENTIAL_BACKEND", c.value);
    EXPECT_EQ(service_credential_backend_enabled(), c.enabled) << (c.value ? *c.value : "<unset>");
  }
}

// The account is the deployment id, a colon and the user id. A colon inside the user id is
// refused, so the last colon in an account marks the split. Both parts are limited in length and
// alphabet, and their letters are not case-folded: "dep_Acme-prod" is an error, while
// "Al.ice-1_@x" is kept as written.
TEST(Account, DeploymentAndUserRules) {
  struct Case {
    std::string deployment, user, expected;  // expected: account or error code
  };
  // The longest user id accepted; the table adds one more byte to show the refusal at 161.
  const std::string u160(160, 'u');
  // The four bytes of "dep_" plus 125 make 129, the longest deployment id accepted. The table adds
  // one byte for the refusal at 130, and sets 12 bytes against 11 for the lower limit.
  const std::string d129 = "dep_" + std::string(125, 'a');
  const std::vector<Case> cases = {
      {"dep_acme-prod", "alice", "dep_acme-prod:alice"},
      {"dep_abcdefgh", "a", "dep_abcdefgh:a"},          // 12 bytes
      {"dep_abcdefg", "a", "service_credential_deployment_invalid"},  // 11 bytes
      {d129, "a", d129 + ":a"},
      {d129 + "a", "a", "service_credential_deployment_invalid"},
      {"dep_-abcdefg", "a", "dep_-abcdefg:a"},  // any allowed byte may follow the prefix
      {"dep_Acme-prod", "a", "service_credential_deployment_invalid"},
      {"acme_prod_01", "a", "service_credential_deployment_invalid"},
      {"dep_acme.prod", "a", "service_credential_deployment_invalid"},
      {"dep_acme-prod", u160, "dep_acme-prod:" + u160},
      {"dep_acme-prod", u160 + "u", "service_credential_user_invalid"},
      {"dep_acme-prod", "", "service_credential_user_invalid"},
      {"dep_acme-prod", "Al.ice-1_@x", "dep_acme-prod:Al.ice-1_@x"},
      {"dep_acme-prod", "al ice", "service_credential_user_invalid"},
      {"dep_acme-prod", "al+ice", "service_credential_user_invalid"},
      {"dep_acme-prod", "al:ice", "service_credential_user_invalid"},
      {"dep_bad", "al ice", "service_credential_deployment_invalid"},  // deployment checked first
  };
  for (const auto& c : cases) {
    auto r = service_credential_account(c.deployment, c.user);
    // Account and error code share one expected column, so the result is reduced to whichever of
    // the two it holds.
    EXPECT_EQ(r.ok() ? *r : r.error(), c.expected) << c.deployment << " / " << c.user;
  }
}

// The schema version is checked before the ids: the second row breaks both and reports the schema.
// An absent refresh token is valid, but one that is present may not be blank. Username and refresh
// expiry may be blank, whereas token type, access token and expiry may not.
TEST(Validation, ChecksInOrderWithoutChangingFields) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*edit)(ServiceCredential&);
    const char* expected;  // "" = valid
  };
  const std::vector<Case> cases = {
      {"complete", [](ServiceCredential&) {}, ""},
      {"schema 2 before the ids",
       [](ServiceCredential& c) {
         c.schema_version = 2;
         c.deployment_id = "bad";
       },
       "service_credential_schema_unsupported"},
      {"bad deployment", [](ServiceCredential& c) { c.deployment_id = "dep_X"; }, "service_credential_deployment_invalid"},
      {"bad user", [](ServiceCredential& c) { c.canonical_user_id = "a b"; }, "service_credential_user_invalid"},
      {"blank token type", [](ServiceCredential& c) { c.token_type = " \t"; }, "service_credential_invalid"},
      {"blank access token", [](ServiceCredential& c) { c.access_token = "\xE3\x80\x80"; }, "service_credential_invalid"},
      {"blank expiry", [](ServiceCredential& c) { c.expires_at = ""; }, "service_credential_invalid"},
      {"refresh token of spaces", [](ServiceCredential& c) { c.refresh_token = "   "; }, "service_credential_invalid"},
      {"blank username and refresh expiry",
       [](ServiceCredential& c) {
         c.username = "";
         c.refresh_expires_at = " ";
       },
       ""},
  };
  for (const auto& c : cases) {
    ServiceCredential cred = sample_credential();
    c.edit(cred);
    // Kept to show that validation neither trims nor rewrites a field, whether it accepts or
    // refuses the credential.
    const ServiceCredential before = cred;
    auto r = validate_service_credential(cred);
    EXPECT_EQ(r.ok() ? std::string() : r.error(), c.expected) << c.name;
    EXPECT_EQ(cred, before) << c.name;
  }
}

TEST(CredentialText, CompactInDeclaredOrderWithNulls) {
  auto text = service_credential_text(sample_credential());
  ASSERT_TRUE(text.ok());
  // Absent optional fields are written as null, not left out, and the keys follow the record's own
  // order instead of the alphabet.
  EXPECT_EQ(*text,
            R"({"schema_version":1,"deployment_id":"dep_acme-prod","canonical_user_id":"alice",)"
            R"("access_token":"at-123","refresh_token":null,"token_type":"Bearer",)"
            R"("expires_at":"2030-01-01T00:00:00Z","refresh_expires_at":null,"username":null})");

  auto full = service_credential_text(full_credential());
  ASSERT_TRUE(full.ok());
  // Text outside ASCII is written as UTF-8, not escaped.
  EXPECT_NE(full->find("\"username\":\"Alice \xC3\x84mm\xC3\xA4\"}"), std::string::npos) << *full;
  // Reading the text back must restore each field, including the non-ASCII username.
  auto back = parse_service_credential_text(*full);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, full_credential());

  ServiceCredential broken = sample_credential();
  // The byte FF is not valid UTF-8. The writer has to refuse it, since substituting a character
  // would silently store a different token.
  broken.access_token = "\xFF";
  auto refused = service_credential_text(broken);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "service_credential_invalid");
}

// The reader takes an object with its keys in any order, or an array of nine values in declared
// order; eight or ten values fail. Unknown, repeated or missing required keys are refused. White
// space after the closing bracket is fine, but other trailing text or a leading byte order mark is
// not.
TEST(CredentialText, ReaderAcceptsAnyOrderAndTheArrayFormOnly) {
  // Held apart from the other required members so that rows can repeat it, drop it or set it to
  // null.
  const std::string d = R"("deployment_id":"dep_acme-prod")";
  const std::string rest = R"("canonical_user_id":"alice","access_token":"at-123","token_type":"Bearer",)"
                           R"("expires_at":"2030-01-01T00:00:00Z")";
  struct Case {
    std::string text;
    bool accepted;
  };
  // The schema version must be an integer that fits 32 unsigned bits. So "1", 1.0 and -1 fail, and
  // so does 4294967296, one more than the largest value that reads.
  const std::vector<Case> cases = {
      {"{" + rest + "," + d + R"(,"schema_version":1})", true},  // any key order, optionals absent
      {"{" + rest + "," + d + R"(,"schema_version":1,"username":null,"refresh_token":null})", true},
      {"{" + rest + "," + d + R"(,"schema_version":1} )" + "\r\n\t", true},
      {"{" + rest + "," + d + R"(,"schema_version":1,"extra":1})", false},
      {"{" + rest + "," + d + "," + d + R"(,"schema_version":1})", false},  // key given twice
      {"{" + rest + R"(,"schema_version":1})", false},                       // required key missing
      {"{" + rest + R"(,"deployment_id":null,"schema_version":1})", false},
      {"{" + rest + "," + d + R"(,"schema_version":"1"})", false},
      {"{" + rest + "," + d + R"(,"schema_version":-1})", false},
      {"{" + rest + "," + d + R"(,"schema_version":4294967296})", false},
      {"{" + rest + "," + d + R"(,"schema_version":1.0})", false},
      {"{" + rest + "," + d + R"(,"schema_version":1,"username":7})", false},
      {"{" + rest + "," + d + R"(,"schema_version":1} x)", false},
      {"\xEF\xBB\xBF{" + rest + "," + d + R"(,"schema_version":1})", false},
      {R"([1,"dep_acme-prod","alice","at-123",null,"Bearer","2030-01-01T00:00:00Z",null,null])", true},
      {R"([1,"dep_acme-prod","alice","at-123",null,"Bearer","2030-01-01T00:00:00Z",null])", false},
      {R"([1,"dep_acme-prod","alice","at-123",null,"Bearer","2030-01-01T00:00:00Z",null,null,null])", false},
      {R"("text")", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    auto r = parse_service_credential_text(c.text);
    EXPECT_EQ(r.ok(), c.accepted) << c.text;
    if (r.ok()) {
      // Accepted rows must all give the same credential. This shows that an absent optional and an
      // explicit null read alike, and that array positions map to the right fields.
      EXPECT_EQ(*r, sample_credential()) << c.text;
    } else {
      // Reading has a single error code, whatever was wrong with the text.
      EXPECT_EQ(r.error(), "service_credential_invalid");
    }
  }
  // The largest 32-bit version reads (validation refuses it later).
  auto big = parse_service_credential_text("{" + rest + "," + d + R"(,"schema_version":4294967295})");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->schema_version, 4294967295u);
}

TEST(CredentialValue, AllNineKeysSortedWithNulls) {
  // Unlike the text form, which keeps declared order, this JSON value dumps its keys sorted.
  // Absent optionals still appear as null, so the nine keys are present either way.
  Json v = service_credential_to_value(sample_credential());
  EXPECT_EQ(json::dump(v),
            R"({"access_token":"at-123","canonical_user_id":"alice","deployment_id":"dep_acme-prod",)"
            R"("expires_at":"2030-01-01T00:00:00Z","refresh_expires_at":null,"refresh_token":null,)"
            R"("schema_version":1,"token_type":"Bearer","username":null})");
  auto back = service_credential_from_value(service_credential_to_value(full_credential()));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, full_credential());
}

// The member is removed from the reply on success and on failure alike, and the other members
// stay. A value that is not an object, or an object without the member, is no error and yields
// nothing, whereas a member that is null is refused as invalid.
TEST(TakePrivateServiceAuth, Table) {
  const Json valid = service_credential_to_value(sample_credential());
  struct Case {
    const char* name;
    Json value;
    const char* expected;  // "" nothing, "ok" a credential, else the error
    Json after;
  };
  // These two credentials can be written as JSON but do not pass validation, so their rows show
  // that a taken credential is validated as well as read.
  ServiceCredential blank = sample_credential();
  blank.token_type = " ";
  ServiceCredential v2 = sample_credential();
  v2.schema_version = 2;
  Json with_extra = valid;
  // An unknown key inside the member is refused here too, as in the text reader.
  with_extra["x"] = 1;
  const std::vector<Case> cases = {
      {"array untouched", Json::array({1, 2}), "", Json::array({1, 2})},
      {"text untouched", Json("x"), "", Json("x")},
      {"object without the key", Json{{"a", 1}}, "", Json{{"a", 1}}},
      {"null member", Json{{"a", 1}, {"_quor_private_service_auth", nullptr}}, "service_credential_invalid",
       Json{{"a", 1}}},
      {"valid member", Json{{"a", 1}, {"_quor_private_service_auth", valid}}, "ok", Json{{"a", 1}}},
      {"other deployment",
       Json{{"_quor_private_service_auth", service_credential_to_value(sample_credential("dep_other-prod"))}},
       "service_credential_identity_mismatch", Json::object()},
      {"another user is not compared",
       Json{{"_quor_private_service_auth", service_credential_to_value(sample_credential("dep_acme-prod", "bob"))}},
       "ok", Json::object()},
      {"blank token type", Json{{"_quor_private_service_auth", service_credential_to_value(blank)}},
       "service_credential_invalid", Json::object()},
      {"schema 2", Json{{"_quor_private_service_auth", service_credential_to_value(v2)}},
       "service_credential_schema_unsupported", Json::object()},
      {"extra key", Json{{"_quor_private_service_auth", with_extra}},
       "service_credential_invalid", Json::object()},
  };
  // Each row is copied because the call edits its value in place and the table is const.
  for (auto c : cases) {
    // The expected deployment is passed but no user, which is why the credential for "bob" is
    // accepted while "dep_other-prod" is a mismatch.
    auto r = take_private_service_auth(c.value, "dep_acme-prod");
    // There are three outcomes to tell apart: an error, a result holding a credential, and a
    // result holding an empty optional.
    std::string got = !r.ok() ? r.error() : (r->has_value() ? "ok" : "");
    EXPECT_EQ(got, c.expected) << c.name;
    // Checked for failing rows as well, so a refused credential cannot stay behind in the reply.
    EXPECT_EQ(c.value, c.after) << c.name;
  }
}

}  // namespace
}  // namespace quor::service_credentials
