#pragma once
// The recorder folders wired to the workspace module (folder guards, the
// case-insensitive user folder), the credentials module (current user id)
// and the root that resolve_workspace_context gave the command.

#include <filesystem>

#include "platform/core/result.hpp"
#include "tq19_opus/tq19_opus.hpp"

namespace quor::ble {

// `root`: the workspace root of the awaited resolve_workspace_context, or its
// error text (returned unchanged by the commands).
tq19::RecordingsWorkspace recordings_workspace_for(Result<std::filesystem::path> root);

}  // namespace quor::ble
