/*
 * Turns a loosely written artifact reference into the canonical path of an existing regular file
 * in the current user's folders. The text is cut into components, matched against three accepted
 * shapes and rebuilt as one or two candidates, each paired with the folder it must stay in. The
 * candidates are then resolved on disk and their containment is checked again on the real paths,
 * because a reference without ".." can still lead elsewhere through a symbolic link.
 */
#include "workspace/artifact_paths.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/text/text.hpp"
#include "workspace/folder_guards.hpp"
#include "workspace/layout.hpp"

namespace quor::workspace {
namespace fs = std::filesystem;

namespace {

using Components = std::vector<std::string>;

// Empty parts are kept: "a//b" gives "a", "", "b", and a trailing slash gives a last "".
// resolve_artifact_path relies on this to refuse such references.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto slash = s.find('/', start);
    parts.push_back(s.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

bool word(const std::string& component, std::string_view fixed) { return text::ascii_iequals(component, fixed); }

// Fixed words are joined in their canonical spelling (the file system is case
// sensitive); every other component keeps the reference's letters.
Components canonical_words(Components parts) {
  if (!parts.empty() && word(parts[0], "workspace")) {
    parts[0] = "workspace";
  } else if (parts.size() >= 3 && word(parts[0], "sources") && word(parts[1], "processed")) {
    parts[0] = "sources";
    parts[1] = "processed";
  }
  return parts;
}

// `workspace` alone is enough here, while `sources/processed` needs at least one component after
// it. A folder that passes is turned down later by the regular-file test.
bool user_relative(const Components& parts) {
  if (!parts.empty() && word(parts[0], "workspace")) return true;
  return parts.size() >= 3 && word(parts[0], "sources") && word(parts[1], "processed");
}

fs::path join(fs::path base, const Components& parts) {
  for (const auto& p : parts) base /= p;
  return base;
}

struct Candidate {
  fs::path path;
  fs::path allowed_root;
};

bool is_regular_file_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<fs::path> resolve_artifact_path(const fs::path& workspace_root, std::string_view reference) {
  const std::string trimmed(text::trim(reference));
  if (trimmed.empty()) return err("Artifact file is missing");

  auto root = canonicalize(workspace_root);
  if (!root.ok()) return std::move(root).take_error();
  const fs::path& r = *root;

  // Converting before the leading-slash test lets "workspace\a.md" through and refuses "\a.md" as
  // absolute.
  std::string normalized = trimmed;
  for (char& c : normalized) {
    if (c == '\\') c = '/';
  }
  if (normalized.front() == '/') return err("Artifact path must be relative to the workspace");

  const Components parts = split(normalized);
  for (const auto& p : parts) {
    if (p.empty() || p == "." || p == "..") return err("Artifact path is not allowed");
  }

  const std::string user = user_folder_name(r);
  const fs::path user_folder = user_dir(r);
  const auto same_user = [&](const std::string& component) {
    return component.size() == user.size() && text::ascii_iequals(component, user);
  };

  std::vector<Candidate> candidates;
  const std::size_t n = parts.size();
  // "private-data/quor/users/u1/workspace/a.md" has six parts: the first four lead to the user,
  // and `rest` is {workspace, a.md}. Candidate order matters, as a file in the user folder wins
  // over the one under private-data.
  if (n >= 5 && word(parts[0], "private-data") && word(parts[1], "quor") && word(parts[2], "users")) {
    const Components rest(parts.begin() + 4, parts.end());
    if (!same_user(parts[3]) || !user_relative(rest)) return err("Artifact path is not allowed");
    const Components joined = canonical_words(rest);
    const fs::path private_root = r / "private-data" / "quor" / "users" / user;
    candidates.push_back({join(user_folder, joined), user_folder});
    candidates.push_back({join(private_root, joined), private_root});
  } else if (n >= 4 && word(parts[0], "quor") && word(parts[1], "users")) {
    const Components rest(parts.begin() + 3, parts.end());
    if (!same_user(parts[2]) || !user_relative(rest)) return err("Artifact path is not allowed");
    candidates.push_back({join(user_folder, canonical_words(rest)), user_folder});
  } else {
    if (!user_relative(parts)) return err("Artifact path is not allowed");
    const Components joined = canonical_words(parts);
    candidates.push_back({join(user_folder, joined), user_folder});
    // The short form may also name a file in the root's own workspace folder, tried second.
    if (word(parts[0], "workspace")) candidates.push_back({join(r, joined), r / "workspace"});
  }

  // A candidate that cannot be resolved gives way to the next one, but one that resolves outside
  // its bounds ends the search with an error.
  for (const auto& [candidate, allowed] : candidates) {
    auto allowed_canonical = canonicalize(allowed);
    if (!allowed_canonical.ok()) continue;
    if (!path_is_under(*allowed_canonical, r)) return err("Artifact path escapes the workspace");
    auto candidate_canonical = canonicalize(candidate);
    if (!candidate_canonical.ok()) continue;
    if (!path_is_under(*candidate_canonical, *allowed_canonical)) return err("Artifact path escapes its allowed root");
    if (is_regular_file_following_links(*candidate_canonical)) return *candidate_canonical;
  }
  return err("Artifact is not a file");
}

}  // namespace quor::workspace
