#pragma once
// The pending login selection and the runtime deployment context: the single
// place that decides which workspace and deployment a runtime request, a
// runtime start or a workspace command works with.

#include <optional>

#include "deployment_binding/deployment_binding.hpp"
#include "platform/async/async.hpp"

namespace quor::binding {

// Process-wide slot between the two halves of a login. Lock `mutex` before
// touching `selection`. Filled only by the login's selection, emptied by the
// login flow after the commit or a failed login.
struct PendingSelectionSlot {
  async::AsyncMutex mutex;
  std::optional<DeploymentSelection> selection;
};
PendingSelectionSlot& pending_deployment_selection();

// The parked selection's workspace (created when missing) while one is
// parked, else the stored binding's workspace (never created).
async::Task<Result<DeploymentContext>> resolve_runtime_deployment_context();

}  // namespace quor::binding
