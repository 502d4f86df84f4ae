/*
 * Loads, checks and stores the deployment binding, a JSON file in the `control` directory under a
 * base path. Reading goes from path checks through parse_stored_binding, which tests only shape
 * and types, to read_deployment_binding, which tests whether the values agree with each other.
 * Writing serialises the record and replaces the file in one step. The directory helpers create or
 * inspect paths and refuse symlinks and anything that resolves outside its base; their results are
 * canonical paths.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/fs_util.hpp"
#include "deployment_binding/records_json.hpp"
#include "platform/text/text.hpp"

namespace quor::binding {

namespace {

constexpr char kFileName[] = "deployment-binding.json";

// Refuses a key given twice in any record; `accepted_deployments` is a map in
// which a later entry replaces an earlier one, so it is exempt.
struct DuplicateKeyScan {
  // One open object or array. Arrays get a frame as well, so that the stack depth is right and
  // end_array has something to pop.
  struct Frame {
    bool object = false;
    bool map = false;
    std::set<std::string> keys;
    std::string last_key;
  };
  std::vector<Frame> stack;
  bool duplicate = false;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::Json::number_integer_t) { return true; }
  bool number_unsigned(json::Json::number_unsigned_t) { return true; }
  bool number_float(json::Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(json::Json::binary_t&) { return true; }
  bool start_object(std::size_t) {
    // Only a direct member of the root object qualifies: the stack then holds just the root frame.
    // An object of the same name deeper down is checked like any other.
    const bool map = stack.size() == 1 && stack[0].object && stack[0].last_key == "accepted_deployments";
    stack.push_back(Frame{true, map, {}, {}});
    return true;
  }
  bool key(std::string& k) {
    Frame& f = stack.back();
    f.last_key = k;
    // The exemption covers the deployment ids only. Each entry below them opens its own frame, so
    // "discovery_url" given twice inside one entry is still refused.
    if (!f.map && !f.keys.insert(k).second) {
      duplicate = true;
      // Returning false stops the scan at once; the flag tells the caller why.
      return false;
    }
    return true;
  }
  bool end_object() {
    stack.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    stack.push_back(Frame{});
    return true;
  }
  bool end_array() {
    stack.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

// Turns the text into a StoredBinding, or returns the first error met. Whether the mode is known,
// or the URL and profile match, is left to read_deployment_binding.
Result<StoredBinding> parse_stored_binding(std::string_view text) {
  using namespace detail;
  json::ReadOptions options;
  options.allow_duplicate_keys = true;  // checked below, record by record
  auto parsed = json::parse(text, options);
  if (!parsed.ok()) return std::move(parsed).take_error();
  // A parsed object holds one value per key, so repeats can be seen only by going through the text
  // a second time.
  DuplicateKeyScan scan;
  // The return value is not needed: the text has already parsed, and a repeated key is recorded in
  // the flag.
  json::Json::sax_parse(text.begin(), text.end(), &scan);
  if (scan.duplicate) return err("duplicate key");
  const Json& j = *parsed;
  QUOR_TRY_STATUS(check_object(j,
                               {"schema_version", "mode", "discovery_url", "profile", "packaged_legacy_deployment",
                                "accepted_deployments", "legacy_root_preserved", "updated_at_ms"},
                               "binding"));
  StoredBinding b;
  auto schema = get_u32(j, "schema_version");
  if (!schema.ok()) return std::move(schema).take_error();
  b.schema_version = *schema;
  auto mode = get_string(j, "mode");
  if (!mode.ok()) return std::move(mode).take_error();
  b.mode = *mode;
  auto discovery = get_optional_string(j, "discovery_url");
  if (!discovery.ok()) return std::move(discovery).take_error();
  b.discovery_url = *discovery;
  // Absent and null both leave the optional empty. The test also has to come before j["profile"],
  // since operator[] on a const object requires the key to exist.
  if (!absent_or_null(j, "profile")) {
    auto profile = profile_from_json(j["profile"]);
    if (!profile.ok()) return std::move(profile).take_error();
    b.profile = std::move(*profile);
  }
  if (!absent_or_null(j, "packaged_legacy_deployment")) {
    auto packaged = packaged_from_json(j["packaged_legacy_deployment"]);
    if (!packaged.ok()) return std::move(packaged).take_error();
    b.packaged_legacy_deployment = std::move(*packaged);
  }
  if (!j.contains("accepted_deployments")) return err("missing key \"accepted_deployments\"");
  const Json& map = j["accepted_deployments"];
  if (!map.is_object()) return err("wrong type for \"accepted_deployments\"");
  // The member name is the deployment id and becomes the key of the map in the binding.
  for (auto it = map.begin(); it != map.end(); ++it) {
    QUOR_TRY_STATUS(
        check_object(it.value(), {"discovery_url", "max_config_revision", "profile_sha256"}, "accepted deployment"));
    AcceptedDeployment entry;
    auto url = get_string(it.value(), "discovery_url");
    if (!url.ok()) return std::move(url).take_error();
    auto rev = get_u64(it.value(), "max_config_revision");
    if (!rev.ok()) return std::move(rev).take_error();
    auto sha = get_string(it.value(), "profile_sha256");
    if (!sha.ok()) return std::move(sha).take_error();
    entry.discovery_url = *url;
    entry.max_config_revision = *rev;
    entry.profile_sha256 = *sha;
    b.accepted_deployments[it.key()] = std::move(entry);
  }
  auto preserved = get_bool(j, "legacy_root_preserved");
  if (!preserved.ok()) return std::move(preserved).take_error();
  b.legacy_root_preserved = *preserved;
  auto updated = get_u64(j, "updated_at_ms");
  if (!updated.ok()) return std::move(updated).take_error();
  b.updated_at_ms = *updated;
  return b;
}

// Members appear in the order they are assigned here, so equal bindings give equal text. An empty
// URL or profile is written as null, while an empty packaged deployment is left out altogether.
std::string serialize_deployment_binding(const StoredBinding& b) {
  using detail::OrderedJson;
  OrderedJson j = OrderedJson::object();
  j["schema_version"] = b.schema_version;
  j["mode"] = b.mode;
  j["discovery_url"] = b.discovery_url ? OrderedJson(*b.discovery_url) : OrderedJson(nullptr);
  j["profile"] = b.profile ? detail::profile_to_json(*b.profile) : OrderedJson(nullptr);
  if (b.packaged_legacy_deployment) j["packaged_legacy_deployment"] = detail::packaged_to_json(*b.packaged_legacy_deployment);
  OrderedJson map = OrderedJson::object();
  for (const auto& [id, entry] : b.accepted_deployments) {  // std::map: ascending byte order
    OrderedJson e = OrderedJson::object();
    e["discovery_url"] = entry.discovery_url;
    e["max_config_revision"] = entry.max_config_revision;
    e["profile_sha256"] = entry.profile_sha256;
    map[id] = std::move(e);
  }
  j["accepted_deployments"] = std::move(map);
  j["legacy_root_preserved"] = b.legacy_root_preserved;
  j["updated_at_ms"] = b.updated_at_ms;
  return json::dump_pretty(j, 2) + "\n";
}

namespace {

// 64 hex digits are the 32 bytes of a SHA-256 digest; either letter case passes.
bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

// An empty optional means that there is no binding yet; a file that is present but fails a check
// is an error, never treated as absent.
Result<std::optional<StoredBinding>> read_deployment_binding(const fs::path& base, std::string_view app_version) {
  const fs::path file = base / "control" / kFileName;
  struct stat st {};
  // Has to come before ensure_safe_directory, which creates missing directories: a mere read
  // should not leave an empty `control` behind.
  if (::stat(file.c_str(), &st) != 0) return std::optional<StoredBinding>();

  auto control = ensure_safe_directory(base, "control", "deployment_binding_unreadable");
  if (!control.ok()) return std::move(control).take_error();
  // Only a regular file is read: a FIFO or device in its place would block.
  auto text = detail::read_regular_file(*control / kFileName);
  if (!text || !text::is_valid_utf8(*text)) return err("deployment_binding_unreadable");

  auto parsed = parse_stored_binding(*text);
  // The parser's detailed message is replaced by one stable code.
  if (!parsed.ok()) return err("deployment_binding_invalid");
  StoredBinding b = std::move(*parsed);
  if (b.schema_version != 1) return err("deployment_binding_version_unsupported");

  if (b.mode == "legacy-root") {
    // This mode carries no deployment data, and the preserved flag must be set.
    if (b.discovery_url || b.profile || b.packaged_legacy_deployment || !b.legacy_root_preserved)
      return err("deployment_binding_invalid");
  } else if (b.mode == "deployment") {
    if (b.packaged_legacy_deployment || !b.discovery_url) return err("deployment_binding_invalid");
    auto normalised = normalize_discovery_url(*b.discovery_url);
    if (!normalised.ok()) return std::move(normalised).take_error();
    // The stored URL must already be in normal form, since it is compared as plain text below and
    // in the duplicate test.
    if (normalised->url != *b.discovery_url || !b.profile) return err("deployment_binding_invalid");
    QUOR_TRY_STATUS(validate_deployment_profile(*b.profile, normalised->origin, app_version));
    auto entry = b.accepted_deployments.find(b.profile->deployment_id);
    // The active profile must have its own entry, with the same URL and exactly its revision: a
    // profile at revision 7 needs a maximum of 7, and 6 or 8 is refused.
    if (entry == b.accepted_deployments.end() || entry->second.discovery_url != *b.discovery_url ||
        entry->second.max_config_revision != b.profile->config_revision)
      return err("deployment_binding_invalid");
    // Recomputed from the profile, so a profile edited without its recorded digest is refused.
    auto digest = deployment_profile_sha256(*b.profile);
    if (!digest.ok()) return std::move(digest).take_error();
    if (*digest != entry->second.profile_sha256) return err("deployment_binding_invalid");
  } else if (b.mode != "packaged-legacy-deployment") {
    return err("deployment_binding_mode_invalid");
  }

  // These checks run in every accepted mode. A URL may belong to one deployment id only, and
  // revisions start at 1.
  std::set<std::string> seen_urls;
  for (const auto& [id, entry] : b.accepted_deployments) {
    QUOR_TRY_STATUS(validate_deployment_id(id));
    auto normalised = normalize_discovery_url(entry.discovery_url);
    if (!normalised.ok()) return std::move(normalised).take_error();
    if (!seen_urls.insert(entry.discovery_url).second) return err("deployment_binding_invalid");
    if (normalised->url != entry.discovery_url) return err("deployment_binding_invalid");
    if (entry.max_config_revision < 1 || !is_hex64(entry.profile_sha256)) return err("deployment_binding_invalid");
  }

  if (b.mode == "legacy-root") {
    // Only a failure matters here. A workspace folder that does not exist yet gives an empty
    // optional, which is accepted.
    auto legacy = check_legacy_workspace(base);
    if (!legacy.ok()) return std::move(legacy).take_error();
  }
  return std::optional<StoredBinding>(std::move(b));
}

// Does not check the binding's values: the caller must pass one that satisfies
// read_deployment_binding, or the next read will fail.
Status write_deployment_binding(const fs::path& base, const StoredBinding& binding) {
  const auto failed = [] { return err("deployment_binding_write_failed"); };
  auto control = ensure_safe_directory(base, "control", "deployment_binding_write_failed");
  if (!control.ok()) return std::move(control).take_error();
  const std::string document = serialize_deployment_binding(binding);
  if (!detail::atomic_replace(*control, kFileName, document)) return failed();
  return ok();
}

// Walks `relative` one component at a time below `base`, creating what is missing, and reports
// each failure with the caller's error code. Directories made before a failure stay in place.
Result<fs::path> ensure_safe_directory(const fs::path& base, const fs::path& relative, std::string_view error_code) {
  const auto fail = [&] { return err(std::string(error_code)); };
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return fail();
  const fs::path canonical_base = fs::canonical(base, ec);
  if (ec) return fail();
  fs::path current = base;
  bool any = false;
  for (const auto& component : relative) {
    const std::string name = component.string();
    // Refuses names that could leave the base, such as "../x" or "/x". A trailing slash, as in
    // "a/", yields an empty last component and is refused too.
    if (name.empty() || name == "." || name == ".." || component.has_root_name() || component.has_root_directory())
      return fail();
    any = true;
    current /= component;
    struct stat st {};
    // stat follows links, so a dangling symlink looks missing; mkdir then fails because the name
    // is taken, and the link is refused.
    if (::stat(current.c_str(), &st) != 0) {
      if (::mkdir(current.c_str(), 0777) != 0) return fail();
      continue;
    }
    struct stat lst {};
    if (::lstat(current.c_str(), &lst) != 0 || !S_ISDIR(lst.st_mode)) return fail();  // symlinks refused
  }
  // An empty `relative` has no components, so the base itself is never returned.
  if (!any) return fail();
  const fs::path canonical = fs::canonical(current, ec);
  // Both sides are canonical, so a base that is itself reached through a symlink still compares
  // correctly.
  if (ec || !detail::is_inside(canonical, canonical_base)) return fail();
  return canonical;
}

// Gives the canonical folder, an empty optional when it does not exist, or an error when something
// else is in its place. The base is created first because canonical needs an existing path.
Result<std::optional<fs::path>> check_legacy_workspace(const fs::path& base) {
  const auto fail = [] { return err("legacy_workspace_unavailable"); };
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return fail();
  const fs::path canonical_base = fs::canonical(base, ec);
  if (ec) return fail();
  const fs::path legacy = base / "quor";
  struct stat st {};
  if (::lstat(legacy.c_str(), &st) != 0) {
    // Only ENOENT counts as absent; a permission error, for example, must not pass for a missing
    // workspace.
    if (errno == ENOENT) return std::optional<fs::path>();
    return fail();
  }
  if (!S_ISDIR(st.st_mode)) return fail();
  const fs::path canonical = fs::canonical(legacy, ec);
  if (ec || !detail::is_inside(canonical, canonical_base)) return fail();
  return std::optional<fs::path>(canonical);
}

// The same three outcomes for a path within the workspace. `canonical_legacy` must already be
// canonical, as check_legacy_workspace returns it.
Result<std::optional<fs::path>> check_legacy_entry(const fs::path& path, const fs::path& canonical_legacy,
                                                   bool expect_folder) {
  const auto fail = [] { return err("legacy_workspace_unavailable"); };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<fs::path>();
    return fail();
  }
  if (S_ISLNK(st.st_mode)) return fail();
  if (expect_folder ? !S_ISDIR(st.st_mode) : S_ISDIR(st.st_mode)) return fail();
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  // lstat examined only the last component; resolving the full path also catches a symlink higher
  // up that leads out of the workspace.
  if (ec || !detail::is_inside(canonical, canonical_legacy)) return fail();
  return std::optional<fs::path>(canonical);
}

}  // namespace quor::binding
