#pragma once
// The binding status object shown to the page, the command answer built on
// it, and the commit of a login's selection (which answers with the status).
// Objects are generic JSON: their keys go out sorted.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "deployment_binding/deployment_binding.hpp"
#include "platform/json/json.hpp"

namespace quor::binding {

Result<json::Json> deployment_binding_status(const fs::path& base, std::string_view app_version,
                                             bool legacy_fallback);

// Reads the current user id of a workspace's settings file (nullopt: none).
using CurrentUserReader = std::function<Result<std::optional<std::string>>(const fs::path& workspace_root)>;

// Body of the synchronous command `quor_get_deployment_binding` for a base
// folder: the status plus `has_login_selection`.
Result<json::Json> deployment_binding_command(const fs::path& base, const CurrentUserReader& read_current_user_id);
// The command as registered: workspace_base_root(), "0.2.45" and the
// service-credential settings reader.
Result<json::Json> quor_get_deployment_binding();

// Commits a login's selection to the binding file and answers with the status.
Result<json::Json> resolve_deployment_binding(const fs::path& base, DeploymentSelection selection,
                                              std::string_view app_version);

}  // namespace quor::binding
