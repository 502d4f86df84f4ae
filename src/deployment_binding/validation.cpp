/*
 * Decides whether a deployment profile may be used and brings the addresses and versions it
 * depends on into one comparable form. validate_deployment_profile runs the fixed field checks,
 * then the origin checks, then the version range. Profiles that match a catalogue row skip the
 * origin comparison, so the bundled catalogue has to load even for other profiles. The URL helpers
 * turn typed or catalogue addresses into an origin and a discovery URL, and the hash gives a
 * profile a fixed fingerprint for comparing revisions.
 */
#include <openssl/evp.h>

#include <charconv>
#include <string>

#include "deployment_binding/deployment_binding.hpp"
#include "platform/text/text.hpp"
#include "platform/url/url.hpp"

namespace quor::binding {

namespace {

bool blank(std::string_view s) { return text::trim(s).empty(); }

}  // namespace

Status validate_deployment_profile(const DeploymentProfile& profile, std::string_view discovery_origin,
                                   std::string_view app_version) {
  if (profile.profile_version != 1) return err("deployment_profile_version_unsupported");
  if (profile.config_revision == 0) return err("deployment_profile_revision_invalid");
  QUOR_TRY_STATUS(validate_deployment_id(profile.deployment_id));
  if (blank(profile.company_slug) || blank(profile.company_name)) return err("deployment_profile_company_invalid");
  if (profile.environment != "demo" && profile.environment != "staging" && profile.environment != "production")
    return err("deployment_profile_environment_invalid");
  if (profile.auth.mode != "local-jwt" || profile.auth.audiences.size() != 1 ||
      profile.auth.audiences[0] != "tobrimax")
    return err("deployment_profile_auth_invalid");
  if (profile.brain.api_contract_version != 1) return err("deployment_profile_brain_contract_unsupported");

  auto catalog = is_catalog_profile(discovery_origin, profile);
  if (!catalog.ok()) return std::move(catalog).take_error();
  if (!*catalog) {
    auto origin = normalize_profile_origin(discovery_origin);
    if (!origin.ok()) return std::move(origin).take_error();
    for (const std::string* member : {&profile.auth.origin, &profile.auth.issuer, &profile.brain.origin}) {
      auto normalised = normalize_profile_origin(*member);
      if (!normalised.ok()) return std::move(normalised).take_error();
      if (*normalised != *origin) return err("deployment_profile_origin_mismatch");
    }
  }
  return check_quor_version_range(profile.compatibility, app_version);
}

Result<QuorVersion> parse_quor_version(std::string_view text) {
  const auto invalid = [] { return err("deployment_profile_version_invalid"); };
  std::uint64_t parts[3] = {0, 0, 0};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t end = text.find('.', start);
    if (i == 2) {
      // The last part must run to the end of the text, so a further dot means there are too many
      // parts.
      if (end != std::string_view::npos) return invalid();
      end = text.size();
    } else if (end == std::string_view::npos) {
      return invalid();
    }
    const std::string_view part = text.substr(start, end - start);
    if (part.empty() || (part.size() > 1 && part[0] == '0')) return invalid();
    for (char c : part) {
      if (c < '0' || c > '9') return invalid();
    }
    // The characters are known to be digits here, so this mainly catches numbers too large for 64
    // bits.
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
    if (ec != std::errc() || p != part.data() + part.size()) return invalid();
    start = end + 1;
  }
  return QuorVersion{parts[0], parts[1], parts[2]};
}

Status check_quor_version_range(const CompatibilityProfile& compatibility, std::string_view app_version) {
  auto app = parse_quor_version(app_version);
  if (!app.ok()) return std::move(app).take_error();
  auto min = parse_quor_version(compatibility.min_quor_version);
  if (!min.ok()) return std::move(min).take_error();
  if (*app < *min) return err("quor_version_too_old");
  if (!compatibility.max_quor_version) return ok();
  auto max = parse_quor_version(*compatibility.max_quor_version);
  if (!max.ok()) return std::move(max).take_error();
  if (*max < *min) return err("deployment_profile_version_range_invalid");
  if (*app > *max) return err("quor_version_too_new");
  return ok();
}

