#pragma once
// Guards for folders the core creates or opens below the active workspace
// root on behalf of a command: a folder must be a real directory (not a
// symbolic link), creation goes one level at a time without passing through a
// link or a file, and the result must stay under the root.

#include <filesystem>
#include <string_view>

#include "platform/core/result.hpp"

namespace quor::workspace {

// The canonical path of a real directory, or an error naming `label`.
Result<std::filesystem::path> checked_real_directory(const std::filesystem::path& folder, std::string_view label);

// Makes sure `target` (root joined with plain folder names) exists as a real
// directory under `root`, creating missing levels one at a time.
// `canonical_root` is what checked_real_directory returned for `root`.
Status ensure_workspace_folder(const std::filesystem::path& root, const std::filesystem::path& canonical_root,
                               const std::filesystem::path& target, std::string_view label);

// Component-wise prefix test: does `path` lie under (or equal) `base`?
bool path_is_under(const std::filesystem::path& path, const std::filesystem::path& base);

// Canonical path (links, "." and ".." resolved) of an existing file or folder.
// A path holding a NUL byte fails with EINVAL's text.
Result<std::filesystem::path> canonicalize(const std::filesystem::path& path);

}  // namespace quor::workspace
