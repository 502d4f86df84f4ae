// Binding state at start-up, workspace folders, the status object and the
// runtime deployment context.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/helpers.hpp"
#include "deployment_binding/runtime_context.hpp"
#include "deployment_binding/status.hpp"
#include "platform/async/async.hpp"

namespace quor::binding::test {
namespace {

// Folds the result into one string, so a test can compare either the JSON text, whose keys come
// out sorted, or the error code with a single expectation.
std::string status_text(const fs::path& base) {
  auto s = deployment_binding_status(base, kAppVersion, false);
  return s.ok() ? json::dump(*s) : s.error();
}

// Builds a reader that gives the same answer for whatever root it is asked about. With seen set,
// it also records the root, so a path that stays empty shows that the reader was not called. The
// pointer is captured as it is, so the path has to outlive the reader.
CurrentUserReader fixed_user(std::optional<std::string> user, fs::path* seen = nullptr) {
  return [user, seen](const fs::path& root) -> Result<std::optional<std::string>> {
    if (seen) *seen = root;
    return user;
  };
}

TEST(InitBinding, WithoutLegacyDataStaysUnbound) {
  TempDir dir;
  const fs::path base = dir.path();
  // Legacy folder with unrelated files and an empty users folder: no legacy data.
  write_file(base / "quor" / "other.txt", "x");
  fs::create_directories(base / "quor" / "users");
  auto active = init_deployment_binding(base, kAppVersion);
  ASSERT_TRUE(active.ok()) << active.error();
  EXPECT_EQ(active->kind, ActiveBinding::Kind::Unbound);
  EXPECT_FALSE(fs::exists(base / "control"));
  EXPECT_EQ(status_text(base), R"({"app_updater_enabled":false,"status":"unbound"})");

  fs::path seen;
  // The reader would answer u1, so the false login selection below comes from the unbound state
  // and not from a missing user.
  auto command = deployment_binding_command(base, fixed_user(std::string("u1"), &seen));
  ASSERT_TRUE(command.ok());
  EXPECT_EQ(json::dump(*command), R"({"app_updater_enabled":false,"has_login_selection":false,"status":"unbound"})");
  EXPECT_TRUE(seen.empty());  // no settings file read while unbound
  EXPECT_EQ(resolve_binding_workspace(base, kAppVersion, false).error(), "deployment_binding_required");
  // An unbound caller still gets a path, but only as a name: the folder itself is not created.
  EXPECT_EQ(binding_workspace_or_unbound(base, kAppVersion, false), base / "control" / "unbound");
  EXPECT_FALSE(fs::exists(base / "control" / "unbound"));
}

// One of the three markers is enough to bind the legacy root. The contents of the files don't
// matter, as the text that isn't JSON shows, but a users folder needs an entry: left empty, it
// counted as no legacy data in the test above.
TEST(InitBinding, LegacyDataBindsTheLegacyRoot) {
  for (const char* marker : {"settings.json", "users.json", "users/someone"}) {
    TempDir dir;
    const fs::path base = dir.path();
    if (std::string(marker) == "users/someone") {
      fs::create_directories(base / "quor" / "users" / "someone");
    } else {
      write_file(base / "quor" / marker, "not even json");
    }
    auto active = init_deployment_binding(base, kAppVersion);
    ASSERT_TRUE(active.ok()) << marker << ": " << active.error();
    EXPECT_EQ(active->kind, ActiveBinding::Kind::LegacyRoot);
    EXPECT_TRUE(active->persisted);
    // Init has to leave a binding on disk that the ordinary reader accepts, with no accepted
    // deployments in it.
    auto stored = read_deployment_binding(base, kAppVersion);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->mode, "legacy-root");
    EXPECT_TRUE((*stored)->accepted_deployments.empty());
    EXPECT_TRUE((*stored)->legacy_root_preserved);
    EXPECT_EQ(status_text(base),
              R"({"app_updater_enabled":true,"legacy_root_preserved":true,"persisted":true,"status":"legacy-root"})");
    fs::path seen;
    auto command = deployment_binding_command(base, fixed_user(std::string("u1"), &seen));
    ASSERT_TRUE(command.ok());
    EXPECT_TRUE((*command)["has_login_selection"].get<bool>());
    // For the legacy root the workspace is the base folder itself, so that is the root handed to
    // the reader.
    EXPECT_EQ(seen, base);
    EXPECT_FALSE((*deployment_binding_command(base, fixed_user(std::nullopt)))["has_login_selection"].get<bool>());
  }
}

TEST(InitBinding, BrokenLegacyFolderEndsStartUp) {
  {
    TempDir dir;
    // A settings.json that exists but is a folder counts as broken. Taking it for absent would let
    // start-up go on unbound beside data it couldn't read.
    fs::create_directories(dir.path() / "quor" / "settings.json");
    EXPECT_EQ(init_deployment_binding(dir.path(), kAppVersion).error(), "legacy_workspace_unavailable");
  }
  {
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    // A linked quor folder is refused even though its target is an ordinary folder inside the same
    // base.
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "quor");
    EXPECT_EQ(init_deployment_binding(dir.path(), kAppVersion).error(), "legacy_workspace_unavailable");
  }
  {
    TempDir dir;
    StoredBinding b = acme_binding();
    b.profile->compatibility.min_quor_version = "0.3.0";
    // The digest has to follow the edited profile. Otherwise it would no longer match, and the
    // version would not be the one thing wrong with this binding.
    b.accepted_deployments.begin()->second.profile_sha256 = *deployment_profile_sha256(*b.profile);
    write_file(dir.path() / "control" / "deployment-binding.json", serialize_deployment_binding(b));
    EXPECT_EQ(init_deployment_binding(dir.path(), kAppVersion).error(), "quor_version_too_old");
    // This function swallows the error and falls back to the unbound path, while the command below
    // passes the reason on.
    EXPECT_EQ(binding_workspace_or_unbound(dir.path(), kAppVersion, false), dir.path() / "control" / "unbound");
    EXPECT_EQ(deployment_binding_command(dir.path(), fixed_user(std::nullopt)).error(), "quor_version_too_old");
  }
}

