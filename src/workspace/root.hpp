#pragma once
// The active workspace root and the contexts derived from it. Every call reads
// the binding again, so a login or logout takes effect at the next call.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "deployment_binding/deployment_binding.hpp"
#include "platform/async/async.hpp"
#include "platform/core/result.hpp"

namespace quor::workspace {

// The bound workspace, or <base>/control/unbound. Never fails, never creates.
std::filesystem::path resolve_workspace_root();

// The parked login selection's workspace while a login is between its
// selection and its commit, else the bound workspace (or the binding's error).
async::Task<Result<binding::DeploymentContext>> resolve_workspace_context();

// (deployment id, current user id) of a bound deployment with a signed-in
// user; nothing for legacy bindings or when nobody is signed in.
using LogoutContext = std::optional<std::pair<std::string, std::string>>;
Result<LogoutContext> resolve_logout_context();

// Any conversation session of any user of the active workspace still running.
bool any_session_running();

}  // namespace quor::workspace
