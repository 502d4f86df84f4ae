// Profile validation order, versions, origins, discovery URLs.
#include <gtest/gtest.h>

#include <functional>

#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/helpers.hpp"

namespace quor::binding::test {
namespace {

constexpr char kOrigin[] = "https://acme.example.com";

// The default origin and version suit acme_profile(), so a failure comes from what the test
// changed.
std::string check(const DeploymentProfile& p, std::string_view origin = kOrigin, std::string_view app = "0.2.45") {
  auto r = validate_deployment_profile(p, origin, app);
  return r.ok() ? "ok" : r.error();
}

// Rows with two faults fix the order of the checks: version, revision, id, company, environment,
// and the origin match before the version range. Swapping two checks changes which error is
// reported for such a profile.
TEST(ValidateProfile, FirstFailingCheckWins) {
  struct Case {
    const char* name;
    std::function<void(DeploymentProfile&)> edit;
    const char* expected;
  };
  const Case cases[] = {
      {"valid", [](DeploymentProfile&) {}, "ok"},
      {"version 2 before revision 0",
       [](DeploymentProfile& p) {
         // Both values are wrong, but the version is reported, so the revision rule applies only
         // to versions that are supported.
         p.profile_version = 2;
         p.config_revision = 0;
       },
       "deployment_profile_version_unsupported"},
      {"revision 0 before bad id",
       [](DeploymentProfile& p) {
         p.config_revision = 0;
         p.deployment_id = "bad";
       },
       "deployment_profile_revision_invalid"},
      {"bad id before blank company",
       [](DeploymentProfile& p) {
         p.deployment_id = "dep_Upper_case";
         p.company_slug = " ";
       },
       "deployment_profile_id_invalid"},
      {"blank slug (spaces, tab, no-break space)",
       [](DeploymentProfile& p) { p.company_slug = " \t\xC2\xA0"; }, "deployment_profile_company_invalid"},
      {"blank name before environment",
       [](DeploymentProfile& p) {
         p.company_name = "";
         p.environment = "x";
       },
       "deployment_profile_company_invalid"},
      {"slug with spaces around a word", [](DeploymentProfile& p) { p.company_slug = "  acme "; }, "ok"},
      {"environment capitalised", [](DeploymentProfile& p) { p.environment = "Production"; },
       "deployment_profile_environment_invalid"},
      {"environment with blank", [](DeploymentProfile& p) { p.environment = "production "; },
       "deployment_profile_environment_invalid"},
      {"auth mode", [](DeploymentProfile& p) { p.auth.mode = "oidc"; }, "deployment_profile_auth_invalid"},
      {"audiences twice", [](DeploymentProfile& p) { p.auth.audiences = {"tobrimax", "tobrimax"}; },
       "deployment_profile_auth_invalid"},
      {"audiences upper", [](DeploymentProfile& p) { p.auth.audiences = {"TOBRIMAX"}; },
       "deployment_profile_auth_invalid"},
      {"audiences empty", [](DeploymentProfile& p) { p.auth.audiences = {}; }, "deployment_profile_auth_invalid"},
      {"brain contract", [](DeploymentProfile& p) { p.brain.api_contract_version = 2; },
       "deployment_profile_brain_contract_unsupported"},
      {"origin spelled differently",
       [](DeploymentProfile& p) { p.auth.origin = "https://ACME.example.com:443/"; }, "ok"},
      {"issuer with path", [](DeploymentProfile& p) { p.auth.issuer = "https://acme.example.com/x"; },
       "deployment_profile_origin_invalid"},
      {"issuer with empty query", [](DeploymentProfile& p) { p.auth.issuer = "https://acme.example.com/?"; },
       "deployment_profile_origin_invalid"},
      {"issuer with empty fragment", [](DeploymentProfile& p) { p.auth.issuer = "https://acme.example.com#"; },
       "deployment_profile_origin_invalid"},
      {"issuer with user", [](DeploymentProfile& p) { p.auth.issuer = "https://u@acme.example.com"; },
       "deployment_profile_origin_invalid"},
      {"auth origin over http", [](DeploymentProfile& p) { p.auth.origin = "http://acme.example.com"; },
       "deployment_profile_origin_invalid"},
      {"brain on another port", [](DeploymentProfile& p) { p.brain.origin = "https://acme.example.com:8443"; },
       "deployment_profile_origin_mismatch"},
      {"origin mismatch before version range",
       [](DeploymentProfile& p) {
         // The brain origin differs and 9.0.0 is above 0.2.45. The mismatch has to be reported,
         // not the version.
         p.brain.origin = "https://other.example.com";
         p.compatibility.min_quor_version = "9.0.0";
       },
       "deployment_profile_origin_mismatch"},
      {"too old", [](DeploymentProfile& p) { p.compatibility.min_quor_version = "0.3.0"; }, "quor_version_too_old"},
  };
  for (const auto& c : cases) {
    // A fresh profile for each row keeps the edits from adding up.
    DeploymentProfile p = acme_profile();
    c.edit(p);
    EXPECT_EQ(check(p), c.expected) << c.name;
  }
  // The profile is valid here, so the error comes from the serving origin, which has to be https
  // as well.
  EXPECT_EQ(check(acme_profile(), "http://acme.example.com"), "deployment_profile_origin_invalid");
}

TEST(ValidateProfile, CatalogueRowsAreExemptFromOriginRules) {
  auto catalog = load_enterprise_catalog();
  ASSERT_TRUE(catalog.ok()) << catalog.error();
  for (const auto& row : catalog->enterprises) {
    // The profile is dereferenced below without a check, so rows of other modes are skipped first.
    if (row.mode != "local-jwt") continue;
    const std::string origin = *enterprise_address_origin(row.address);
    EXPECT_EQ(check(*row.profile, origin), "ok") << row.address;
    DeploymentProfile changed = *row.profile;
    // The exemption covers the catalogue's profile exactly as it stands. Raising the revision by
    // one ends it, and the same origin then falls under the ordinary rules.
    ++changed.config_revision;
    EXPECT_EQ(check(changed, origin), "deployment_profile_origin_invalid") << row.address;
  }
}

TEST(QuorVersion, ParseAndRange) {
  EXPECT_EQ(*parse_quor_version("0.2.45"), (QuorVersion{0, 2, 45}));
  EXPECT_EQ(*parse_quor_version("0.0.0"), (QuorVersion{0, 0, 0}));
  // The first part takes the largest 64-bit value, and one more is refused below instead of
  // wrapping round to 0.
  EXPECT_EQ(*parse_quor_version("18446744073709551615.0.0"), (QuorVersion{18446744073709551615ULL, 0, 0}));
  // Parts compare as numbers, so 9 is below 10. Compared as text, 1.10.0 would come before 1.9.0.
  EXPECT_LT(*parse_quor_version("1.9.0"), *parse_quor_version("1.10.0"));
  // Exactly three parts are needed, without leading zeros, signs, suffixes or blanks. The last
  // entry ends in U+0663, a digit three outside ASCII, which doesn't count as a digit here.
  for (const char* bad : {"01.2.3", "1.2", "1.2.3.4", "1.2.3-beta", "1..3", "", " 1.2.3", "1.2.3 ", "+1.2.3",
                          "18446744073709551616.0.0", "1.2.\xD9\xA3"}) {
    auto r = parse_quor_version(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "deployment_profile_version_invalid");
  }
  struct Case {
    const char* min;
    std::optional<std::string> max;
    const char* app;
    const char* expected;
  };
  // The rows fix the order of the checks. With minimum 1.0.0 and maximum "bad", app 0.9.0 is too
  // old, because the maximum isn't looked at until the minimum is met; with app 1.0.0 the bad
  // maximum is reported. A maximum below the minimum is an invalid range, not an app that is too
  // new. Both limits are inclusive: 0.2.45 passes a maximum of 0.2.45 and fails one of 0.2.44.
  const Case cases[] = {
      {"0.2.4", std::nullopt, "0.2.45", "ok"},
      {"1.0.0", "0.9.0", "1.0.0", "deployment_profile_version_range_invalid"},
      {"1.0.0", "bad", "0.9.0", "quor_version_too_old"},
      {"1.0.0", "bad", "1.0.0", "deployment_profile_version_invalid"},
      {"0.1.0", "0.2.45", "0.2.45", "ok"},
      {"0.1.0", "0.2.44", "0.2.45", "quor_version_too_new"},
      {"x", std::nullopt, "0.2.45", "deployment_profile_version_invalid"},
      {"0.1.0", std::nullopt, "v0.2.45", "deployment_profile_version_invalid"},
  };
  for (const auto& c : cases) {
    auto r = check_quor_version_range(CompatibilityProfile{c.min, c.max}, c.app);
    EXPECT_EQ(r.ok() ? std::string("ok") : r.error(), c.expected) << c.min << " " << c.app;
  }
}

TEST(DiscoveryUrl, BuildAcceptsTheThreeFormsOnly) {
  const DiscoveryUrl expected{"https://acme.example.com:8443", "https://acme.example.com:8443/.well-known/tobrimax-deployment"};
  // The bare origin, the origin with a slash and the full discovery address give the same result.
  // The host is put in lower case and outer blanks are dropped, including U+3000, the wide space
  // at the end of the third form.
  for (const char* ok : {"https://acme.example.com:8443", "https://ACME.example.com:8443/",
                         " \n https://acme.example.com:8443/.well-known/tobrimax-deployment\t\xE3\x80\x80"}) {
    auto r = build_discovery_url(ok);
    ASSERT_TRUE(r.ok()) << ok;
    EXPECT_EQ(*r, expected);
  }
  // The default port disappears, so an address with :443 and one without it give the same URL.
  EXPECT_EQ(build_discovery_url("https://acme.example.com:443")->url,
            "https://acme.example.com/.well-known/tobrimax-deployment");
  // An empty query or fragment is enough for a refusal, and so is a slash after the full discovery
  // path.
  for (const char* bad : {"https://acme.example.com/other", "https://acme.example.com/?", "https://acme.example.com/#",
                          "https://u@acme.example.com/", "http://acme.example.com/", "acme.example.com",
                          "https://acme.example.com/.well-known/tobrimax-deployment/"}) {
    auto r = build_discovery_url(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "deployment_discovery_url_invalid");
  }
}

TEST(DiscoveryUrl, NormalizeMatchesCatalogueRowsExactly) {
  const std::string row = "http://127.0.0.1:8787/.well-known/tobrimax-deployment";
  // Plain http is refused when a URL is built, but this address equals a catalogue row once the
  // outer blanks are gone, so it is taken as it stands.
  auto r = normalize_discovery_url("  " + row + "\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->url, row);
  EXPECT_EQ(r->origin, "http://127.0.0.1:8787");
  // One extra slash ends the exact match, and the address is then refused like any other.
  EXPECT_EQ(normalize_discovery_url(row + "/").error(), "deployment_discovery_url_invalid");
  // An address that isn't in the catalogue gives the same URL as build_discovery_url.
  EXPECT_EQ(normalize_discovery_url("https://acme.example.com")->url, build_discovery_url("https://acme.example.com")->url);
}

TEST(GatewayProfileId, ExactMatch) {
  // A gateway that names no id passes. Once an id is given, it is compared with letter case, as
  // the last case shows.
  EXPECT_TRUE(check_gateway_profile_id(acme_profile(), std::nullopt).ok());
  EXPECT_TRUE(check_gateway_profile_id(acme_profile(), std::string("dep_acme_prod01")).ok());
  EXPECT_EQ(check_gateway_profile_id(acme_profile(), std::string("dep_ACME_prod01")).error(),
            "deployment_gateway_profile_id_mismatch");
}

}  // namespace
}  // namespace quor::binding::test