// Four bindings are written to the same base in turn, each replacing the one before. The order
// matters at the start: the workspace folder must still be missing when the command is expected to
// fail.
TEST(BoundStatus, DeploymentAndPackaged) {
  TempDir dir;
  const fs::path base = dir.path();
  ASSERT_TRUE(write_deployment_binding(base, acme_binding()).ok());
  // The status is built from the binding alone, so it succeeds before the workspace folder exists.
  EXPECT_EQ(status_text(base),
            R"({"app_updater_enabled":false,"company_name":"Acme","company_slug":"acme","config_revision":3,)"
            R"("deployment_id":"dep_acme_prod01","environment":"production","status":"bound"})");
  // The workspace folder does not exist yet: the command fails, nothing is created.
  EXPECT_EQ(deployment_binding_command(base, fixed_user(std::nullopt)).error(), "deployment_workspace_unavailable");
  EXPECT_FALSE(fs::exists(base / "deployments"));
  ASSERT_TRUE(ensure_deployment_workspace(base, "dep_acme_prod01").ok());
  auto context = resolve_binding_workspace(base, kAppVersion, false);
  ASSERT_TRUE(context.ok());
  // The resolved root is in canonical form, so the expected path is made canonical too. Otherwise
  // a link somewhere above the temporary folder would make the two differ.
  EXPECT_EQ(context->workspace_root, fs::canonical(base / "deployments" / "dep_acme_prod01"));
  EXPECT_EQ(context->profile, acme_profile());

  // The catalogue's updater row turns the updater on for its own deployment.
  auto catalog = load_enterprise_catalog();
  // Row 1 must have a profile, since it is dereferenced here. Reordering the catalogue therefore
  // affects this test.
  const DeploymentProfile& production = *catalog->enterprises[1].profile;
  // Plain http is refused for ordinary discovery URLs. It works here because the address and the
  // profile both come from the same catalogue row.
  const std::string discovery = "http://" + catalog->enterprises[1].address + std::string(kDiscoveryPath);
  StoredBinding prod;
  prod.mode = "deployment";
  prod.discovery_url = discovery;
  prod.profile = production;
  prod.accepted_deployments[production.deployment_id] =
      AcceptedDeployment{discovery, production.config_revision, *deployment_profile_sha256(production)};
  ASSERT_TRUE(write_deployment_binding(base, prod).ok());
  auto status = deployment_binding_status(base, kAppVersion, false);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE((*status)["app_updater_enabled"].get<bool>());

  StoredBinding packaged;
  packaged.mode = "packaged-legacy-deployment";
  packaged.packaged_legacy_deployment = PackagedLegacyDeployment{"dep_pack_legacy1", "glimhaven", "Glim", "staging",
                                                                 "quor-legacy", "https://a.example", "https://a.example"};
  ASSERT_TRUE(write_deployment_binding(base, packaged).ok());
  EXPECT_EQ(status_text(base),
            R"({"app_updater_enabled":true,"auth_mode":"quor-legacy","company_name":"Glim","company_slug":"glimhaven",)"
            R"("deployment_id":"dep_pack_legacy1","environment":"staging","persisted":true,"status":"bound"})");
  StoredBinding packaged_without_record;
  packaged_without_record.mode = "packaged-legacy-deployment";
  // The writer accepts a packaged binding that lacks its record. The fault shows up later, when
  // the status or the workspace is asked for.
  ASSERT_TRUE(write_deployment_binding(base, packaged_without_record).ok());
  EXPECT_EQ(status_text(base), "deployment_binding_invalid");
  EXPECT_EQ(resolve_binding_workspace(base, kAppVersion, false).error(), "deployment_binding_invalid");
}

