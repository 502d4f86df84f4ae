#pragma once
// Local paths handed over by the page (staged sources, recordings, paths the
// runtime reported relative to a user folder, "file://" forms), confined to
// the workspace's data folder <root>/quor.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.hpp"

namespace quor::workspace {

// The signed-in user's own folders under <root>/quor/users: the one the
// layout names for the id (for no user, the folder of no account) and, where
// it differs, the one named by the id itself.
std::vector<std::filesystem::path> own_user_folders(const std::filesystem::path& root,
                                                    const std::optional<std::string>& user_id);

// A relative path that names a user's file is looked for in the own folders
// only (each one's cache/brain first), and a file in any other account's
// folder is refused, however the path reaches it.
Result<std::filesystem::path> resolve_local_path(std::string_view path, const std::filesystem::path& root,
                                                 const std::optional<std::string>& user_id);

// A regular file inside the signed-in user's own folder (recordings).
Result<std::filesystem::path> check_local_media_path(std::string_view path, const std::filesystem::path& root,
                                                     const std::optional<std::string>& user_id);

// A file a recording job of the runtime reads: a regular file in one of the
// own folders or, with `staged_allowed`, in <root>/quor/staged-sources.
// Anything else answers the data folder's refusal.
Result<std::filesystem::path> check_recording_job_file(std::string_view path, const std::filesystem::path& root,
                                                       const std::optional<std::string>& user_id,
                                                       bool staged_allowed);

bool is_user_folder_name(std::string_view name);

// The path as handed to the desktop, without an extended-length prefix, and
// shorter than 4,096 bytes.
inline constexpr std::size_t kDesktopPathLimitBytes = 4096;
Result<std::string> check_desktop_path_length(std::string_view path);

}  // namespace quor::workspace
