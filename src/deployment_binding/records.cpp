/*
 * Converts deployment records between JSON and structs. On reading, check_object refuses surplus
 * keys and the typed getters refuse missing or mistyped ones, so together they hold a document to
 * a fixed set of members. On writing, members are added to an OrderedJson in declared order, and
 * the compact and indented texts both come from that one object. The readers check shape only; the
 * form of an id is tested separately by validate_deployment_id.
 */
#include <string>

#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/records_json.hpp"

namespace quor::binding {

namespace detail {

// Finds surplus keys only. A missing key passes here and is reported by the getter that asks for
// it, so every required member needs its own read after this call.
Status check_object(const Json& obj, std::initializer_list<std::string_view> keys, std::string_view what) {
  if (!obj.is_object()) return err(std::string(what) + ": expected an object");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (auto k : keys) known = known || it.key() == k;
    if (!known) return err(std::string(what) + ": unknown key \"" + it.key() + "\"");
  }
  return ok();
}

namespace {
Error missing(std::string_view key) { return err("missing key \"" + std::string(key) + "\""); }
Error mistyped(std::string_view key) { return err("wrong type for \"" + std::string(key) + "\""); }
}  // namespace

Result<std::string> get_string(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end()) return missing(key);
  if (!it->is_string()) return mistyped(key);
  return it->get<std::string>();
}

Result<std::uint64_t> get_u64(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end()) return missing(key);
  // Only a plain non-negative integer literal reads as unsigned.
  if (!it->is_number_unsigned()) return mistyped(key);
  return it->get<std::uint64_t>();
}

// The range is tested before the cast, which would otherwise wrap silently: 4294967295 passes,
// while 4294967296 would turn into 0.
Result<std::uint32_t> get_u32(const Json& obj, std::string_view key) {
  auto v = get_u64(obj, key);
  if (!v.ok()) return std::move(v).take_error();
  if (*v > 0xFFFFFFFFULL) return err("number out of range for \"" + std::string(key) + "\"");
  return static_cast<std::uint32_t>(*v);
}

Result<bool> get_bool(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end()) return missing(key);
  if (!it->is_boolean()) return mistyped(key);
  return it->get<bool>();
}

// Absent and null both succeed with an empty optional, so a caller cannot tell them apart; only a
// value of another type is an error.
Result<std::optional<std::string>> get_optional_string(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return mistyped(key);
  return std::optional<std::string>(it->get<std::string>());
}

// The key must be present and null. As the struct has no field for such a member, accepting a
// value would lose it without notice.
Status require_null(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end()) return missing(key);
  if (!it->is_null()) return mistyped(key);
  return ok();
}

bool absent_or_null(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null();
}

// Evaluates expr once and, on failure, returns its error from the enclosing function; otherwise
// the value is moved into target. The do/while makes it behave as one statement.
#define QUOR_READ(target, expr)                          \
  do {                                                   \
    auto quor_read_r_ = (expr);                          \
    if (!quor_read_r_.ok()) return std::move(quor_read_r_).take_error(); \
    target = std::move(*quor_read_r_);                   \
  } while (0)

// Stops at the first failure, so the order of the reads decides which error a document with
// several faults reports. Values such as the id, origins and versions are taken over as they
// stand.
Result<DeploymentProfile> profile_from_json(const Json& j) {
  QUOR_TRY_STATUS(check_object(j,
                               {"profile_version", "config_revision", "deployment_id", "company_slug", "company_name",
                                "environment", "auth", "brain", "quillmart", "updater", "compatibility"},
                               "profile"));
  DeploymentProfile p;
  QUOR_READ(p.profile_version, get_u32(j, "profile_version"));
  QUOR_READ(p.config_revision, get_u64(j, "config_revision"));
  QUOR_READ(p.deployment_id, get_string(j, "deployment_id"));
  QUOR_READ(p.company_slug, get_string(j, "company_slug"));
  QUOR_READ(p.company_name, get_string(j, "company_name"));
  QUOR_READ(p.environment, get_string(j, "environment"));
  QUOR_TRY_STATUS(require_null(j, "quillmart"));
  QUOR_TRY_STATUS(require_null(j, "updater"));

  // Must come before the indexing: j is const, and operator[] on a const object requires the key
  // to exist.
  if (!j.contains("auth")) return missing("auth");
  const Json& auth = j["auth"];
  QUOR_TRY_STATUS(check_object(auth, {"mode", "origin", "issuer", "audiences"}, "auth"));
  QUOR_READ(p.auth.mode, get_string(auth, "mode"));
  QUOR_READ(p.auth.origin, get_string(auth, "origin"));
  QUOR_READ(p.auth.issuer, get_string(auth, "issuer"));
  if (!auth.contains("audiences")) return missing("audiences");
  const Json& audiences = auth["audiences"];
  if (!audiences.is_array()) return mistyped("audiences");
  // An empty list passes here; only elements that are not strings are refused.
  for (const auto& a : audiences) {
    if (!a.is_string()) return mistyped("audiences");
    p.auth.audiences.push_back(a.get<std::string>());
  }

  if (!j.contains("brain")) return missing("brain");
  const Json& brain = j["brain"];
  QUOR_TRY_STATUS(check_object(brain, {"origin", "api_contract_version"}, "brain"));
  QUOR_READ(p.brain.origin, get_string(brain, "origin"));
  QUOR_READ(p.brain.api_contract_version, get_u32(brain, "api_contract_version"));

  if (!j.contains("compatibility")) return missing("compatibility");
  const Json& compat = j["compatibility"];
  QUOR_TRY_STATUS(check_object(compat, {"min_quor_version", "max_quor_version"}, "compatibility"));
  QUOR_READ(p.compatibility.min_quor_version, get_string(compat, "min_quor_version"));
  // The one member of a profile that may be left out; absent or null means no upper bound.
  QUOR_READ(p.compatibility.max_quor_version, get_optional_string(compat, "max_quor_version"));
  return p;
}

