// The built-in enterprise catalogue: its own rows and the validation rules.
#include <gtest/gtest.h>

#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/helpers.hpp"

namespace quor::binding::test {
namespace {

// Pins facts of the embedded catalogue, so a change to its rows has to be matched here. Row order
// counts too, because rows are checked by index.
TEST(EmbeddedCatalog, LoadsWithTheExpectedShape) {
  auto c = load_enterprise_catalog();
  ASSERT_TRUE(c.ok()) << c.error();
  ASSERT_EQ(c->enterprises.size(), 6u);
  EXPECT_EQ(c->enterprises[0].mode, "legacy-root");
  // The first row and the separately supplied service address must agree; the lookup at the end of
  // this test depends on the same match.
  EXPECT_EQ(c->enterprises[0].address, legacy_service_address());
  EXPECT_EQ(c->enterprises[0].domain.size(), 10u);
  EXPECT_TRUE(c->enterprises[1].package_updater);
  EXPECT_EQ(c->enterprises[1].profile->environment, "production");
  EXPECT_EQ(c->enterprises[1].profile->config_revision, 2u);
  EXPECT_EQ(c->enterprises[5].address, "127.0.0.1:8787");
  EXPECT_EQ(c->enterprises[5].profile->company_slug, "glimhaven");
  std::size_t domains = 0;
  for (const auto& row : c->enterprises) {
    domains += row.domain.size();
    // The commit tests rely on this: they expect a packaged selection to be refused until an
    // override supplies such a row.
    EXPECT_NE(row.mode, "packaged-legacy-deployment");
  }
  EXPECT_EQ(domains, 17u);
  const std::string_view text = embedded_enterprise_catalog();
  // The embedded text has CRLF line endings, so the loader has to accept them.
  EXPECT_NE(text.find("\r\n"), std::string_view::npos);
  EXPECT_EQ(*find_legacy_root_enterprise(), legacy_service_address());
}

// A small valid catalogue; cases replace one fragment.
const std::string kDoc = R"({"schema_version": 1, "enterprises": [
 {"address": "https://legacy.example.com", "domain": ["legacy.test"], "mode": "legacy-root"},
 {"address": "192.0.2.1:8787", "domain": ["a.test", "b.test"], "mode": "local-jwt", "package_updater": true,
  "profile": {"profile_version": 1, "config_revision": 1, "deployment_id": "dep_alpha_demo", "company_slug": "a",
   "company_name": "A", "environment": "demo",
   "auth": {"mode": "local-jwt", "origin": "http://192.0.2.1:8787", "issuer": "http://192.0.2.1:8787", "audiences": ["tobrimax"]},
   "brain": {"origin": "http://192.0.2.1:8787", "api_contract_version": 1}, "quillmart": null, "updater": null,
   "compatibility": {"min_quor_version": "0.2.4", "max_quor_version": null}}}
]})";

// Returns an edited copy of kDoc with the first match replaced. The fragment must occur in kDoc,
// since the position found is passed straight to replace.
std::string with(std::string_view from, std::string_view to) {
  std::string doc = kDoc;
  const auto at = doc.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  doc.replace(at, from.size(), to);
  return doc;
}

