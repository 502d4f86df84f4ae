/*
 * Builds the set of callbacks through which the recorder folders are reached: each one forwards to
 * a workspace or credentials function, except the root callback, which answers with the result
 * passed in, success or error alike.
 */
#include "ble/workspace_adapter.hpp"

#include "service_credentials/service_credentials.hpp"
#include "workspace/folder_guards.hpp"
#include "workspace/layout.hpp"

namespace quor::ble {

tq19::RecordingsWorkspace recordings_workspace_for(Result<std::filesystem::path> root) {
  tq19::RecordingsWorkspace ws;
  // The result is captured by value and copied out on each call, so the callback can outlive this
  // function and repeated calls give the same root or error.
  ws.workspace_root = [root = std::move(root)]() -> Result<std::filesystem::path> { return root; };
  ws.current_user_id = [](const std::filesystem::path& r) { return service_credentials::read_current_user_id(r); };
  ws.checked_real_directory = [](const std::filesystem::path& dir, std::string_view label) {
    return workspace::checked_real_directory(dir, label);
  };
  ws.ensure_workspace_folder = [](const std::filesystem::path& r, const std::filesystem::path& canonical_root,
                                  const std::filesystem::path& folder, std::string_view label) {
    return workspace::ensure_workspace_folder(r, canonical_root, folder, label);
  };
  // The folder is named by the user id itself; an existing folder spelled
  // with other letter case is the same user's.
  ws.user_folder = [](const std::filesystem::path& r, std::string_view user_id) -> Result<std::filesystem::path> {
    return workspace::user_folder_path(r, user_id, user_id);
  };
  return ws;
}

}  // namespace quor::ble
