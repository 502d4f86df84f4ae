/*
 * Maps the binding record under a base folder to the workspace that a request works in, and finds,
 * opens or creates the folders involved. A stored record passes through load_deployment_binding,
 * which picks a kind, and resolve_binding_workspace, which turns that kind into a
 * DeploymentContext or an error. A login's selection takes ensure_selection_workspace instead,
 * which may create the deployment folder first. On both routes a deployment folder is handed out
 * by open_deployment_workspace, after its checks. The base folder is the state shared here,
 * guarded by g_base_mutex; until it is recorded, the parent of the build source folder stands in
 * for it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>

#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/fs_util.hpp"

#ifndef QUOR_BUILD_SOURCE_DIR
// Nothing can be created below /proc, so writes before start-up has recorded
// the real base folder fail instead of landing somewhere unexpected.
#define QUOR_BUILD_SOURCE_DIR "/proc/quor-unset-base/source"
#endif

namespace quor::binding {

namespace {

std::mutex g_base_mutex;
// Read and written under g_base_mutex; workspace_base_root returns a copy, so no reference
// outlives the lock.
std::optional<fs::path> g_base_folder;

}  // namespace

// With the fallback define, "/proc/quor-unset-base/source" gives "/proc/quor-unset-base". A path
// without a usable parent, such as "source" (empty parent) or "/" (its own parent), is returned
// unchanged.
fs::path build_source_root() {
  const fs::path fixed(QUOR_BUILD_SOURCE_DIR);
  const fs::path parent = fixed.parent_path();
  return parent.empty() || parent == fixed ? fixed : parent;
}

fs::path workspace_base_root() {
  std::lock_guard lock(g_base_mutex);
  return g_base_folder ? *g_base_folder : build_source_root();
}

// The first recorded folder wins and later calls are ignored, so the base cannot move once it has
// been set.
void record_workspace_base_root(const fs::path& folder) {
  std::lock_guard lock(g_base_mutex);
  if (!g_base_folder) g_base_folder = folder;
}

// A clock set before the epoch reads as 0, because a negative count cast to unsigned would become
// a huge timestamp.
std::uint64_t now_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Compares components as text and does not touch the disk: "/a/b/" equals "/a/b", but "/a/./b" or
// a symlink to the same folder does not.
bool same_path(const fs::path& a, const fs::path& b) {
  auto x = a.begin();
  auto y = b.begin();
  for (; x != a.end() && y != b.end(); ++x, ++y) {
    if (*x != *y) return false;
  }
  // A trailing separator shows up as one empty component; ignore it.
  while (x != a.end() && x->empty()) ++x;
  while (y != b.end() && y->empty()) ++y;
  return x == a.end() && y == b.end();
}

// Without a stored record the result depends on legacy_fallback: false returns the default
// ActiveBinding, true reports the legacy root with persisted false. In the fallback a failed
// legacy check is an error, while a check that succeeds without finding a folder still gives the
// legacy root.
Result<ActiveBinding> load_deployment_binding(const fs::path& base, std::string_view app_version,
                                              bool legacy_fallback) {
  auto stored = read_deployment_binding(base, app_version);
  if (!stored.ok()) return std::move(stored).take_error();
  ActiveBinding active;
  if (!*stored) {
    if (!legacy_fallback) return active;
    auto legacy = check_legacy_workspace(base);
    if (!legacy.ok()) return std::move(legacy).take_error();
    active.kind = ActiveBinding::Kind::LegacyRoot;
    active.persisted = false;
    return active;
  }
  StoredBinding& b = **stored;
  if (b.mode == "legacy-root") {
    active.kind = ActiveBinding::Kind::LegacyRoot;
    active.persisted = true;
  } else if (b.mode == "packaged-legacy-deployment") {
    active.kind = ActiveBinding::Kind::PackagedLegacy;
    active.stored = std::move(b);
  } else {
    // Every mode string other than the two tested above lands here, so a new mode needs its own
    // branch before this one.
    active.kind = ActiveBinding::Kind::Deployment;
    active.stored = std::move(b);
  }
  return active;
}

// Binds an unbound base to its legacy root when legacy data is found, and writes that choice to
// disk. An existing binding, a load error or a base without legacy data comes back as loaded, with
// nothing written.
Result<ActiveBinding> init_deployment_binding(const fs::path& base, std::string_view app_version) {
  auto active = load_deployment_binding(base, app_version, false);
  if (!active.ok() || active->kind != ActiveBinding::Kind::Unbound) return active;
  auto legacy = detect_legacy_workspace_data(base);
  if (!legacy.ok()) return std::move(legacy).take_error();
  if (!*legacy) return active;
  StoredBinding b;
  b.schema_version = 1;
  b.mode = "legacy-root";
  b.legacy_root_preserved = true;
  b.updated_at_ms = now_unix_ms();
  // The write comes before the answer is built, so persisted is reported true only once the record
  // has been stored.
  QUOR_TRY_STATUS(write_deployment_binding(base, b));
  ActiveBinding bound;
  bound.kind = ActiveBinding::Kind::LegacyRoot;
  bound.persisted = true;
  return bound;
}

// A legacy folder alone is not enough: it must hold settings.json, users.json or a users folder
// with at least one entry. A check that fails is returned as an error, so callers don't mistake an
// unreadable workspace for an empty one.
Result<bool> detect_legacy_workspace_data(const fs::path& base) {
  auto legacy = check_legacy_workspace(base);
  if (!legacy.ok()) return std::move(legacy).take_error();
  if (!*legacy) return false;
  const fs::path& folder = **legacy;
  auto settings = check_legacy_entry(folder / "settings.json", folder, false);
  if (!settings.ok()) return std::move(settings).take_error();
  auto users_json = check_legacy_entry(folder / "users.json", folder, false);
  if (!users_json.ok()) return std::move(users_json).take_error();
  auto users = check_legacy_entry(folder / "users", folder, true);
  if (!users.ok()) return std::move(users).take_error();
  bool users_has_entry = false;
  if (*users) {
    DIR* dir = ::opendir((*users)->c_str());
    if (dir == nullptr) return err("legacy_workspace_unavailable");
    for (;;) {
      // readdir returns null both at the end and on failure; clearing errno before each call is
      // what tells the two apart below.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        const int e = errno;
        ::closedir(dir);
        if (e != 0) return err("legacy_workspace_unavailable");
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      users_has_entry = true;
      ::closedir(dir);
      break;
    }
  }
  return settings->has_value() || users_json->has_value() || users_has_entry;
}

// The kind decides which part of the context is filled: a legacy root sets just the folder, the
// other two also copy their deployment or profile. Deployment folders are opened, not created, so
// a bound deployment whose folder has gone is an error.
Result<DeploymentContext> resolve_binding_workspace(const fs::path& base, std::string_view app_version,
                                                    bool legacy_fallback) {
  auto active = load_deployment_binding(base, app_version, legacy_fallback);
  if (!active.ok()) return std::move(active).take_error();
  DeploymentContext context;
  switch (active->kind) {
    case ActiveBinding::Kind::Unbound:
      return err("deployment_binding_required");
    case ActiveBinding::Kind::LegacyRoot:
      context.workspace_root = base;
      return context;
    case ActiveBinding::Kind::PackagedLegacy: {
      // The kind comes from the mode string alone, so the matching payload has to be checked
      // before it is dereferenced.
      if (!active->stored || !active->stored->packaged_legacy_deployment) return err("deployment_binding_invalid");
      const auto& packaged = *active->stored->packaged_legacy_deployment;
      auto folder = open_deployment_workspace(base, packaged.deployment_id);
      if (!folder.ok()) return std::move(folder).take_error();
      context.workspace_root = *folder;
      context.packaged_legacy_deployment = packaged;
      return context;
    }
    case ActiveBinding::Kind::Deployment: {
      if (!active->stored || !active->stored->profile) return err("deployment_binding_invalid");
      const auto& profile = *active->stored->profile;
      auto folder = open_deployment_workspace(base, profile.deployment_id);
      if (!folder.ok()) return std::move(folder).take_error();
      context.workspace_root = *folder;
      context.profile = profile;
      return context;
    }
  }
  return err("deployment_binding_invalid");
}

// Turns each resolve failure, not just an unbound base, into the placeholder path
// base/control/unbound. The path is only composed here, not created, and the reason for the
// failure is dropped.
fs::path binding_workspace_or_unbound(const fs::path& base, std::string_view app_version, bool legacy_fallback) {
  auto context = resolve_binding_workspace(base, app_version, legacy_fallback);
  if (context.ok()) return context->workspace_root;
  return base / "control" / "unbound";
}

Result<fs::path> open_deployment_workspace(const fs::path& base, std::string_view deployment_id) {
  // The id becomes a path component below, so it is validated before any path is built from it.
  QUOR_TRY_STATUS(validate_deployment_id(deployment_id));
  const auto fail = [] { return err("deployment_workspace_unavailable"); };
  std::error_code ec;
  const fs::path canonical_base = fs::canonical(base, ec);
  if (ec) return fail();
  const fs::path folder = base / "deployments" / std::string(deployment_id);
  struct stat st {};
  // lstat does not follow links, so a symlink in the deployment's place is refused even when it
  // points to a folder.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail();
  const fs::path canonical = fs::canonical(folder, ec);
  // lstat covers just the last component; a symlinked parent such as "deployments" could still
  // lead outside the base. Comparing the resolved paths catches that.
  if (ec || !detail::is_inside(canonical, canonical_base)) return fail();
  return canonical;
}

// Returns the folder and whether this call created it, which a caller needs to know before undoing
// a failed commit. A new folder is made under a pending name and then renamed into place, so
// callers racing for the same id end up with one folder and a single creator.
Result<EnsuredWorkspace> ensure_deployment_workspace(const fs::path& base, std::string_view deployment_id) {
  QUOR_TRY_STATUS(validate_deployment_id(deployment_id));
  const auto fail = [] { return err("deployment_workspace_unavailable"); };
  auto deployments = ensure_safe_directory(base, "deployments", "deployment_workspace_unavailable");
  if (!deployments.ok()) return std::move(deployments).take_error();
  const fs::path target = *deployments / std::string(deployment_id);
  const auto opened = [&](bool created) -> Result<EnsuredWorkspace> {
    auto folder = open_deployment_workspace(base, deployment_id);
    if (!folder.ok()) return std::move(folder).take_error();
    return EnsuredWorkspace{*folder, created};
  };
  struct stat st {};
  // stat is just a test for existence; opened still runs the full checks, so a file or symlink
  // found at the target is refused rather than used.
  if (::stat(target.c_str(), &st) == 0) return opened(false);

  const fs::path pending = *deployments / (".pending-" + std::string(deployment_id) + "-" +
                                           std::to_string(::getpid()) + "-" + std::to_string(now_unix_ms()));
  if (::mkdir(pending.c_str(), 0777) != 0) return fail();
  // Never replace: a folder that appeared meanwhile (even an empty one) wins.
  if (::renameat2(AT_FDCWD, pending.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return opened(true);
  ::rmdir(pending.c_str());
  // The rename may have lost to another creator, in which case the target now exists and is opened
  // as not created. If it is still missing, the rename failed for another reason.
  if (::stat(target.c_str(), &st) != 0) return fail();
  return opened(false);
}

Result<DeploymentContext> ensure_selection_workspace(const fs::path& base, const DeploymentSelection& selection) {
  DeploymentContext context;
  if (const auto* legacy = std::get_if<LegacyRootSelection>(&selection)) {
    // A legacy selection is valid solely for the base it was made for, so one parked for another
    // base is refused.
    if (!same_path(legacy->root, base)) return err("legacy_workspace_unavailable");
    auto checked = check_legacy_workspace(base);
    if (!checked.ok()) return std::move(checked).take_error();
    context.workspace_root = legacy->root;
    return context;
  }
  if (const auto* packaged = std::get_if<PackagedLegacySelection>(&selection)) {
    auto folder = ensure_deployment_workspace(base, packaged->deployment.deployment_id);
    if (!folder.ok()) return std::move(folder).take_error();
    context.workspace_root = folder->path;
    context.packaged_legacy_deployment = packaged->deployment;
    return context;
  }
  const auto& deployment = std::get<DeploymentProfileSelection>(selection);
  auto folder = ensure_deployment_workspace(base, deployment.profile.deployment_id);
  if (!folder.ok()) return std::move(folder).take_error();
  context.workspace_root = folder->path;
  context.profile = deployment.profile;
  return context;
}

// Creates the base folder first so that the legacy check and the returned selection refer to a
// folder that exists.
Result<DeploymentSelection> legacy_root_selection(const fs::path& base) {
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return err("legacy_workspace_unavailable");
  auto checked = check_legacy_workspace(base);
  if (!checked.ok()) return std::move(checked).take_error();
  return DeploymentSelection(LegacyRootSelection{base});
}

}  // namespace quor::binding
