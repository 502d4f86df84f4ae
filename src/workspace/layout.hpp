#pragma once
// The workspace folder tree below the active root, and how a user's folder is
// named and found.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor::workspace {

inline constexpr std::string_view kDefaultUserFolder = "quor-default";

// Folder name for a stored user id: Unicode trim, full lower-casing, every
// character outside [a-z0-9._-] collapsed into single '_', '_' trimmed at both
// ends, "quor-default" when nothing is left.
std::string user_folder_name_from_id(std::string_view user_id);

// Reads <root>/quor/settings.json once (no retries) and applies the rule to its
// `current_user_id`; any failure gives "quor-default".
std::string user_folder_name(const std::filesystem::path& root);

// <root>/quor/users/<name>, on a case-sensitive file system. The runtime names
// a user's folder by the raw stored id ("Wang.Li") while the core's own rule
// lower-cases it ("wang.li"): both must meet in one folder. Prefers an entry
// spelled exactly as asked, else an entry equal under ASCII case folding (the
// byte-wise smallest when several), else — when nothing exists yet — the
// spelling of `stored_id` if it folds to the same name, else `name` itself.
// Never creates anything.
std::filesystem::path user_folder_path(const std::filesystem::path& root, std::string_view name,
                                       std::optional<std::string_view> stored_id = std::nullopt);

// <root>/quor/users/<user_folder_name(root)>, found through user_folder_path.
std::filesystem::path user_dir(const std::filesystem::path& root);

// The raw `current_user_id` of <root>/quor/settings.json, trimmed, or nothing.
std::optional<std::string> stored_user_id(const std::filesystem::path& root);

// True when some session of some user under <root>/quor/users has
// session.json with "status": "running". Linked folders are not entered;
// every failure counts as "not running".
bool any_session_running_under(const std::filesystem::path& root);

// lstat says symbolic link. The one test of "linked" used across the module.
bool is_symlink_no_follow(const std::filesystem::path& path);

// The entry names of a folder without "." and ".."; empty when it can't be read.
std::vector<std::string> list_names(const std::filesystem::path& folder);

}  // namespace quor::workspace
