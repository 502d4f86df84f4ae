#include "deployment_binding/runtime_context.hpp"

namespace quor::binding {

PendingSelectionSlot& pending_deployment_selection() {
  static PendingSelectionSlot slot;
  return slot;
}

async::Task<Result<DeploymentContext>> resolve_runtime_deployment_context() {
  auto& slot = pending_deployment_selection();
  auto guard = co_await slot.mutex.lock();
  if (slot.selection) {
    const DeploymentSelection selection = *slot.selection;
    const fs::path base = workspace_base_root();
    // Still holding the slot: a login replacing or clearing it waits for this.
    co_return ensure_selection_workspace(base, selection);
  }
  guard.unlock();
  const fs::path base = workspace_base_root();
  co_return resolve_binding_workspace(base, kAppVersion, false);
}

}  // namespace quor::binding
