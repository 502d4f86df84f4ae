/*
 * Turns the current deployment binding into a workspace folder, a deployment context or a logout
 * pair, asking the binding layer anew on each call and holding no state of its own here.
 */
#include "workspace/root.hpp"

#include "deployment_binding/runtime_context.hpp"
#include "service_credentials/service_credentials.hpp"
#include "workspace/layout.hpp"

namespace quor::workspace {
namespace fs = std::filesystem;

fs::path resolve_workspace_root() {
  return binding::binding_workspace_or_unbound(binding::workspace_base_root(), binding::kAppVersion, false);
}

async::Task<Result<binding::DeploymentContext>> resolve_workspace_context() {
  return binding::resolve_runtime_deployment_context();
}

Result<LogoutContext> resolve_logout_context() {
  auto bound = binding::resolve_binding_workspace(binding::workspace_base_root(), binding::kAppVersion, false);
  if (!bound.ok()) return std::move(bound).take_error();
  if (!bound->profile) return LogoutContext{};
  // Reads the user from the same binding result that supplies the deployment id, so both halves of
  // the pair come from one lookup.
  auto user = service_credentials::read_current_user_id(bound->workspace_root);
  if (!user.ok()) return std::move(user).take_error();
  if (!*user) return LogoutContext{};
  return LogoutContext{std::make_pair(bound->profile->deployment_id, **user)};
}

bool any_session_running() { return any_session_running_under(resolve_workspace_root()); }

}  // namespace quor::workspace
