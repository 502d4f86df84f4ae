// Profile records: strict reading, the two writers, digest and the id rule.
#include <gtest/gtest.h>

#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/helpers.hpp"

namespace quor::binding::test {
namespace {

// A valid document; tests replace one fragment of it.
const std::string kProfileDoc = R"({
  "profile_version": 1,
  "config_revision": 3,
  "deployment_id": "dep_acme_prod01",
  "company_slug": "acme",
  "company_name": "Acme",
  "environment": "production",
  "auth": {"mode": "local-jwt", "origin": "https://acme.example.com", "issuer": "https://acme.example.com", "audiences": ["tobrimax"]},
  "brain": {"origin": "https://acme.example.com", "api_contract_version": 1},
  "quillmart": null,
  "updater": null,
  "compatibility": {"min_quor_version": "0.2.4", "max_quor_version": null}
})";

// Swaps the first occurrence of the fragment. If the fragment isn't in the document, the
// expectation fails and doc.replace then throws std::out_of_range for npos, so a stale fragment
// can't quietly test the unchanged document.
std::string replaced(std::string_view from, std::string_view to) {
  std::string doc = kProfileDoc;
  const auto at = doc.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  doc.replace(at, from.size(), to);
  return doc;
}

TEST(ProfileRead, ValidDocumentReads) {
  auto p = read_deployment_profile(kProfileDoc);
  ASSERT_TRUE(p.ok()) << p.error();
  // The whole record is compared, so the document text and acme_profile() have to change together.
  EXPECT_EQ(*p, acme_profile());
  EXPECT_FALSE(p->compatibility.max_quor_version.has_value());
}

// Checks whether a document reads, not which error it gives. Integer fields take plain digits:
// 1.0, 1e0 and -0 are refused although their values are whole. The limit rows pin the widths:
// profile_version takes 4294967295 but not 4294967296, and config_revision takes
// 18446744073709551615 but not one more. A missing key is an error except for max_quor_version,
// while updater has to be there even though it is null.
TEST(ProfileRead, StrictnessTable) {
  struct Case {
    const char* name;
    std::string doc;
    bool reads;
  };
  const Case cases[] = {
      {"updater missing", replaced("\"updater\": null,", ""), false},
      {"updater object", replaced("\"updater\": null", "\"updater\": {}"), false},
      {"quillmart false", replaced("\"quillmart\": null", "\"quillmart\": false"), false},
      {"twelfth key", replaced("\"updater\": null,", "\"updater\": null, \"extra\": 1,"), false},
      {"case variant key", replaced("\"environment\"", "\"Environment\""), false},
      {"duplicate key with equal value",
       replaced("\"environment\": \"production\",", "\"environment\": \"production\", \"environment\": \"production\","),
       false},
      {"nested unknown key", replaced("\"api_contract_version\": 1", "\"api_contract_version\": 1, \"x\": 2"), false},
      {"nested duplicate key", replaced("\"mode\": \"local-jwt\",", "\"mode\": \"local-jwt\", \"mode\": \"local-jwt\","),
       false},
      {"missing nested key", replaced("\"issuer\": \"https://acme.example.com\", ", ""), false},
      {"version 1.0", replaced("\"profile_version\": 1,", "\"profile_version\": 1.0,"), false},
      {"version 1e0", replaced("\"profile_version\": 1,", "\"profile_version\": 1e0,"), false},
      {"version -1", replaced("\"profile_version\": 1,", "\"profile_version\": -1,"), false},
      {"version -0", replaced("\"profile_version\": 1,", "\"profile_version\": -0,"), false},
      {"version 2^32", replaced("\"profile_version\": 1,", "\"profile_version\": 4294967296,"), false},
      {"version 2^32-1", replaced("\"profile_version\": 1,", "\"profile_version\": 4294967295,"), true},
      {"revision 2^64-1", replaced("\"config_revision\": 3,", "\"config_revision\": 18446744073709551615,"), true},
      {"revision 2^64", replaced("\"config_revision\": 3,", "\"config_revision\": 18446744073709551616,"), false},
      {"contract as string", replaced("\"api_contract_version\": 1", "\"api_contract_version\": \"1\""), false},
      {"text null", replaced("\"company_name\": \"Acme\"", "\"company_name\": null"), false},
      {"audiences null", replaced("[\"tobrimax\"]", "null"), false},
      {"audiences with number", replaced("[\"tobrimax\"]", "[\"tobrimax\", 1]"), false},
      {"audiences empty", replaced("[\"tobrimax\"]", "[]"), true},
      {"max version absent", replaced(", \"max_quor_version\": null", ""), true},
      {"max version number", replaced("\"max_quor_version\": null", "\"max_quor_version\": 1"), false},
      {"trailing line ends", kProfileDoc + "\r\n\n", true},
      {"trailing second value", kProfileDoc + "\n{}", false},
      {"byte-order mark", "\xEF\xBB\xBF" + kProfileDoc, false},
      {"array instead of object", "[]", false},
  };
  // Reading is looser than validating. An empty audience list and version 4294967295 read here,
  // but validation refuses an empty list and already refuses version 2.
  for (const auto& c : cases) {
    EXPECT_EQ(read_deployment_profile(c.doc).ok(), c.reads) << c.name;
  }
}

