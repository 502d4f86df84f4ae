/*
 * Requests validation from the runtime and returns its reply, first passing that reply by
 * reference through the installed sync callback, if there is one. With none installed the reply
 * goes back as it arrived.
 */
#include "runtime/service_auth.hpp"

#include "platform/core/shared_cell.hpp"

namespace quor::runtime {
namespace {

constinit SharedCell<ModelCredentialSync> g_sync;

}  // namespace

void set_model_credential_sync(ModelCredentialSync sync) {
  g_sync.set(share_callback(std::move(sync)));
}

Task<Result<Json>> validate_service_auth() {
  std::string action = "validate-service-auth";
  auto reply = co_await runtime_request(std::move(action), Json::object(), false);
  if (!reply) co_return err(reply.error());
  const auto sync = g_sync.get();
  if (sync) {
    Json& value = *reply;
    auto synced = co_await (*sync)(value);
    if (!synced) co_return err(synced.error());
  }
  co_return std::move(*reply);
}

}  // namespace quor::runtime