// Needs the row's origin and its entire profile to match, so a profile that differs in one
// compared field is treated as not from the catalogue. Rows whose address yields no origin are
// skipped, but a catalogue that cannot be loaded is an error, not false.
Result<bool> is_catalog_profile(std::string_view discovery_origin, const DeploymentProfile& profile) {
  auto catalog = load_enterprise_catalog();
  if (!catalog.ok()) return std::move(catalog).take_error();
  for (const auto& row : catalog->enterprises) {
    if (row.mode != "local-jwt") continue;
    auto origin = enterprise_address_origin(row.address);
    if (!origin.ok()) continue;
    if (*origin == discovery_origin && row.profile && *row.profile == profile) return true;
  }
  return false;
}

namespace {

// The six origin rules shared with the catalogue's https address form.
Result<std::string> https_origin(std::string_view text, std::string_view code) {
  // The caller supplies the error code, so the same rules can report either a bad profile or a bad
  // catalogue. An empty path and "/" both pass; any longer path is refused because an origin has
  // none.
  auto u = url::parse(text);
  if (!u.ok() || u->opaque || u->scheme != "https" || !u->username.empty() || !u->password.empty() || u->query ||
      u->fragment || (u->path != "/" && !u->path.empty()))
    return err(std::string(code));
  return u->origin();
}

}  // namespace

Result<std::string> normalize_profile_origin(std::string_view text) {
  return https_origin(text, "deployment_profile_origin_invalid");
}

Result<std::string> legacy_address_origin(std::string_view address) {
  return https_origin(address, "bundled_enterprise_catalog_invalid");
}

Result<DiscoveryUrl> build_discovery_url(std::string_view input) {
  const auto invalid = [] { return err("deployment_discovery_url_invalid"); };
  auto u = url::parse(text::trim(input));
  if (!u.ok() || u->opaque || u->scheme != "https" || !u->username.empty() || !u->password.empty() || u->query ||
      u->fragment)
    return invalid();
  // The user may give just the site or the full discovery address; both end up as the same URL,
  // which lets stored URLs be compared as text.
  if (u->path != "/" && u->path != kDiscoveryPath) return invalid();
  return DiscoveryUrl{u->origin(), u->with_path(std::string(kDiscoveryPath)).href()};
}

Result<DiscoveryUrl> normalize_discovery_url(std::string_view input) {
  const std::string_view trimmed = text::trim(input);
  auto catalog = load_enterprise_catalog();
  if (!catalog.ok()) return std::move(catalog).take_error();
  for (const auto& row : catalog->enterprises) {
    if (row.mode != "local-jwt") continue;
    auto origin = enterprise_address_origin(row.address);
    if (!origin.ok()) continue;
    // The match is on the exact trimmed text, so a bare origin falls through to
    // build_discovery_url even when a catalogue row has that origin.
    if (trimmed == *origin + std::string(kDiscoveryPath)) {
      auto u = url::parse(trimmed);
      if (!u.ok() || u->opaque) return err("deployment_discovery_url_invalid");
      return DiscoveryUrl{u->origin(), u->href()};
    }
  }
  return build_discovery_url(input);
}

// Without an expected id there is nothing to compare, and the profile passes.
Status check_gateway_profile_id(const DeploymentProfile& profile, const std::optional<std::string>& expected_id) {
  if (expected_id && *expected_id != profile.deployment_id) return err("deployment_gateway_profile_id_mismatch");
  return ok();
}

// Hashes the compact JSON text, so the key order and format of deployment_profile_compact are part
// of the result. Changing them would make stored hashes differ and an unchanged profile at the
// same revision be refused as a conflict.
Result<std::string> deployment_profile_sha256(const DeploymentProfile& profile) {
  const std::string compact = deployment_profile_compact(profile);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(compact.data(), compact.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
    return err("deployment_profile_invalid");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned i = 0; i < length; ++i) {
    // Each byte becomes two lowercase digits, high half first: 0xa7 gives 10 and 7, written "a7",
    // so 32 bytes make 64 characters.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace quor::binding
