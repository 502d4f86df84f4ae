#pragma once
// File helpers of the deployment binding module (internal).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quor::binding::detail {

// Reads a whole file that must be a regular file (opened without blocking, so
// a FIFO in its place is refused instead of waited on). nullopt on any failure.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

// Replaces folder/name through a fresh ".atomicwriteXXXXXX" folder holding
// "tmpfile.tmp": write, fsync, rename over the target, fsync the folder, and
// remove the temporary folder (also after a failure). False on any failure.
bool atomic_replace(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

// `path` lies inside (or is) `root`, compared component by component.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace quor::binding::detail
