// Committing a login's selection: identity, revision and digest rules, and
// what survives a failed commit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/helpers.hpp"
#include "deployment_binding/status.hpp"

namespace quor::binding::test {
namespace {

// Reduces a commit to "ok" or its error code. Deployment, legacy-root and packaged selections all
// convert to DeploymentSelection, so the tests pass them in directly.
std::string commit(const fs::path& base, DeploymentSelection selection) {
  auto r = resolve_deployment_binding(base, std::move(selection), kAppVersion);
  return r.ok() ? "ok" : r.error();
}

// Changes the revision and the discovery URL only. The origins inside the profile stay as
// acme_profile made them, so a test that moves to another host must set those as well.
DeploymentProfileSelection acme(std::uint64_t revision, std::string url = kAcmeDiscovery) {
  return DeploymentProfileSelection{std::move(url), acme_profile(revision)};
}

// Opens both the result and the optional without checking them, so call it only when a readable
// binding is known to exist.
StoredBinding stored(const fs::path& base) { return **read_deployment_binding(base, kAppVersion); }

TEST(Commit, DeploymentRevisionRules) {
  TempDir dir;
  const fs::path base = dir.path();
  auto answer = resolve_deployment_binding(base, acme(3), kAppVersion);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["status"], "bound");
  EXPECT_EQ((*answer)["config_revision"], 3);
  const StoredBinding first = stored(base);
  // The expected digest is computed here from the same profile, so the entry must record URL,
  // revision and digest of what was committed.
  EXPECT_EQ(first.accepted_deployments.at("dep_acme_prod01"),
            (AcceptedDeployment{kAcmeDiscovery, 3, *deployment_profile_sha256(acme_profile(3))}));
  EXPECT_FALSE(first.legacy_root_preserved);

  // Same revision, equal profile: accepted; the entry keeps its values.
  EXPECT_EQ(commit(base, acme(3)), "ok");
  EXPECT_EQ(stored(base).accepted_deployments, first.accepted_deployments);
  // A repeated commit may refresh the timestamp. Equality is allowed because both commits can fall
  // within one millisecond.
  EXPECT_GE(stored(base).updated_at_ms, first.updated_at_ms);

  // Same revision, any change: conflict, nothing written.
  const std::string before = read_file(base / "control" / "deployment-binding.json");
  DeploymentProfileSelection changed = acme(3);
  changed.profile.company_name = "Acme Changed";
  EXPECT_EQ(commit(base, changed), "deployment_config_revision_conflict");
  EXPECT_EQ(read_file(base / "control" / "deployment-binding.json"), before);

  // Revision 2 is below the accepted 3.
  EXPECT_EQ(commit(base, acme(2)), "deployment_config_revision_rollback");

  // Higher revision: the entry is replaced.
  EXPECT_EQ(commit(base, acme(5)), "ok");
  EXPECT_EQ(stored(base).accepted_deployments.at("dep_acme_prod01").max_config_revision, 5u);

