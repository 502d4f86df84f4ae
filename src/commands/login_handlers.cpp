// quor_login and quor_logout: their bodies live with the login flow.
#include <string>
#include <utility>

#include "commands/handlers.hpp"
#include "runtime/login/login.hpp"

namespace quor::commands {

async::Task<Result<Json>> login(Invocation inv) {
  co_return co_await login::quor_login(inv.text("username"), inv.text("password"));
}

async::Task<Result<Json>> logout(Invocation) { co_return co_await login::quor_logout(); }

}  // namespace quor::commands