TEST(Workspaces, EnsureOpenAndGuards) {
  TempDir dir;
  const fs::path base = dir.path();
  auto first = ensure_deployment_workspace(base, "dep_acme_prod01");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first->created);
  auto again = ensure_deployment_workspace(base, "dep_acme_prod01");
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->created);
  EXPECT_EQ(again->path, first->path);
  // Creation goes through a folder with a .pending- name that is then renamed, so a finished call
  // must not leave one behind. The search returns 0 exactly when the name starts with that prefix.
  for (const auto& entry : fs::directory_iterator(base / "deployments")) {
    EXPECT_NE(entry.path().filename().string().rfind(".pending-", 0), 0u);
  }
  // The id becomes a folder name, so it is checked by the deployment id rule first, and upper case
  // is refused with that rule's own error.
  EXPECT_EQ(ensure_deployment_workspace(base, "dep_BAD").error(), "deployment_profile_id_invalid");
  // Opening doesn't create a workspace: an id that is well formed but has no folder is an error.
  EXPECT_EQ(open_deployment_workspace(base, "dep_other_deploy").error(), "deployment_workspace_unavailable");

  // A workspace replaced by a link, even to a folder inside the base.
  fs::create_directories(base / "inside");
  fs::create_directory_symlink(base / "inside", base / "deployments" / "dep_linked_deploy");
  EXPECT_EQ(open_deployment_workspace(base, "dep_linked_deploy").error(), "deployment_workspace_unavailable");
  EXPECT_EQ(ensure_deployment_workspace(base, "dep_linked_deploy").error(), "deployment_workspace_unavailable");

  // A deployments folder that is a link: ensure refuses, open accepts a workspace reached through it.
  TempDir other;
  fs::create_directories(other.path() / "real" / "dep_acme_prod01");
  fs::create_directory_symlink(other.path() / "real", other.path() / "deployments");
  // Ensuring is stricter than opening here, because it would have to create folders through the
  // link.
  EXPECT_EQ(ensure_deployment_workspace(other.path(), "dep_acme_prod01").error(), "deployment_workspace_unavailable");
  EXPECT_TRUE(open_deployment_workspace(other.path(), "dep_acme_prod01").ok());
}

TEST(Workspaces, ConcurrentCreatorsNeverBothCreate) {
  // Racing creators: at most one reports "created"; the others find its folder
  // (or lose a same-millisecond pending name). A rename that replaced the
  // winner's empty folder would let two of them report "created".
  for (int round = 0; round < 20; ++round) {
    TempDir dir;
    std::atomic<int> ready{0};
    // The slots start with an error text that the check below doesn't accept, so a thread that
    // never stored its result would fail the test.
    std::vector<Result<EnsuredWorkspace>> results(8, err("not run"));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
      threads.emplace_back([&, i] {
        ready.fetch_add(1);
        // The threads spin until all eight have arrived, which brings their calls as close
        // together as possible. Without this the first could be finished before the last has
        // started.
        while (ready.load() < static_cast<int>(results.size())) {
        }
        // A thread writes only its own slot and the vector keeps its size, so no lock is needed.
        // The results are read after the joins.
        results[i] = ensure_deployment_workspace(dir.path(), "dep_acme_prod01");
      });
    }
    for (auto& t : threads) t.join();
    int created = 0;
    for (const auto& r : results) {
      if (r.ok()) {
        created += r->created ? 1 : 0;
      } else {
        EXPECT_EQ(r.error(), "deployment_workspace_unavailable");
      }
    }
    // Some calls may fail, but one of them must have won, so zero is as wrong as two.
    EXPECT_EQ(created, 1);
    // Callers that lost the race must have cleaned up as well: nothing but the finished workspace
    // may be left.
    for (const auto& entry : fs::directory_iterator(dir.path() / "deployments")) {
      EXPECT_EQ(entry.path().filename(), "dep_acme_prod01");
    }
  }
}