// Pins the exact bytes the digest is taken over: fixed key order, no blanks between tokens, and
// null members written out instead of left out. A change to any of these changes the digest of an
// unchanged profile, and accepted deployments store that digest.
TEST(ProfileWrite, CompactGoldenAndDigest) {
  DeploymentProfile p = acme_profile();
  p.company_name = "Acme \"Q\" \\ \t\x01/\xC3\xA9\xE4\xBE\x8B";
  // The UTF-8 bytes sit in an ordinary literal between the raw ones, because a raw string would
  // keep \xC3 as four characters.
  const std::string golden =
      R"({"profile_version":1,"config_revision":3,"deployment_id":"dep_acme_prod01","company_slug":"acme",)"
      R"("company_name":"Acme \"Q\" \\ \t\u0001/)"
      "\xC3\xA9\xE4\xBE\x8B"
      R"(","environment":"production","auth":{"mode":"local-jwt","origin":"https://acme.example.com",)"
      R"("issuer":"https://acme.example.com","audiences":["tobrimax"]},"brain":{"origin":"https://acme.example.com",)"
      R"("api_contract_version":1},"quillmart":null,"updater":null,"compatibility":{"min_quor_version":"0.2.4",)"
      R"("max_quor_version":null}})";
  EXPECT_EQ(deployment_profile_compact(p), golden);
  // Computed independently over the golden bytes.
  EXPECT_EQ(*deployment_profile_sha256(p), "a96d71bf3b340507fdd1a729539c41bf89777cecad0227f699f1ce011e177c8f");

  // Reading the compact text and writing it again gives the same bytes.
  auto back = read_deployment_profile(golden);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(deployment_profile_compact(*back), golden);
}

// The digest is computed from the parsed record, so source text that differs only in escapes, key
// order or blanks gives the same value.
TEST(ProfileWrite, DigestFollowsValuesNotSpelling) {
  const std::string escaped = replaced("\"company_name\": \"Acme\"", "\"company_name\": \"\\u0041cme\"");
  const std::string reordered = replaced("\"company_slug\": \"acme\",\n  \"company_name\": \"Acme\",",
                                         "\"company_name\": \"Acme\",    \"company_slug\": \"acme\",");
  const auto base = *deployment_profile_sha256(*read_deployment_profile(kProfileDoc));
  EXPECT_EQ(*deployment_profile_sha256(*read_deployment_profile(escaped)), base);
  EXPECT_EQ(*deployment_profile_sha256(*read_deployment_profile(reordered)), base);

  DeploymentProfile two = acme_profile();
  // Audience order is part of the value: a,b and b,a differ both in digest and in equality.
  two.auth.audiences = {"a", "b"};
  DeploymentProfile swapped = two;
  swapped.auth.audiences = {"b", "a"};
  EXPECT_NE(*deployment_profile_sha256(two), *deployment_profile_sha256(swapped));
  EXPECT_FALSE(two == swapped);
}

TEST(ProfileEquality, ExactComparisons) {
  // A limit that was never set has to equal one read from an explicit null.
  CompatibilityProfile absent{"0.2.4", std::nullopt};
  auto read_null = read_deployment_profile(kProfileDoc);
  EXPECT_TRUE(compatibility_profile_eq(read_null->compatibility, absent));
  DeploymentProfile slash = acme_profile();
  slash.auth.origin += "/";
  EXPECT_FALSE(auth_profile_eq(slash.auth, acme_profile().auth));
}

// The record has seven keys. Dropping one or adding an eighth makes the read fail.
TEST(PackagedRecord, StrictRead) {
  const std::string doc =
      R"({"deployment_id":"dep_pack_legacy1","company_slug":"glimhaven","company_name":"G","environment":"staging",)"
      R"("auth_mode":"quor-legacy","auth_origin":"https://a.example","brain_origin":"https://a.example"})";
  EXPECT_TRUE(read_packaged_legacy_deployment(doc).ok());
  std::string lacking = doc;
  // The erased piece includes its leading comma, so the rest is still well-formed JSON and the
  // failure comes from the missing key, not from the syntax.
  lacking.erase(lacking.find(R"(,"brain_origin")"), std::string(R"(,"brain_origin":"https://a.example")").size());
  EXPECT_FALSE(read_packaged_legacy_deployment(lacking).ok());
  std::string eighth = doc;
  // Inserting before the last character puts the new key inside the closing brace, again leaving
  // valid JSON.
  eighth.insert(eighth.size() - 1, R"(,"x":"y")");
  EXPECT_FALSE(read_packaged_legacy_deployment(eighth).ok());
}

TEST(DeploymentId, Rule) {
  struct Case {
    std::string id;
    bool valid;
  };
  // After dep_ come 8 to 125 characters, so 12 to 129 in total. The first of them is a lower-case
  // letter or digit, and later ones may also be - or _, as in dep_1-_-_-_- with exactly 8. Upper
  // case, dots, non-ASCII letters and a leading blank are refused. The literal with \xA9 is split
  // because the f after it would otherwise be read as a further hex digit.
  const Case cases[] = {
      {"dep_abcdefgh", true},
      {"dep_abcdefg", false},
      {"dep_" + std::string(125, 'a'), true},
      {"dep_" + std::string(126, 'a'), false},
      {"dep_-abcdefgh", false},
      {"dep__abcdefgh", false},
      {"dep_1-_-_-_-", true},
      {"dep_abcdEfgh", false},
      {"DEP_abcdefgh", false},
      {"dep_abcd.efgh", false},
      {"dep_abcd\xC3\xA9""fgh", false},
      {" dep_abcdefgh", false},
  };
  for (const auto& c : cases) {
    const auto r = validate_deployment_id(c.id);
    EXPECT_EQ(r.ok(), c.valid) << c.id;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "deployment_profile_id_invalid");
    }
  }
}

}  // namespace
}  // namespace quor::binding::test
