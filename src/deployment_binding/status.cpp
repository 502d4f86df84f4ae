/*
 * Reports the stored binding as JSON and commits a login's selection as the new binding.
 * resolve_deployment_binding hands the selection to one of three commit functions; each checks it,
 * builds a StoredBinding and passes it to write_and_answer, which writes it and then reads the
 * status back. The status command takes the same status and adds whether the bound workspace has a
 * current user. A deployment commit also compares the profile with the accepted_deployments
 * history, which legacy-root commits carry forward.
 */
#include "deployment_binding/status.hpp"

#include <system_error>

#include "service_credentials/service_credentials.hpp"

namespace quor::binding {

// Builds the object from the loaded kind, so the keys differ per kind: an unbound base has no
// persisted key, and config_revision appears for a profile deployment alone.
Result<json::Json> deployment_binding_status(const fs::path& base, std::string_view app_version,
                                             bool legacy_fallback) {
  auto active = load_deployment_binding(base, app_version, legacy_fallback);
  if (!active.ok()) return std::move(active).take_error();
  json::Json status = json::Json::object();
  switch (active->kind) {
    case ActiveBinding::Kind::Unbound:
      status["status"] = "unbound";
      status["app_updater_enabled"] = false;
      break;
    case ActiveBinding::Kind::LegacyRoot:
      status["status"] = "legacy-root";
      // False when the legacy root was assumed through legacy_fallback rather than read from a
      // stored record.
      status["persisted"] = active->persisted;
      status["legacy_root_preserved"] = true;
      status["app_updater_enabled"] = true;
      break;
    case ActiveBinding::Kind::PackagedLegacy: {
      if (!active->stored || !active->stored->packaged_legacy_deployment) return err("deployment_binding_invalid");
      const auto& p = *active->stored->packaged_legacy_deployment;
      status["status"] = "bound";
      status["persisted"] = true;
      status["deployment_id"] = p.deployment_id;
      status["company_slug"] = p.company_slug;
      status["company_name"] = p.company_name;
      status["environment"] = p.environment;
      status["auth_mode"] = p.auth_mode;
      status["app_updater_enabled"] = true;
      break;
    }
    case ActiveBinding::Kind::Deployment: {
      if (!active->stored || !active->stored->profile) return err("deployment_binding_invalid");
      const auto& p = *active->stored->profile;
      status["status"] = "bound";
      status["deployment_id"] = p.deployment_id;
      status["company_slug"] = p.company_slug;
      status["company_name"] = p.company_name;
      status["environment"] = p.environment;
      status["config_revision"] = p.config_revision;
      // Stays false unless a catalogue row with package_updater carries a profile with the bound
      // deployment id. A catalogue that fails to load just leaves the updater off, so the binding
      // can still be shown.
      bool updater = false;
      auto catalog = load_enterprise_catalog();
      if (catalog.ok()) {
        for (const auto& row : catalog->enterprises) {
          if (row.package_updater && row.profile && row.profile->deployment_id == p.deployment_id) updater = true;
        }
      }
      status["app_updater_enabled"] = updater;
      break;
    }
  }
  return status;
}

Result<json::Json> deployment_binding_command(const fs::path& base, const CurrentUserReader& read_current_user_id) {
  auto status = deployment_binding_status(base, kAppVersion, false);
  if (!status.ok()) return status;
  bool has_login_selection = false;
  // An unbound base has no workspace to read from, and resolving it would fail with
  // deployment_binding_required; skipping it lets the command answer with has_login_selection
  // false.
  if ((*status)["status"] != "unbound") {
    auto context = resolve_binding_workspace(base, kAppVersion, false);
    if (!context.ok()) return std::move(context).take_error();
    auto user = read_current_user_id(context->workspace_root);
    if (!user.ok()) return std::move(user).take_error();
    has_login_selection = user->has_value();
  }
  (*status)["has_login_selection"] = has_login_selection;
  return status;
}

Result<json::Json> quor_get_deployment_binding() {
  return deployment_binding_command(workspace_base_root(), [](const fs::path& root) {
    return service_credentials::read_current_user_id(root);
  });
}

namespace {

// Writes the record; after a failed write removes a workspace folder that this
// commit created (only when empty: never anything that was there before).
Result<json::Json> write_and_answer(const fs::path& base, const StoredBinding& record, std::string_view app_version,
                                    const std::optional<fs::path>& created_folder) {
  // On success the status is loaded from the stored record instead of being built from the one in
  // memory, so the answer shows what a later read will see.
  auto written = write_deployment_binding(base, record);
  if (!written.ok()) {
    if (created_folder) {
      std::error_code ec;
      // fs::remove gives false for a folder that is already gone and sets ec for one that is not
      // empty. Both count as a failed rollback, and that error then replaces the write error.
      if (!fs::remove(*created_folder, ec) || ec) return err("deployment_binding_rollback_failed");
    }
    return std::move(written).take_error();
  }
  return deployment_binding_status(base, app_version, false);
}

Result<json::Json> commit_legacy_root(const fs::path& base, const LegacyRootSelection& selection,
                                      std::string_view app_version) {
  if (!same_path(selection.root, base)) return err("legacy_workspace_unavailable");
  auto legacy = check_legacy_workspace(base);
  if (!legacy.ok()) return std::move(legacy).take_error();
  auto stored = read_deployment_binding(base, app_version);
  if (!stored.ok()) return std::move(stored).take_error();
  StoredBinding record;
  record.mode = "legacy-root";
  // The accepted history must survive a switch to the legacy root. If it were dropped, a later
  // deployment commit would find no earlier entry and could not refuse an older revision.
  if (*stored) record.accepted_deployments = (*stored)->accepted_deployments;
  record.legacy_root_preserved = true;
  record.updated_at_ms = now_unix_ms();
  return write_and_answer(base, record, app_version, std::nullopt);
}

// The selection is compared with the bundled catalogue instead of being taken as given: exactly
// one row may carry a packaged deployment, and it must equal the selected one in full.
Result<json::Json> commit_packaged(const fs::path& base, const PackagedLegacySelection& selection,
                                   std::string_view app_version) {
  auto catalog = load_enterprise_catalog();
  if (!catalog.ok()) return std::move(catalog).take_error();
  const PackagedLegacyDeployment* candidate = nullptr;
  for (const auto& row : catalog->enterprises) {
    if (!row.packaged_legacy_deployment) continue;
    // A second packaged row would make the choice depend on row order, so the catalogue is
    // rejected as a whole.
    if (candidate) return err("bundled_enterprise_catalog_invalid");
    candidate = &*row.packaged_legacy_deployment;
  }
  if (!candidate || !(*candidate == selection.deployment)) return err("deployment_binding_invalid");
  auto folder = ensure_deployment_workspace(base, selection.deployment.deployment_id);
  if (!folder.ok()) return std::move(folder).take_error();
  auto legacy_data = detect_legacy_workspace_data(base);
  if (!legacy_data.ok()) return std::move(legacy_data).take_error();
  StoredBinding record;
  record.mode = "packaged-legacy-deployment";
  record.packaged_legacy_deployment = selection.deployment;
  record.legacy_root_preserved = *legacy_data;
  record.updated_at_ms = now_unix_ms();
  // The folder is passed on only if this commit created it; one that existed earlier must not be
  // removed after a failed write.
  return write_and_answer(base, record, app_version,
                          folder->created ? std::optional<fs::path>(folder->path) : std::nullopt);
}

// Checks run from the profile itself to its history, and the workspace folder comes last, so a
// refused profile leaves no new folder behind.
Result<json::Json> commit_deployment(const fs::path& base, const DeploymentProfileSelection& selection,
                                     std::string_view app_version) {
  auto normalised = normalize_discovery_url(selection.discovery_url);
  if (!normalised.ok()) return std::move(normalised).take_error();
  const DeploymentProfile& profile = selection.profile;
  // Validation uses the origin of the normalised URL, the same URL that is stored below, so the
  // profile is checked against the address that gets recorded.
  QUOR_TRY_STATUS(validate_deployment_profile(profile, normalised->origin, app_version));
  auto stored = read_deployment_binding(base, app_version);
  if (!stored.ok()) return std::move(stored).take_error();
  std::map<std::string, AcceptedDeployment> accepted;
  if (*stored) accepted = (*stored)->accepted_deployments;
  // A discovery URL stays tied to the id first accepted from it: if it was accepted for id A, a
  // profile with id B from that URL is refused.
  for (const auto& [id, entry] : accepted) {
    if (entry.discovery_url == normalised->url && id != profile.deployment_id)
      return err("deployment_identity_changed");
  }
  auto existing = accepted.find(profile.deployment_id);
  if (existing != accepted.end()) {
    // Revisions may not go backwards. With 7 as the highest accepted revision, 6 is refused, 7
    // passes only with an identical profile hash, and 8 passes and becomes the new highest.
    if (profile.config_revision < existing->second.max_config_revision)
      return err("deployment_config_revision_rollback");
    if (profile.config_revision == existing->second.max_config_revision) {
      auto digest = deployment_profile_sha256(profile);
      if (!digest.ok()) return std::move(digest).take_error();
      if (*digest != existing->second.profile_sha256) return err("deployment_config_revision_conflict");
    }
  }
  auto digest = deployment_profile_sha256(profile);
  if (!digest.ok()) return std::move(digest).take_error();
  auto legacy_data = detect_legacy_workspace_data(base);
  if (!legacy_data.ok()) return std::move(legacy_data).take_error();
  // Overwrites the entry for this id; the checks above ensure the stored revision never drops.
  accepted[profile.deployment_id] = AcceptedDeployment{normalised->url, profile.config_revision, *digest};
  StoredBinding record;
  record.mode = "deployment";
  record.discovery_url = normalised->url;
  record.profile = profile;
  record.accepted_deployments = std::move(accepted);
  record.legacy_root_preserved = *legacy_data;
  record.updated_at_ms = now_unix_ms();
  auto folder = ensure_deployment_workspace(base, profile.deployment_id);
  if (!folder.ok()) return std::move(folder).take_error();
  return write_and_answer(base, record, app_version,
                          folder->created ? std::optional<fs::path>(folder->path) : std::nullopt);
}

}  // namespace

// The first two alternatives are ruled out before std::get, which would throw on any other; a new
// selection type needs its own branch here.
Result<json::Json> resolve_deployment_binding(const fs::path& base, DeploymentSelection selection,
                                              std::string_view app_version) {
  if (const auto* legacy = std::get_if<LegacyRootSelection>(&selection))
    return commit_legacy_root(base, *legacy, app_version);
  if (const auto* packaged = std::get_if<PackagedLegacySelection>(&selection))
    return commit_packaged(base, *packaged, app_version);
  return commit_deployment(base, std::get<DeploymentProfileSelection>(selection), app_version);
}

}  // namespace quor::binding
