#pragma once
// Service-auth validation: asks the runtime to validate the signed-in user's
// service authentication, then brings the runtime's model credential in step
// with the server settings the reply carries.

#include <functional>

#include "runtime/runtime.hpp"

namespace quor::runtime {

// The model-credential synchronisation (merge, compare, push, confirm) that
// the login code provides; it may change the reply (it removes key members).
using ModelCredentialSync = std::function<Task<Status>(Json& reply)>;
void set_model_credential_sync(ModelCredentialSync sync);

// The reply of "validate-service-auth" after the sync, or the request's error
// (then nothing is pushed), or the sync's error (then the reply is dropped).
Task<Result<Json>> validate_service_auth();

}  // namespace quor::runtime
