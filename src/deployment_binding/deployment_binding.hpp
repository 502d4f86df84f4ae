#pragma once
// Which enterprise deployment (or the legacy single-tenant service) this
// installation works with: profile records, their validation, the built-in
// catalogue, deployment-binding.json, the workspace folders per deployment,
// the status shown to the page and the commit of a login's selection.
//
// Every failure is one snake_case code, returned unchanged through every
// caller. Nothing here logs. All operations are synchronous and short; they
// run on the calling thread or task (no blocking pool needed).
//
// The async parts (the pending login selection and the runtime deployment
// context) live in deployment_binding/runtime_context.hpp; the JSON status
// object in deployment_binding/status.hpp (both pull in heavier headers).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/result.hpp"

namespace quor::binding {

namespace fs = std::filesystem;

inline constexpr std::string_view kAppVersion = "0.2.45";
inline constexpr std::string_view kDiscoveryPath = "/.well-known/tobrimax-deployment";

// ---------------------------------------------------------------- records

struct AuthProfile {
  std::string mode;
  std::string origin;
  std::string issuer;
  std::vector<std::string> audiences;
  bool operator==(const AuthProfile&) const = default;
};

struct BrainProfile {
  std::string origin;
  std::uint32_t api_contract_version = 0;
  bool operator==(const BrainProfile&) const = default;
};

struct CompatibilityProfile {
  std::string min_quor_version;
  std::optional<std::string> max_quor_version;  // absent = no upper bound
  bool operator==(const CompatibilityProfile&) const = default;
};

// Members in declared order (also the JSON key order). The reserved members
// `quillmart` and `updater` are always null and carry no field.
struct DeploymentProfile {
  std::uint32_t profile_version = 0;
  std::uint64_t config_revision = 0;
  std::string deployment_id;
  std::string company_slug;
  std::string company_name;
  std::string environment;
  AuthProfile auth;
  BrainProfile brain;
  CompatibilityProfile compatibility;
  bool operator==(const DeploymentProfile&) const = default;
};

bool auth_profile_eq(const AuthProfile& a, const AuthProfile& b);
bool compatibility_profile_eq(const CompatibilityProfile& a, const CompatibilityProfile& b);

struct PackagedLegacyDeployment {
  std::string deployment_id;
  std::string company_slug;
  std::string company_name;
  std::string environment;
  std::string auth_mode;
  std::string auth_origin;
  std::string brain_origin;
  bool operator==(const PackagedLegacyDeployment&) const = default;
};

// "dep_" + [a-z0-9] + [a-z0-9_-]*, 12..129 bytes; else "deployment_profile_id_invalid".
Status validate_deployment_id(std::string_view id);

// Strict reader of a whole document (the discovery reply): unknown, repeated
// or missing keys fail at every level; only whitespace may follow the object.
Result<DeploymentProfile> read_deployment_profile(std::string_view document);
Result<PackagedLegacyDeployment> read_packaged_legacy_deployment(std::string_view document);
// The exact bytes that the profile digest hashes (declared order, no whitespace).
std::string deployment_profile_compact(const DeploymentProfile& profile);
// The profile as it appears in the binding file, indented as at `level`
// (two spaces per level); the first line carries no indentation.
std::string deployment_profile_indented(const DeploymentProfile& profile, int level = 0);

// ------------------------------------------------ validation and discovery URL

struct QuorVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const QuorVersion&) const = default;
};

// An origin (ASCII serialisation) and the discovery URL on it (its href).
struct DiscoveryUrl {
  std::string origin;
  std::string url;
  bool operator==(const DiscoveryUrl&) const = default;
};

Status validate_deployment_profile(const DeploymentProfile& profile, std::string_view discovery_origin,
                                   std::string_view app_version);
Result<QuorVersion> parse_quor_version(std::string_view text);
Status check_quor_version_range(const CompatibilityProfile& compatibility, std::string_view app_version);
Result<bool> is_catalog_profile(std::string_view discovery_origin, const DeploymentProfile& profile);
Result<std::string> normalize_profile_origin(std::string_view text);
Result<DiscoveryUrl> build_discovery_url(std::string_view text);
Result<DiscoveryUrl> normalize_discovery_url(std::string_view text);
Status check_gateway_profile_id(const DeploymentProfile& profile, const std::optional<std::string>& expected_id);
// 64 lower-case hex digits of SHA-256 over the compact form.
Result<std::string> deployment_profile_sha256(const DeploymentProfile& profile);

// ---------------------------------------------------- built-in catalogue

struct BundledEnterprise {
  std::string address;
  std::vector<std::string> domain;
  std::string mode;  // "legacy-root" | "local-jwt" | "packaged-legacy-deployment"
  bool package_updater = false;
  std::optional<DeploymentProfile> profile;
  std::optional<PackagedLegacyDeployment> packaged_legacy_deployment;
};

struct BundledEnterpriseCatalog {
  std::uint32_t schema_version = 0;
  std::vector<BundledEnterprise> enterprises;
};