// A flat record of seven required strings. The id's form is not checked here; the catalogue loader
// calls validate_deployment_id for it.
Result<PackagedLegacyDeployment> packaged_from_json(const Json& j) {
  QUOR_TRY_STATUS(check_object(j,
                               {"deployment_id", "company_slug", "company_name", "environment", "auth_mode",
                                "auth_origin", "brain_origin"},
                               "packaged_legacy_deployment"));
  PackagedLegacyDeployment p;
  QUOR_READ(p.deployment_id, get_string(j, "deployment_id"));
  QUOR_READ(p.company_slug, get_string(j, "company_slug"));
  QUOR_READ(p.company_name, get_string(j, "company_name"));
  QUOR_READ(p.environment, get_string(j, "environment"));
  QUOR_READ(p.auth_mode, get_string(j, "auth_mode"));
  QUOR_READ(p.auth_origin, get_string(j, "auth_origin"));
  QUOR_READ(p.brain_origin, get_string(j, "brain_origin"));
  return p;
}

#undef QUOR_READ

// The order of the assignments is the order of the output. Moving, adding or renaming a member
// changes the compact bytes and with them the profile's digest.
OrderedJson profile_to_json(const DeploymentProfile& p) {
  OrderedJson j = OrderedJson::object();
  j["profile_version"] = p.profile_version;
  j["config_revision"] = p.config_revision;
  j["deployment_id"] = p.deployment_id;
  j["company_slug"] = p.company_slug;
  j["company_name"] = p.company_name;
  j["environment"] = p.environment;
  OrderedJson auth = OrderedJson::object();
  auth["mode"] = p.auth.mode;
  auth["origin"] = p.auth.origin;
  auth["issuer"] = p.auth.issuer;
  // Set up as an array first, so that an empty list is written as [] and not as null, which
  // profile_from_json would refuse.
  auth["audiences"] = OrderedJson::array();
  for (const auto& a : p.auth.audiences) auth["audiences"].push_back(a);
  j["auth"] = std::move(auth);
  OrderedJson brain = OrderedJson::object();
  brain["origin"] = p.brain.origin;
  brain["api_contract_version"] = p.brain.api_contract_version;
  j["brain"] = std::move(brain);
  // Written although the struct has no such fields, because profile_from_json requires both keys
  // to be there.
  j["quillmart"] = nullptr;
  j["updater"] = nullptr;
  OrderedJson compat = OrderedJson::object();
  compat["min_quor_version"] = p.compatibility.min_quor_version;
  // A missing bound is written as null, not left out, so a document that omits the key and one
  // that says null lead to the same compact text.
  compat["max_quor_version"] =
      p.compatibility.max_quor_version ? OrderedJson(*p.compatibility.max_quor_version) : OrderedJson(nullptr);
  j["compatibility"] = std::move(compat);
  return j;
}

OrderedJson packaged_to_json(const PackagedLegacyDeployment& p) {
  OrderedJson j = OrderedJson::object();
  j["deployment_id"] = p.deployment_id;
  j["company_slug"] = p.company_slug;
  j["company_name"] = p.company_name;
  j["environment"] = p.environment;
  j["auth_mode"] = p.auth_mode;
  j["auth_origin"] = p.auth_origin;
  j["brain_origin"] = p.brain_origin;
  return j;
}

}  // namespace detail

bool auth_profile_eq(const AuthProfile& a, const AuthProfile& b) { return a == b; }
bool compatibility_profile_eq(const CompatibilityProfile& a, const CompatibilityProfile& b) { return a == b; }

// Eight characters after the prefix are the least: "dep_a-b_c-d1" has 12 bytes and passes.
// "dep_-abcdefg" is as long but fails at index 4, where only a letter or digit may stand.
Status validate_deployment_id(std::string_view id) {
  const auto invalid = [] { return err("deployment_profile_id_invalid"); };
  // The length test comes first, so the prefix and index 4 are known to exist afterwards.
  if (id.size() < 12 || id.size() > 129 || id.substr(0, 4) != "dep_") return invalid();
  for (std::size_t i = 4; i < id.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (i == 4 ? !alnum : !(alnum || c == '_' || c == '-')) return invalid();
  }
  return ok();
}

Result<DeploymentProfile> read_deployment_profile(std::string_view document) {
  auto j = json::parse(document);
  if (!j.ok()) return std::move(j).take_error();
  return detail::profile_from_json(*j);
}

Result<PackagedLegacyDeployment> read_packaged_legacy_deployment(std::string_view document) {
  auto j = json::parse(document);
  if (!j.ok()) return std::move(j).take_error();
  return detail::packaged_from_json(*j);
}

std::string deployment_profile_compact(const DeploymentProfile& profile) {
  return json::dump(detail::profile_to_json(profile));
}

// Indents for level 0 and then adds the padding after each line feed; level 2 puts four more
// spaces before every line but the first. Line feeds inside strings are escaped in JSON, so only
// those of the layout are matched and no value changes.
std::string deployment_profile_indented(const DeploymentProfile& profile, int level) {
  const std::string text = json::dump_pretty(detail::profile_to_json(profile), 2);
  if (level <= 0) return text;
  const std::string pad(static_cast<std::size_t>(level) * 2, ' ');
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

}  // namespace quor::binding
