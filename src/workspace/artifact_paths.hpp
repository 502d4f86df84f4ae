#pragma once
// Artifact references ("workspace/周报.docx", "quor/users/<u>/workspace/a.md",
// "private-data/quor/users/<u>/...") resolved to one existing regular file
// inside the signed-in user's part of the workspace.

#include <filesystem>
#include <string_view>

#include "platform/core/result.hpp"

namespace quor::workspace {

Result<std::filesystem::path> resolve_artifact_path(const std::filesystem::path& workspace_root,
                                                    std::string_view reference);

}  // namespace quor::workspace
