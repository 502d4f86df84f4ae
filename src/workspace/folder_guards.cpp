/*
 * Checks that folders lie inside a workspace and creates missing ones one level at a time.
 * ensure_workspace_folder first compares the paths as text, then inspects each component on disk
 * without following links, and finally resolves the finished folder and compares it with the
 * canonical root. path_is_under serves both comparisons and never touches the disk. Refusals carry
 * the caller's label in their message.
 */
#include "workspace/folder_guards.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "platform/text/text.hpp"

namespace quor::workspace {
namespace fs = std::filesystem;

namespace {

std::string display(const fs::path& p) { return text::lossy_utf8(p.native()); }

std::string fill(std::string_view pattern, std::string_view a) {
  std::string out(pattern);
  const auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, a);
  return out;
}

std::string fill3(std::string_view pattern, std::string_view label, std::string_view path, std::string_view error) {
  return fill(fill(fill(pattern, label), path), error);
}

}  // namespace

// Compares whole components, so "/w/ab" is not under "/w/a", while a path is under itself. Nothing
// is normalised: ".." counts as an ordinary component, and callers must deal with it.
bool path_is_under(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty() && std::next(b) == base.end()) break;  // trailing separator of base
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

Result<fs::path> canonicalize(const fs::path& path) {
  // The system would see only the part before a NUL byte: "a.m4a\0/../x"
  // must not come back as "a.m4a".
  if (path.native().find('\0') != std::string::npos) return err(text::os_error_text(EINVAL));
  // realpath allocates the result with malloc, hence the deleter is free. It needs an existing
  // path, so a missing one comes back as an error.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return err(text::os_error_text(errno));
  return fs::path(resolved.get());
}

Result<fs::path> checked_real_directory(const fs::path& folder, std::string_view label) {
  // lstat looks at the name itself; stat would follow a link and report the directory behind it.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    return err(fill3("Could not inspect {} folder {}: {}", label, display(folder), text::os_error_text(errno)));
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    return err(fill("The {} folder must be a real directory.", label));
  }
  auto canonical = canonicalize(folder);
  if (!canonical.ok()) {
    return err(fill3("Could not resolve {} folder {}: {}", label, display(folder), canonical.error()));
  }
  return canonical;
}

Status ensure_workspace_folder(const fs::path& root, const fs::path& canonical_root, const fs::path& target,
                               std::string_view label) {
  const std::string outside = fill("The {} folder must stay under the active workspace.", label);
  if (!path_is_under(target, root)) return err(outside);
  const fs::path below = target.lexically_relative(root);

  fs::path current = root;
  for (const auto& component : below) {
    if (component.empty() || component == ".") continue;
    // The prefix check alone lets "/w/a/../../x" pass for root "/w", so the climb is refused here.
    if (component == "..") return err(outside);
    current /= component;
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        return err(fill3("Could not inspect {} folder {}: {}", label, display(current), text::os_error_text(errno)));
      }
      if (::mkdir(current.c_str(), 0755) != 0) {
        return err(fill3("Could not create {} folder {}: {}", label, display(current), text::os_error_text(errno)));
      }
      // A component just created as a directory needs no type check; the next one is made inside
      // it.
      continue;
    }
    if (S_ISLNK(st.st_mode)) return err(fill("The {} folder cannot traverse a symbolic link.", label));
    if (!S_ISDIR(st.st_mode)) return err(fill("The {} path contains a non-directory component.", label));
  }

  auto canonical_target = checked_real_directory(target, label);
  if (!canonical_target.ok()) return std::move(canonical_target).take_error();
  // Both sides are resolved here, as the root may itself be reached through a link: with "/w"
  // linking to "/data/w", the target "/w/a" becomes "/data/w/a" and must be compared with
  // "/data/w".
  if (!path_is_under(*canonical_target, canonical_root)) return err(outside);
  return ok();
}

}  // namespace quor::workspace
