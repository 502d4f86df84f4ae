// Password login and logout over the agent runtime.

#include <nlohmann/json.hpp>

#include "config/asset_protocol/asset_protocol.hpp"
#include "deployment_binding/runtime_context.hpp"
#include "deployment_binding/status.hpp"
#include "runtime/login/login.hpp"
#include "service_credentials/service_credentials.hpp"
#include "workspace/download_lock.hpp"
#include "workspace/root.hpp"

namespace quor::login {

namespace sc = service_credentials;

namespace {

// Each pair is the key sent with "initialize-user", then the key read from the login's user
// object. Only the first two pairs differ: "displayName" is sent as "display_name", "companySlug"
// as "company_slug".
const char* const kInitializeUserKeys[][2] = {
    {"display_name", "displayName"},
    {"company_slug", "companySlug"},
    {"role", "role"},
    {"operating_unit_name", "operating_unit_name"},
    {"auth_user_id", "auth_user_id"},
    {"username", "username"},
    {"email", "email"},
    {"chinese_name", "chinese_name"},
    {"department", "department"},
    {"position", "position"},
    {"last_login_at", "last_login_at"},
    {"auth_created_at", "auth_created_at"},
    {"auth_updated_at", "auth_updated_at"},
    {"presales_skill_available", "presales_skill_available"},
};

Task<void> empty_model_credential_slot() {
  auto& slot = runtime::runtime_model_credential_slot();
  auto guard = co_await slot.mutex.lock();
  slot.credential.reset();
}

// Takes the slot's lock itself, so a caller must not be holding it.
Task<void> empty_pending_selection() {
  auto& slot = binding::pending_deployment_selection();
  auto guard = co_await slot.mutex.lock();
  slot.selection.reset();
}

// The write side of runtime_usage_lock for clean-up: it must happen, so a
// request that never ends is ended by stopping the runtime (the default).
Task<runtime::UsageWriteGuard> usage_exclusive() {
  auto guard = co_await runtime::acquire_runtime_usage_exclusive();
  co_return std::move(*guard);
}

// Turns an exception into an error value, as do the two wrappers below. The clean-up in quor_login
// can then record the failure and carry on with its remaining steps instead of being cut short.
Task<Status> delete_verified(sc::AccountIdentity account) {
  try {
    co_return co_await sc::delete_service_credential_verified(std::move(account));
  } catch (...) {
    co_return err(std::string(sc::codes::terminal_failed));
  }
}

Task<Status> remove_legacy(binding::fs::path root) {
  try {
    co_return co_await sc::remove_legacy_service_auth_blocking(std::move(root));
  } catch (...) {
    co_return err(std::string(sc::codes::backend_failed));
  }
}

Task<Status> reset_settings(binding::fs::path root) {
  try {
    co_return co_await sc::reset_service_auth_settings_async(std::move(root));
  } catch (...) {
    co_return err(std::string(sc::codes::backend_failed));
  }
}

}  // namespace

// quor_login holds this for its whole run, clean-up included, so a second sign-in cannot start
// between a failed one and its undoing.
async::AsyncMutex& login_lock() {
  static async::AsyncMutex m;
  return m;
}

// Every listed key is present in the result, as null where the user lacks it. The id comes from
// the caller, which has already checked that it is a string.
Json initialize_user_input(const Json& user, const std::string& user_id) {
  Json input = Json::object();
  input["user_id"] = user_id;
  for (const auto& key : kInitializeUserKeys) {
    auto it = user.is_object() ? user.find(key[1]) : user.end();
    input[key[0]] = (user.is_object() && it != user.end()) ? *it : Json(nullptr);
  }
  return input;
}

// Needs setupState.status equal to "ready", service_authenticated as a real boolean true (1 or
// "true" fails) and a profile that is not null. Any miss gives the same error code.
Status check_bootstrap_ready(const Json& bootstrap) {
  const Error not_ready = err("login_bootstrap_not_ready");
  const Json* status = nullptr;
  const Json* authenticated = nullptr;
  if (bootstrap.is_object()) {
    auto state = bootstrap.find("setupState");
    if (state != bootstrap.end() && state->is_object()) {
      auto s = state->find("status");
      if (s != state->end()) status = &*s;
      auto a = state->find("service_authenticated");
      if (a != state->end()) authenticated = &*a;
    }
  }
  if (!status || !status->is_string() || status->get_ref<const std::string&>() != "ready") return not_ready;
  if (!authenticated || !authenticated->is_boolean() || !authenticated->get<bool>()) return not_ready;
  // The status check above has already shown that `bootstrap` is an object, so find() and end()
  // can be used here without another test.
  auto profile = bootstrap.find("profile");
  if (profile == bootstrap.end() || profile->is_null()) return not_ready;
  return ok();
}

// Returns at the first failing step and undoes nothing; quor_login does that. `user_id` is shared
// with it, so the clean-up knows which account was reached even though the error carries no id.
Task<Result<Json>> login_with_runtime(std::string login_name, std::string password,
                                      std::shared_ptr<std::optional<std::string>> user_id,
                                      binding::DeploymentSelection expected) {
  // 1. Log in.
  Json credentials = Json::object();
  credentials["password"] = std::move(password);
  credentials["username"] = std::move(login_name);
  std::string login_action = "login";
  auto login_reply = co_await runtime::runtime_request(std::move(login_action), std::move(credentials), false);
  if (!login_reply) co_return err(login_reply.error());

  // 2. The user.
  if (!login_reply->is_object()) co_return err("login_user_invalid");
  auto user_it = login_reply->find("user");
  if (user_it == login_reply->end()) co_return err("login_user_invalid");
  // A copy, because the whole reply is moved into the first push while step 4 still needs the
  // user. `id` points into this copy.
  Json user = *user_it;
  const Json* id = nullptr;
  if (user.is_object()) {
    auto it = user.find("userId");
    if (it != user.end()) id = &*it;
  }
  if (!id || !id->is_string()) {
    user_id->reset();
    co_return err("login_user_invalid");
  }
  // Published on the next line, before the first push, so a failure from there on lets the
  // clean-up remove the credential of this very account.
  const std::string uid = id->get<std::string>();
  *user_id = uid;

  // 3. First push.
  auto first = co_await sync_runtime_model_credential_for_reply(std::move(*login_reply));
  if (!first) co_return err(first.error());
  // The reply as the push hands it back becomes the base of the answer; step 9 adds two keys to
  // it.
  Json result = std::move(*first);

  // 4. Hand over the user.
  std::string init_action = "initialize-user";
  auto initialized = co_await runtime::runtime_request(std::move(init_action), initialize_user_input(user, uid), false);
  if (!initialized) co_return err(initialized.error());

  // 5-6. The state, and the second push.
  std::string bootstrap_action = "bootstrap";
  auto bootstrap = co_await runtime::runtime_request(std::move(bootstrap_action), Json::object(), false);
  if (!bootstrap) co_return err(bootstrap.error());
  // The readiness check and the final answer both use the bootstrap as this push returns it, not
  // the raw reply.
  auto second = co_await sync_runtime_model_credential_for_reply(std::move(*bootstrap));
  if (!second) co_return err(second.error());

  // 7. Ready?
  if (auto ready = check_bootstrap_ready(*second); !ready) co_return err(ready.error());

  // 8. Commit under the exclusive hold.
  Json status;
  {
    // The commit consumes its selection, while `expected` is still needed for the comparison
    // below.
    binding::DeploymentSelection copy = expected;
    auto usage = co_await usage_exclusive();
    std::optional<binding::DeploymentSelection> parked;
    {
      auto& slot = binding::pending_deployment_selection();
      auto guard = co_await slot.mutex.lock();
      // Copied out so that the slot's lock ends with this inner block. empty_pending_selection()
      // locks the same slot further down and would otherwise wait for its own caller.
      parked = slot.selection;
    }
    if (!parked) co_return err("deployment_binding_pending_missing");
    // If another deployment was parked while the runtime was answering, nothing is committed: the
    // binding must be for the deployment this login was made against.
    if (!deployment_selection_eq(*parked, expected)) co_return err("deployment_binding_pending_changed");
    auto committed = binding::resolve_deployment_binding(binding::workspace_base_root(), std::move(copy),
                                                         binding::kAppVersion);
    if (!committed) co_return err(committed.error());
    status = std::move(*committed);
    // Reached only after a successful commit. On an earlier error the parked selection stays until
    // quor_login's clean-up empties it.
    co_await empty_pending_selection();
  }

  // 9. The answer.
  if (!result.is_object()) result = Json::object();
  result["bootstrap"] = std::move(*second);
  result["deploymentBinding"] = std::move(status);
  co_return result;
}

// Picks the deployment, runs login_with_runtime and, if that fails, takes back what it may have
// left behind. A failure to pick the deployment returns before there is anything to undo.
Task<Result<Json>> quor_login(std::string username, std::string password) {
  auto login_guard = co_await login_lock().lock();
  // No playback grant outlives the account it was made for: none from before
  // this sign-in, none made while it runs, whatever its outcome.
  asset_scope().clear();

  auto chosen = co_await bind_deployment_for_login(std::move(username));
  if (!chosen) co_return err(chosen.error());

  // Kept apart from the copy given to the flow, since the clean-up needs the deployment after the
  // flow has ended.
  binding::DeploymentSelection for_cleanup = chosen->selection;
  auto user_id = std::make_shared<std::optional<std::string>>();
  auto flow = co_await login_with_runtime(chosen->login_name, std::move(password), user_id, chosen->selection);
  asset_scope().clear();
  if (flow) co_return std::move(*flow);

  // Undo the half-finished login; the first clean-up error wins.
  std::optional<std::string> cleanup_error;
  {
    // One exclusive hold covers the whole undo. The runtime is stopped first, before the
    // credentials and workspace settings it worked with are removed.
    auto usage = co_await usage_exclusive();
    co_await runtime::stop_runtime_daemon();
    co_await empty_model_credential_slot();
    // A failure here is not returned at once: it only skips the two workspace steps below, and the
    // credential is deleted regardless.
    auto context = binding::ensure_selection_workspace(binding::workspace_base_root(), for_cleanup);

    // The stored credential needs no workspace: a login whose workspace
    // cannot be prepared still has its credential removed.
    sc::AccountIdentity account;
    std::optional<std::string> deployment_id;
    if (const auto* deployment = std::get_if<binding::DeploymentProfileSelection>(&for_cleanup)) {
      deployment_id = deployment->profile.deployment_id;
    }
    // Without both ids the identity stays default-constructed, and the delete is still called with
    // it.
    if (deployment_id && *user_id) account = sc::ServiceAccount{*deployment_id, **user_id};
    auto deleted = co_await delete_verified(std::move(account));
    if (!deleted) cleanup_error = deleted.error();

    if (context) {
      auto legacy = co_await remove_legacy(context->workspace_root);
      // Later errors never replace an earlier one: if the delete succeeds, this step fails with A
      // and the reset with B, the caller gets A.
      if (!legacy && !cleanup_error) cleanup_error = legacy.error();
      auto reset = co_await reset_settings(context->workspace_root);
      if (!reset && !cleanup_error) cleanup_error = reset.error();
    }
    co_await empty_pending_selection();
  }
  user_id->reset();
  // A clean-up error hides the login's own error; the latter is returned only when every clean-up
  // step that ran succeeded.
  co_return err(cleanup_error ? *cleanup_error : flow.error());
}

// Local clean-up goes ahead even when the runtime refuses the logout or cannot be reached. That
// outcome is kept and returned last, unless a clean-up step fails first and its error is returned
// instead.
Task<Result<Json>> quor_logout() {
  // 1-2. The one switch/download lock for the whole command.
  auto switch_guard = co_await workspace::download_lock().write();
  workspace::clear_saved_download();
  asset_scope().clear();

  // 3-4. What the logout removes (read before the runtime is contacted).
  auto context = binding::resolve_binding_workspace(binding::workspace_base_root(), binding::kAppVersion, false);
  if (!context) co_return err(context.error());
  // Read, like the workspace above, before the request: if either fails, the command ends with the
  // runtime not contacted and the stored credential still in place.
  auto account = workspace::resolve_logout_context();
  if (!account) co_return err(account.error());

  // 5. Tell the runtime; its outcome is answered at the end.
  std::string action = "logout";
  auto outcome = co_await runtime::runtime_request(std::move(action), Json::object(), false);

  // 6-10. Local clean-up under the exclusive hold; a grant made while the
  // runtime answered goes too.
  asset_scope().clear();
  {
    auto usage = co_await usage_exclusive();
    sc::AccountIdentity identity;
    // The pair holds the deployment id, then the user id, in the order ServiceAccount takes them.
    // With no account the default identity is passed on.
    if (*account) identity = sc::ServiceAccount{(*account)->first, (*account)->second};
    auto deleted = co_await delete_verified(std::move(identity));
    if (!deleted) co_return err(deleted.error());
    // The legacy removal applies only to a workspace bound to a deployment profile.
    if (context->profile) {
      auto legacy = co_await remove_legacy(context->workspace_root);
      if (!legacy) co_return err(legacy.error());
    }
    co_await empty_model_credential_slot();
    co_await runtime::stop_runtime_daemon();
  }
  co_return outcome;
}

}  // namespace quor::login