// Parses and validates the embedded catalogue afresh on every call.
Result<BundledEnterpriseCatalog> load_enterprise_catalog();
// The same loader for any document (tests, tools).
Result<BundledEnterpriseCatalog> load_enterprise_catalog_from(std::string_view document);
// The embedded document's text.
std::string_view embedded_enterprise_catalog();
// Test hook: while set, load_enterprise_catalog() reads this document instead
// of the embedded one (process-wide). Pass nullopt to restore.
void set_enterprise_catalog_override(std::optional<std::string> document);

Result<std::string> enterprise_address_origin(std::string_view address);  // bare host:port form
Result<std::string> legacy_address_origin(std::string_view address);      // https origin form
Result<std::string> find_legacy_root_enterprise();
Status check_legacy_service_address(std::string_view address);
// The legacy single-tenant service's https origin, fixed at build time.
std::string_view legacy_service_address();

// ---------------------------------------------------------- binding file

struct AcceptedDeployment {
  std::string discovery_url;
  std::uint64_t max_config_revision = 0;
  std::string profile_sha256;
  bool operator==(const AcceptedDeployment&) const = default;
};

struct StoredBinding {
  std::uint32_t schema_version = 1;
  std::string mode;  // "legacy-root" | "deployment" | "packaged-legacy-deployment"
  std::optional<std::string> discovery_url;
  std::optional<DeploymentProfile> profile;
  std::optional<PackagedLegacyDeployment> packaged_legacy_deployment;
  std::map<std::string, AcceptedDeployment> accepted_deployments;  // byte order of ids
  bool legacy_root_preserved = false;
  std::uint64_t updated_at_ms = 0;
  bool operator==(const StoredBinding&) const = default;
};

// <base>/control/deployment-binding.json; nullopt when there is no file.
Result<std::optional<StoredBinding>> read_deployment_binding(const fs::path& base, std::string_view app_version);
Status write_deployment_binding(const fs::path& base, const StoredBinding& binding);
// The exact text written (indented, one trailing line feed).
std::string serialize_deployment_binding(const StoredBinding& binding);
// Strict JSON read only (no mode/entry checks); error text is the reader's.
Result<StoredBinding> parse_stored_binding(std::string_view text);

Result<fs::path> ensure_safe_directory(const fs::path& base, const fs::path& relative, std::string_view error_code);
Result<std::optional<fs::path>> check_legacy_workspace(const fs::path& base);
Result<std::optional<fs::path>> check_legacy_entry(const fs::path& path, const fs::path& canonical_legacy,
                                                   bool expect_folder);

// ------------------------------------------------ binding state and workspaces

// Build-time fallback base folder: a fixed path whose folders cannot be
// created, so anything written there before start-up fails harmlessly.
fs::path build_source_root();
// The base folder: what the setup step recorded, else build_source_root().
fs::path workspace_base_root();
// Write-once cell filled by the setup step; later calls are ignored.
void record_workspace_base_root(const fs::path& folder);
std::uint64_t now_unix_ms();

struct ActiveBinding {
  enum class Kind { Unbound, LegacyRoot, PackagedLegacy, Deployment };
  Kind kind = Kind::Unbound;
  bool persisted = false;               // LegacyRoot only
  std::optional<StoredBinding> stored;  // PackagedLegacy and Deployment
};

struct DeploymentContext {
  fs::path workspace_root;
  std::optional<DeploymentProfile> profile;
  std::optional<PackagedLegacyDeployment> packaged_legacy_deployment;
  bool operator==(const DeploymentContext&) const = default;
};

struct LegacyRootSelection {
  fs::path root;
  bool operator==(const LegacyRootSelection&) const = default;
};
struct PackagedLegacySelection {
  PackagedLegacyDeployment deployment;
  bool operator==(const PackagedLegacySelection&) const = default;
};
struct DeploymentProfileSelection {
  std::string discovery_url;
  DeploymentProfile profile;
  bool operator==(const DeploymentProfileSelection&) const = default;
};
// A login's choice before it is committed; equal when variant and contents are.
using DeploymentSelection = std::variant<LegacyRootSelection, PackagedLegacySelection, DeploymentProfileSelection>;

Result<ActiveBinding> load_deployment_binding(const fs::path& base, std::string_view app_version,
                                              bool legacy_fallback);
Result<ActiveBinding> init_deployment_binding(const fs::path& base, std::string_view app_version);
Result<bool> detect_legacy_workspace_data(const fs::path& base);
Result<DeploymentContext> resolve_binding_workspace(const fs::path& base, std::string_view app_version,
                                                    bool legacy_fallback);
// Never fails: any error gives <base>/control/unbound (not created).
fs::path binding_workspace_or_unbound(const fs::path& base, std::string_view app_version, bool legacy_fallback);
Result<fs::path> open_deployment_workspace(const fs::path& base, std::string_view deployment_id);
struct EnsuredWorkspace {
  fs::path path;
  bool created = false;
};
Result<EnsuredWorkspace> ensure_deployment_workspace(const fs::path& base, std::string_view deployment_id);
Result<DeploymentContext> ensure_selection_workspace(const fs::path& base, const DeploymentSelection& selection);
Result<DeploymentSelection> legacy_root_selection(const fs::path& base);

// Paths compared component by component.
bool same_path(const fs::path& a, const fs::path& b);

}  // namespace quor::binding
