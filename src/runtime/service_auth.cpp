#include "runtime/service_auth.hpp"

#include <mutex>

namespace quor::runtime {
namespace {

std::mutex& sync_mutex() {
  static std::mutex m;
  return m;
}
ModelCredentialSync& sync_cell() {
  static ModelCredentialSync s;
  return s;
}

}  // namespace

void set_model_credential_sync(ModelCredentialSync sync) {
  std::lock_guard lock(sync_mutex());
  sync_cell() = std::move(sync);
}

Task<Result<Json>> validate_service_auth() {
  std::string action = "validate-service-auth";
  auto reply = co_await runtime_request(std::move(action), Json::object(), false);
  if (!reply) co_return err(reply.error());
  ModelCredentialSync sync;
  {
    std::lock_guard lock(sync_mutex());
    sync = sync_cell();
  }
  if (sync) {
    Json& value = *reply;
    auto synced = co_await sync(value);
    if (!synced) co_return err(synced.error());
  }
  co_return std::move(*reply);
}

}  // namespace quor::runtime