TEST(CatalogLoader, RulesTable) {
  // Starts with a comma and ends by closing the array and the document, so it can be joined to
  // kDoc once the final "]}" is cut off with substr. Its address repeats the legacy row's, with a
  // slash added, and still loads: domains must be unique across rows, addresses need not be, and
  // the slash does not break the match with the record's origins.
  const std::string packaged_row =
      R"(, {"address": "https://legacy.example.com/", "domain": ["p.test"], "mode": "packaged-legacy-deployment",
        "packaged_legacy_deployment": {"deployment_id": "dep_pack_legacy1", "company_slug": "glimhaven",
        "company_name": "G", "environment": "staging", "auth_mode": "quor-legacy",
        "auth_origin": "https://legacy.example.com", "brain_origin": "https://legacy.example.com"}}]})";
  std::string packaged_bad_id = packaged_row;
  // 16 is the length of "dep_pack_legacy1", and the replacement is just as long. A bad id keeps
  // its own code instead of the general catalogue code.
  packaged_bad_id.replace(packaged_bad_id.find("dep_pack_legacy1"), 16, "dep_PACK_legacy1");
  struct Case {
    const char* name;
    std::string doc;
    const char* expected;  // "ok" or the code
  };
  const Case cases[] = {
      {"valid", kDoc, "ok"},
      {"duplicate domain across rows", with("\"b.test\"", "\"legacy.test\""), "bundled_enterprise_catalog_invalid"},
      {"duplicate domain in a row", with("\"b.test\"", "\"a.test\""), "bundled_enterprise_catalog_invalid"},
      {"upper-case domain", with("\"b.test\"", "\"B.test\""), "bundled_enterprise_catalog_invalid"},
      {"blank around domain", with("\"b.test\"", "\" b.test\""), "bundled_enterprise_catalog_invalid"},
      {"@ in domain", with("\"b.test\"", "\"x@b.test\""), "bundled_enterprise_catalog_invalid"},
      {"no domains", with("[\"a.test\", \"b.test\"]", "[]"), "bundled_enterprise_catalog_invalid"},
      {"address with scheme", with("\"192.0.2.1:8787\"", "\"http://192.0.2.1:8787\""),
       "bundled_enterprise_catalog_invalid"},
      {"address with path", with("\"192.0.2.1:8787\"", "\"192.0.2.1:8787/x\""), "bundled_enterprise_catalog_invalid"},
      {"address without port", with("\"192.0.2.1:8787\"", "\"192.0.2.1\""), "bundled_enterprise_catalog_invalid"},
      {"address with port 80", with("\"192.0.2.1:8787\"", "\"192.0.2.1:80\""), "bundled_enterprise_catalog_invalid"},
      {"address with trailing slash", with("\"192.0.2.1:8787\"", "\"192.0.2.1:8787/\""), "ok"},
      {"profile origin differs from address", with("\"issuer\": \"http://192.0.2.1:8787\"", "\"issuer\": \"http://192.0.2.1:8788\""),
       "bundled_enterprise_catalog_invalid"},
      {"updater on legacy row", with("\"mode\": \"legacy-root\"", "\"mode\": \"legacy-root\", \"package_updater\": true"),
       "bundled_enterprise_catalog_invalid"},
      {"legacy row over http", with("https://legacy.example.com\", \"domain\": [\"legacy",
                                    "http://legacy.example.com\", \"domain\": [\"legacy"),
       "bundled_enterprise_catalog_invalid"},
      {"unknown mode", with("\"mode\": \"legacy-root\"", "\"mode\": \"Legacy-root\""), "bundled_enterprise_catalog_invalid"},
      {"unknown row key", with("\"mode\": \"legacy-root\"", "\"mode\": \"legacy-root\", \"x\": 1"),
       "bundled_enterprise_catalog_invalid"},
      {"schema 2", with("\"schema_version\": 1", "\"schema_version\": 2"), "bundled_enterprise_catalog_invalid"},
      {"no rows", R"({"schema_version": 1, "enterprises": []})", "bundled_enterprise_catalog_invalid"},
      {"packaged row", kDoc.substr(0, kDoc.size() - 2) + packaged_row, "ok"},
      {"packaged row with bad id", kDoc.substr(0, kDoc.size() - 2) + packaged_bad_id, "deployment_profile_id_invalid"},
  };
  for (const auto& c : cases) {
    auto r = load_enterprise_catalog_from(c.doc);
    EXPECT_EQ(r.ok() ? std::string("ok") : r.error(), c.expected) << c.name;
  }
}

TEST(CatalogQueries, LegacyRowLookupAndAddressCheck) {
  // The lookup needs exactly one legacy row. This catalogue has none and the next has two, and
  // both give the same code.
  set_enterprise_catalog_override(R"({"schema_version": 1, "enterprises": [
    {"address": "192.0.2.1:8787", "domain": ["a.test"], "mode": "local-jwt",
     "profile": {"profile_version": 1, "config_revision": 1, "deployment_id": "dep_alpha_demo", "company_slug": "a",
      "company_name": "A", "environment": "demo",
      "auth": {"mode": "local-jwt", "origin": "http://192.0.2.1:8787", "issuer": "http://192.0.2.1:8787", "audiences": ["tobrimax"]},
      "brain": {"origin": "http://192.0.2.1:8787", "api_contract_version": 1}, "quillmart": null, "updater": null,
      "compatibility": {"min_quor_version": "0.2.4"}}}]})");
  EXPECT_EQ(find_legacy_root_enterprise().error(), "bundled_enterprise_catalog_invalid");
  set_enterprise_catalog_override(R"({"schema_version": 1, "enterprises": [
    {"address": "https://a.example.com", "domain": ["a.test"], "mode": "legacy-root"},
    {"address": "https://b.example.com", "domain": ["b.test"], "mode": "legacy-root"}]})");
  EXPECT_EQ(find_legacy_root_enterprise().error(), "bundled_enterprise_catalog_invalid");
  // The override is shared by the whole process, so it is cleared before the checks below and
  // before other tests run.
  set_enterprise_catalog_override(std::nullopt);

  const std::string address(legacy_service_address());
  EXPECT_TRUE(check_legacy_service_address(address).ok());
  // Trailing slashes are ignored, even two of them, but a trailing blank is not.
  EXPECT_TRUE(check_legacy_service_address(address + "//").ok());
  EXPECT_FALSE(check_legacy_service_address(address + " ").ok());
  std::string upper = address;
  upper[8] = static_cast<char>(upper[8] - 32);
  EXPECT_EQ(check_legacy_service_address(upper).error(), "bundled_enterprise_catalog_invalid");
}

TEST(CatalogQueries, AddressOrigins) {
  // The scheme is added, the host is put in lower case and the trailing slash is dropped.
  EXPECT_EQ(*enterprise_address_origin("LOCALHOST:8787/"), "http://localhost:8787");
  EXPECT_FALSE(enterprise_address_origin(" a.test:8787").ok());
  EXPECT_FALSE(enterprise_address_origin("u@a.test:8787").ok());
  // Port 443 is the https default, so it disappears from the origin. Port 8787 above is not the
  // http default and stays.
  EXPECT_EQ(*legacy_address_origin("https://A.example.com:443/"), "https://a.example.com");
  EXPECT_FALSE(legacy_address_origin("https://a.example.com/x").ok());
}

}  // namespace
}  // namespace quor::binding::test
