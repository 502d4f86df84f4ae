/*
 * Compiles the enterprise catalogue into the program as JSON text and turns it into checked rows.
 * load_enterprise_catalog picks the override or the embedded text, and
 * load_enterprise_catalog_from parses it, lets read_row convert each entry and then applies the
 * rules of each mode and those across rows. One bad row fails the whole load, so callers get a
 * complete catalogue or an error. The legacy lookups at the end go through the same loader. The
 * override is the one piece of mutable shared state and is touched only under its mutex.
 */
#include <mutex>
#include <set>
#include <string>

#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/records_json.hpp"
#include "platform/text/text.hpp"
#include "platform/url/url.hpp"

#ifndef QUOR_LEGACY_SERVICE_ADDRESS
// Has to be a string literal, since it is pasted between the neighbouring literals of
// kEmbeddedCatalog; a build may define it beforehand. The value must also pass
// legacy_address_origin, or the embedded catalogue fails to load as a whole.
#define QUOR_LEGACY_SERVICE_ADDRESS "https://brain.quor.example.com"
#endif

namespace quor::binding {

namespace {

// Code for the failures found in this file itself. Errors from legacy_address_origin and
// validate_deployment_id are passed on with their own code.
constexpr char kInvalid[] = "bundled_enterprise_catalog_invalid";

// One local-jwt profile of the catalogue, written as its rows are: the auth
// and brain origins are "http://" + the row's address.
#define QUOR_CATALOG_PROFILE(ID, SLUG, NAME, ENV, REV, ORIGIN)                 \
  "      \"profile\": {\r\n"                                                   \
  "        \"profile_version\": 1,\r\n"                                        \
  "        \"config_revision\": " REV ",\r\n"                                  \
  "        \"deployment_id\": \"" ID "\",\r\n"                                 \
  "        \"company_slug\": \"" SLUG "\",\r\n"                                \
  "        \"company_name\": \"" NAME "\",\r\n"                                \
  "        \"environment\": \"" ENV "\",\r\n"                                  \
  "        \"auth\": {\r\n"                                                    \
  "          \"mode\": \"local-jwt\",\r\n"                                     \
  "          \"origin\": \"" ORIGIN "\",\r\n"                                  \
  "          \"issuer\": \"" ORIGIN "\",\r\n"                                  \
  "          \"audiences\": [\r\n"                                             \
  "            \"tobrimax\"\r\n"                                               \
  "          ]\r\n"                                                            \
  "        },\r\n"                                                             \
  "        \"brain\": {\r\n"                                                   \
  "          \"origin\": \"" ORIGIN "\",\r\n"                                  \
  "          \"api_contract_version\": 1\r\n"                                  \
  "        },\r\n"                                                             \
  "        \"quillmart\": null,\r\n"                                           \
  "        \"updater\": null,\r\n"                                             \
  "        \"compatibility\": {\r\n"                                           \
  "          \"min_quor_version\": \"0.2.4\",\r\n"                             \
  "          \"max_quor_version\": null\r\n"                                   \
  "        }\r\n"                                                              \
  "      }\r\n"

constexpr char kEmbeddedCatalog[] =
    "{\r\n"
    "  \"schema_version\": 1,\r\n"
    "  \"enterprises\": [\r\n"
    "    {\r\n"
    "      \"address\": \"" QUOR_LEGACY_SERVICE_ADDRESS "\",\r\n"
    "      \"domain\": [\r\n"
    "        \"quor.example.com\",\r\n"
    "        \"example.com\",\r\n"
    "        \"example.net\",\r\n"
    "        \"example.org\",\r\n"
    "        \"mail.example.com\",\r\n"
    "        \"corp.example.net\",\r\n"
    "        \"staff.example.org\",\r\n"
    "        \"legacy.test\",\r\n"
    "        \"quor-legacy.test\",\r\n"
    "        \"single-tenant.test\"\r\n"
    "      ],\r\n"
    "      \"mode\": \"legacy-root\",\r\n"
    "      \"profile\": null\r\n"
    "    },\r\n"
    "    {\r\n"
    "      \"address\": \"203.0.113.10:8787\",\r\n"
    "      \"domain\": [\r\n"
    "        \"northwind.test\",\r\n"
    "        \"northwind-trading.test\",\r\n"
    "        \"nw.example.com\"\r\n"
    "      ],\r\n"
    "      \"mode\": \"local-jwt\",\r\n"
    "      \"package_updater\": true,\r\n"
    QUOR_CATALOG_PROFILE("dep_northwind_prod", "northwind", "Northwind Trading", "production", "2",
                         "http://203.0.113.10:8787")
    "    },\r\n"
    "    {\r\n"
    "      \"address\": \"198.51.100.20:8787\",\r\n"
    "      \"domain\": [\r\n"
    "        \"contoso-demo.test\"\r\n"
    "      ],\r\n"
    "      \"mode\": \"local-jwt\",\r\n"
    QUOR_CATALOG_PROFILE("dep_contoso_demo", "contoso", "Contoso Demo", "demo", "1", "http://198.51.100.20:8787")
    "    },\r\n"
    "    {\r\n"
    "      \"address\": \"192.0.2.30:8787\",\r\n"
    "      \"domain\": [\r\n"
    "        \"fabrikam-demo.test\"\r\n"
    "      ],\r\n"
    "      \"mode\": \"local-jwt\",\r\n"
    QUOR_CATALOG_PROFILE("dep_fabrikam_demo", "fabrikam", "Fabrikam Demo", "demo", "1", "http://192.0.2.30:8787")
    "    },\r\n"
    "    {\r\n"
    "      \"address\": \"quor-demo.test:8787\",\r\n"
    "      \"domain\": [\r\n"
    "        \"litware-demo.test\"\r\n"
    "      ],\r\n"
    "      \"mode\": \"local-jwt\",\r\n"
    QUOR_CATALOG_PROFILE("dep_litware_demo", "litware", "Litware Demo", "demo", "1", "http://quor-demo.test:8787")
    "    },\r\n"
    "    {\r\n"
    "      \"address\": \"127.0.0.1:8787\",\r\n"
    "      \"domain\": [\r\n"
    "        \"glimhaven.test\"\r\n"
    "      ],\r\n"
    "      \"mode\": \"local-jwt\",\r\n"
    QUOR_CATALOG_PROFILE("dep_glimhaven_local", "glimhaven", "Glimhaven Local Development", "demo", "1",
                         "http://127.0.0.1:8787")
    "    }\r\n"
    "  ]\r\n"
    "}\r\n";

#undef QUOR_CATALOG_PROFILE

// Guards g_override; held only while the text is copied or replaced, not while it is parsed.
std::mutex g_override_mutex;
std::optional<std::string> g_override;

Error invalid() { return err(kInvalid); }

// Checks only the shape of a row: known keys and JSON types. Rules on the values, such as which
// mode allows which record, are left to load_enterprise_catalog_from, so a row from here is not
// yet valid by itself.
Result<BundledEnterprise> read_row(const json::Json& j) {
  using namespace detail;
  // Refuses surplus keys but not absent ones; the reads below decide which members may be missing.
  if (!check_object(j, {"address", "domain", "mode", "package_updater", "profile", "packaged_legacy_deployment"},
                    "enterprise")
           .ok())
    return invalid();
  BundledEnterprise row;
  auto address = get_string(j, "address");
  auto mode = get_string(j, "mode");
  if (!address.ok() || !mode.ok()) return invalid();
  row.address = *address;
  row.mode = *mode;
  if (!j.contains("domain") || !j["domain"].is_array()) return invalid();
  for (const auto& d : j["domain"]) {
    if (!d.is_string()) return invalid();
    row.domain.push_back(d.get<std::string>());
  }
  // May be left out, which keeps the default false, but an explicit null is refused, unlike for
  // the two records below.
  if (j.contains("package_updater")) {
    if (!j["package_updater"].is_boolean()) return invalid();
    row.package_updater = j["package_updater"].get<bool>();
  }
  // Null counts as absent here, as in the legacy-root row. The reader's detailed message is
  // replaced by the catalogue's single code.
  if (!absent_or_null(j, "profile")) {
    auto profile = profile_from_json(j["profile"]);
    if (!profile.ok()) return invalid();
    row.profile = std::move(*profile);
  }
  if (!absent_or_null(j, "packaged_legacy_deployment")) {
    auto packaged = packaged_from_json(j["packaged_legacy_deployment"]);
    if (!packaged.ok()) return invalid();
    row.packaged_legacy_deployment = std::move(*packaged);
  }
  return row;
}

}  // namespace

// The -1 leaves out the literal's closing NUL, which would otherwise reach the parser as an extra
// byte after the document. The view points at static storage and stays valid for the whole run.
std::string_view embedded_enterprise_catalog() { return {kEmbeddedCatalog, sizeof(kEmbeddedCatalog) - 1}; }

std::string_view legacy_service_address() { return QUOR_LEGACY_SERVICE_ADDRESS; }

void set_enterprise_catalog_override(std::optional<std::string> document) {
  std::lock_guard lock(g_override_mutex);
  g_override = std::move(document);
}

Result<BundledEnterpriseCatalog> load_enterprise_catalog() {
  // A private copy lets the parse run without the lock, and a concurrent
  // set_enterprise_catalog_override cannot pull the text away from under the view passed on below.
  std::optional<std::string> document;
  {
    std::lock_guard lock(g_override_mutex);
    document = g_override;
  }
  return load_enterprise_catalog_from(document ? std::string_view(*document) : embedded_enterprise_catalog());
}

// Works in two passes: all rows are read first, then the rules are checked over the finished list.
// A shape error in a late row is therefore reported before a rule broken by an early one.
Result<BundledEnterpriseCatalog> load_enterprise_catalog_from(std::string_view document) {
  auto parsed = json::parse(document);
  if (!parsed.ok()) return invalid();
  const json::Json& j = *parsed;
  if (!detail::check_object(j, {"schema_version", "enterprises"}, "catalog").ok()) return invalid();
  BundledEnterpriseCatalog catalog;
  auto version = detail::get_u32(j, "schema_version");
  if (!version.ok() || !j.contains("enterprises") || !j["enterprises"].is_array()) return invalid();
  catalog.schema_version = *version;
  for (const auto& r : j["enterprises"]) {
    auto row = read_row(r);
    if (!row.ok()) return std::move(row).take_error();
    catalog.enterprises.push_back(std::move(*row));
  }
  if (catalog.schema_version != 1 || catalog.enterprises.empty()) return invalid();

  // Both sets live across all rows: a domain may belong to one enterprise only, and a local-jwt
  // deployment id may occur once. A domain repeated within one row fails as well.
  std::set<std::string> seen_domains;
  std::set<std::string> seen_ids;
  for (const auto& row : catalog.enterprises) {
    if (row.package_updater && row.mode != "local-jwt") return invalid();
    if (row.domain.empty()) return invalid();
    for (const auto& d : row.domain) {
      // Domains must already be stored in normal form; nothing is corrected here. "Northwind.test"
      // lowers to "northwind.test", differs from the stored text and is refused, as is a full mail
      // address because of its '@'.
      if (d.empty() || text::ascii_lower(text::trim(d)) != d || d.find('@') != std::string::npos) return invalid();
      if (!seen_domains.insert(d).second) return invalid();
    }
    if (row.mode == "local-jwt") {
      if (!row.profile) return invalid();
      auto origin = enterprise_address_origin(row.address);
      if (!origin.ok()) return std::move(origin).take_error();
      const auto& p = *row.profile;
      if (p.auth.origin != *origin || p.auth.issuer != *origin || p.brain.origin != *origin) return invalid();
      if (!seen_ids.insert(p.deployment_id).second) return invalid();
    } else if (row.mode == "legacy-root") {
      if (row.profile || row.packaged_legacy_deployment) return invalid();
      // Computed only to prove that the address is a valid legacy origin; the value itself is not
      // kept.
      auto origin = legacy_address_origin(row.address);
      if (!origin.ok()) return std::move(origin).take_error();
    } else if (row.mode == "packaged-legacy-deployment") {
      if (row.profile || !row.packaged_legacy_deployment) return invalid();
      auto origin = legacy_address_origin(row.address);
      if (!origin.ok()) return std::move(origin).take_error();
      const auto& p = *row.packaged_legacy_deployment;
      QUOR_TRY_STATUS(validate_deployment_id(p.deployment_id));
      // Accepts one fixed combination of slug, environment and auth mode, so another packaged
      // deployment needs a change here as well as a new row. The company name is free but must not
      // be blank.
      if (p.company_slug != "glimhaven" || text::trim(p.company_name).empty() || p.environment != "staging" ||
          p.auth_mode != "quor-legacy" || p.auth_origin != *origin || p.brain_origin != *origin)
        return invalid();
    } else {
      // An unknown mode fails the load instead of being skipped.
      return invalid();
    }
  }
  return catalog;
}

Result<std::string> enterprise_address_origin(std::string_view address) {
  // An address with its own scheme must be caught before the prefix is added, or it would carry
  // two.
  if (text::trim(address) != address || address.find("://") != std::string_view::npos) return invalid();
  auto u = url::parse("http://" + std::string(address));
  if (!u.ok() || u->opaque || !u->username.empty() || !u->password.empty() || u->query || u->fragment ||
      u->host.empty() || !u->port || (u->path != "/" && !u->path.empty()))
    return invalid();
  return u->origin();
}

// Demands exactly one row of the two legacy modes: none and a second one are both errors, so the
// answer does not depend on row order.
Result<std::string> find_legacy_root_enterprise() {
  auto catalog = load_enterprise_catalog();
  if (!catalog.ok()) return std::move(catalog).take_error();
  // Points into the local catalogue, which stays unchanged until the address is copied out on
  // return.
  const BundledEnterprise* candidate = nullptr;
  for (const auto& row : catalog->enterprises) {
    if (row.mode != "legacy-root" && row.mode != "packaged-legacy-deployment") continue;
    if (candidate) return invalid();
    candidate = &row;
  }
  if (!candidate) return invalid();
  return candidate->address;
}

// Compares with the build-time address or, if that is blank, with the address of the catalogue's
// legacy row.
Status check_legacy_service_address(std::string_view address) {
  std::string expected(text::trim(legacy_service_address()));
  if (expected.empty()) {
    auto found = find_legacy_root_enterprise();
    if (!found.ok()) return std::move(found).take_error();
    expected = *found;
  }
  // Trailing slashes are dropped on both sides, however many there are. The rest must match
  // exactly, including letter case.
  const auto strip = [](std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
  };
  if (strip(expected) != strip(address)) return invalid();
  return ok();
}

}  // namespace quor::binding