TEST(Workspaces, SelectionWorkspace) {
  TempDir dir;
  const fs::path base = dir.path();
  // A legacy selection whose root is not the base is refused, although the same kind of selection
  // with the base as root works just below.
  EXPECT_EQ(ensure_selection_workspace(base, LegacyRootSelection{base / "elsewhere"}).error(),
            "legacy_workspace_unavailable");
  auto legacy = ensure_selection_workspace(base, LegacyRootSelection{base});
  ASSERT_TRUE(legacy.ok());
  EXPECT_EQ(legacy->workspace_root, base);
  // The legacy root belongs to no deployment, so the context carries a path and neither of the two
  // records.
  EXPECT_FALSE(legacy->profile || legacy->packaged_legacy_deployment);
  // Unlike resolving a stored binding, which fails when the folder is missing, this call creates
  // the deployment's workspace.
  auto deployment = ensure_selection_workspace(base, DeploymentProfileSelection{kAcmeDiscovery, acme_profile()});
  ASSERT_TRUE(deployment.ok());
  EXPECT_TRUE(fs::is_directory(base / "deployments" / "dep_acme_prod01"));
  EXPECT_EQ(deployment->profile, acme_profile());
  // Making the selection also creates its root folder, as the last expectation checks.
  auto selection = legacy_root_selection(base / "fresh");
  ASSERT_TRUE(selection.ok());
  EXPECT_EQ(std::get<LegacyRootSelection>(*selection).root, base / "fresh");
  EXPECT_TRUE(fs::is_directory(base / "fresh"));
}

TEST(Clock, NowIsMilliseconds) {
  const auto now = now_unix_ms();
  // The bounds are wide but catch a wrong unit: a count of seconds would be a thousand times too
  // small, a count of microseconds a thousand times too large.
  EXPECT_GT(now, 1600000000000ULL);
  EXPECT_LT(now, 4000000000000ULL);
}

TEST(BaseFolder, FallbackCannotBeWritten) {
  const fs::path fallback = build_source_root();
  EXPECT_TRUE(fallback.is_absolute());
  std::error_code ec;
  // The test depends on the process having no means to create folders below the build source root.
  // The overload with an error code returns the refusal as a value instead of throwing.
  fs::create_directories(fallback / "control", ec);
  EXPECT_TRUE(ec);
  EXPECT_EQ(write_deployment_binding(fallback, acme_binding()).error(), "deployment_binding_write_failed");
}

TEST(RuntimeContext, ParkedSelectionWinsOverTheStoredBinding) {
  TempDir dir;
  const fs::path base = dir.path();
  record_workspace_base_root(base);
  // The base folder keeps its first value for the whole process. Stopping here prevents the rest
  // from working on a folder recorded by someone else.
  ASSERT_EQ(workspace_base_root(), base);
  // This is a reference to the slot the resolver reads, so assigning to it below parks a selection
  // without any further call.
  auto& slot = pending_deployment_selection();

  // Nothing parked, nothing stored (even with legacy data present).
  write_file(base / "quor" / "settings.json", "{}");
  auto unbound = async::block_on(resolve_runtime_deployment_context());
  // Legacy data alone is not enough, because the resolver doesn't bind it. That is done by
  // init_deployment_binding, which this test doesn't call.
  EXPECT_EQ(unbound.error(), "deployment_binding_required");

  StoredBinding legacy;
  legacy.mode = "legacy-root";
  legacy.legacy_root_preserved = true;
  ASSERT_TRUE(write_deployment_binding(base, legacy).ok());
  auto stored = async::block_on(resolve_runtime_deployment_context());
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored->workspace_root, base);
  EXPECT_FALSE(stored->profile);

  // The legacy binding is still stored, so a deployment result can only come from the slot. The
  // workspace folder didn't exist yet, so resolving a parked selection also creates it.
  slot.selection = DeploymentProfileSelection{kAcmeDiscovery, acme_profile()};
  auto parked = async::block_on(resolve_runtime_deployment_context());
  ASSERT_TRUE(parked.ok()) << parked.error();
  EXPECT_EQ(parked->workspace_root, fs::canonical(base / "deployments" / "dep_acme_prod01"));
  EXPECT_EQ(parked->profile, acme_profile());

  // A parked selection that fails is not replaced by the stored binding, which would have
  // resolved. Its error is returned.
  slot.selection = LegacyRootSelection{base / "other"};
  EXPECT_EQ(async::block_on(resolve_runtime_deployment_context()).error(), "legacy_workspace_unavailable");
  // The slot outlives this test, so a selection left in it would override the binding for later
  // callers in the process.
  slot.selection.reset();
}

}  // namespace
}  // namespace quor::binding::test