  // A switch to the legacy root keeps the accepted map, so a rollback is still refused.
  EXPECT_EQ(commit(base, LegacyRootSelection{base}), "ok");
  EXPECT_EQ(stored(base).mode, "legacy-root");
  EXPECT_EQ(stored(base).accepted_deployments.size(), 1u);
  // The highest accepted revision is still 5, so 4 is refused although the current mode is no
  // longer a deployment.
  EXPECT_EQ(commit(base, acme(4)), "deployment_config_revision_rollback");
}

TEST(Commit, IdentityRules) {
  TempDir dir;
  const fs::path base = dir.path();
  ASSERT_EQ(commit(base, acme(3)), "ok");

  // Another id at a URL already accepted for acme.
  DeploymentProfileSelection impostor = acme(9);
  // Revision 9 is above the accepted 3, so the revision rules cannot be what refuses this; the new
  // id at a known URL is.
  impostor.profile.deployment_id = "dep_impostor_01";
  EXPECT_EQ(commit(base, impostor), "deployment_identity_changed");

  // The same id at a new URL: accepted, the entry takes the new URL.
  DeploymentProfileSelection moved = acme(4, "https://acme2.example.com");
  // Points the three origins inside the profile at the new host, to match the URL passed to acme.
  for (std::string* o : {&moved.profile.auth.origin, &moved.profile.auth.issuer, &moved.profile.brain.origin})
    *o = "https://acme2.example.com";
  EXPECT_EQ(commit(base, moved), "ok");
  const StoredBinding after = stored(base);
  // The selection gave a bare origin; the stored URL has the well-known path added to it.
  EXPECT_EQ(*after.discovery_url, "https://acme2.example.com/.well-known/tobrimax-deployment");
  EXPECT_EQ(after.accepted_deployments.at("dep_acme_prod01").discovery_url, *after.discovery_url);
  // A successful commit also creates the deployment's own folder, named after its id.
  EXPECT_TRUE(fs::is_directory(base / "deployments" / "dep_acme_prod01"));
}

TEST(Commit, ValidationAndStoredBindingErrorsWriteNothing) {
  TempDir dir;
  const fs::path base = dir.path();
  DeploymentProfileSelection bad = acme(3);
  bad.profile.environment = "prod";
  EXPECT_EQ(commit(base, bad), "deployment_profile_environment_invalid");
  EXPECT_EQ(commit(base, acme(3, "https://acme.example.com/x")), "deployment_discovery_url_invalid");
  // Both selections fail before anything is written, so not even the control folder exists.
  EXPECT_FALSE(fs::exists(base / "control"));

  // An unreadable stored binding blocks legacy and deployment commits.
  StoredBinding old = acme_binding();
  old.profile->compatibility.max_quor_version = "0.2.44";
  // Keeps the digest in step with the edited profile, so the version limit is the only thing wrong
  // with the stored file.
  old.accepted_deployments.begin()->second.profile_sha256 = *deployment_profile_sha256(*old.profile);
  // The writer takes no app version and stores this binding without complaint; the limit is
  // applied on reading.
  ASSERT_TRUE(write_deployment_binding(base, old).ok());
  EXPECT_EQ(commit(base, LegacyRootSelection{base}), "quor_version_too_new");
  EXPECT_EQ(commit(base, acme(4)), "quor_version_too_new");
  // The legacy path must be the base itself. This code comes back instead of the version code, so
  // the path is checked before the stored binding can fail the commit.
  EXPECT_EQ(commit(base, LegacyRootSelection{base / "x"}), "legacy_workspace_unavailable");
}

TEST(Commit, PackagedNeedsTheCatalogueRow) {
  TempDir dir;
  const PackagedLegacyDeployment record{"dep_pack_legacy1", "glimhaven", "Glim", "staging",
                                        "quor-legacy", "https://legacy.example.com", "https://legacy.example.com"};
  // The built-in catalogue has no packaged row.
  EXPECT_EQ(commit(dir.path(), PackagedLegacySelection{record}), "deployment_binding_invalid");

  set_enterprise_catalog_override(R"({"schema_version": 1, "enterprises": [
    {"address": "https://legacy.example.com", "domain": ["p.test"], "mode": "packaged-legacy-deployment",
     "packaged_legacy_deployment": {"deployment_id": "dep_pack_legacy1", "company_slug": "glimhaven",
      "company_name": "Glim", "environment": "staging", "auth_mode": "quor-legacy",
      "auth_origin": "https://legacy.example.com", "brain_origin": "https://legacy.example.com"}}]})");
  PackagedLegacyDeployment other = record;
  // The id and the origins still match the catalogue row. A different name alone is enough for a
  // refusal, so the record is compared beyond its id.
  other.company_name = "Other";
  EXPECT_EQ(commit(dir.path(), PackagedLegacySelection{other}), "deployment_binding_invalid");
  write_file(dir.path() / "quor" / "users.json", "[]");
  EXPECT_EQ(commit(dir.path(), PackagedLegacySelection{record}), "ok");
  // Cleared before the binding is read back, which shows that reading a packaged binding does not
  // need its catalogue row.
  set_enterprise_catalog_override(std::nullopt);
  const StoredBinding b = stored(dir.path());
  EXPECT_EQ(b.mode, "packaged-legacy-deployment");
  EXPECT_TRUE(b.legacy_root_preserved);
  EXPECT_TRUE(b.accepted_deployments.empty());
  EXPECT_TRUE(fs::is_directory(dir.path() / "deployments" / "dep_pack_legacy1"));
}

TEST(Commit, FailedWriteRemovesTheFolderItCreated) {
  TempDir dir;
  const fs::path base = dir.path();
  StoredBinding legacy;
  legacy.mode = "legacy-root";
  legacy.legacy_root_preserved = true;
  ASSERT_TRUE(write_deployment_binding(base, legacy).ok());
  // This folder exists before the commit that uses it. Cleaning up after a failure must remove
  // only a folder that the same commit created.
  fs::create_directories(base / "deployments" / "dep_existing_01");

  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Far below the size of a binding file, so the write fails after the deployment folder has been
  // prepared.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string created = commit(base, acme(3));
  DeploymentProfileSelection existing = acme(3);
  // The stored legacy binding has no accepted entries, so the changed id at the same URL is no
  // identity conflict and the commit gets as far as the write.
  existing.profile.deployment_id = "dep_existing_01";
  const std::string kept = commit(base, existing);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  // Checked only now that the limit and the signal handler are back, so a failing check cannot
  // leave them changed for later tests.
  EXPECT_EQ(created, "deployment_binding_write_failed");
  EXPECT_FALSE(fs::exists(base / "deployments" / "dep_acme_prod01"));
  EXPECT_EQ(kept, "deployment_binding_write_failed");
  EXPECT_TRUE(fs::is_directory(base / "deployments" / "dep_existing_01"));
  // Neither failed commit touched the earlier binding.
  EXPECT_EQ(stored(base).mode, "legacy-root");
}

}  // namespace
}  // namespace quor::binding::test
