#pragma once
// Plain one-attempt file writes and copies for the local-file commands; the
// error is the system's text ("<message> (os error N)").

#include <filesystem>
#include <string_view>

#include "platform/core/result.hpp"

namespace quor::workspace {

// Creates or truncates `path` and writes exactly `bytes`.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Copies a regular file over `to` (created or replaced). Copying a file onto
// itself (same device and inode, also through a link) is refused with EINVAL's
// text, so the source is never truncated.
Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// stat (links followed) says regular file.
bool is_regular_file_following_links(const std::filesystem::path& path);

}  // namespace quor::workspace
