// Keeps the runtime's model credential in step with the server's settings,
// and completes agent turns that the runtime deferred until it has one.

#include <nlohmann/json.hpp>

#include "platform/text/text.hpp"
#include "runtime/login/login.hpp"
#include "runtime/service_auth.hpp"

namespace quor::login {

namespace rc = runtime_credentials;

namespace {
// A function-local static, so every caller shares one counter for the life of the process.
std::atomic<std::uint64_t>& generation_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

std::optional<rc::RuntimeModelCredential> clone_runtime_model_credential(
    const std::optional<rc::RuntimeModelCredential>& c) {
  return c;  // field-by-field deep copy (texts and JSON values own their storage)
}

// Puts `previous` back, unless the slot no longer holds what this push wrote
// (a logout or a failed login emptied it meanwhile: keep that).
Task<void> roll_back(const rc::RuntimeModelCredential& written, std::optional<rc::RuntimeModelCredential> previous) {
  // The slot lock is not held during the push, so the slot is compared again here. If push A wrote
  // a credential and a logout then emptied the slot, the comparison fails and the slot stays
  // empty.
  auto& slot = runtime::runtime_model_credential_slot();
  auto guard = co_await slot.mutex.lock();
  if (slot.credential && model_credentials_equal(*slot.credential, written)) slot.credential = std::move(previous);
}
}  // namespace

async::AsyncMutex& model_credential_sync_lock() {
  static async::AsyncMutex m;
  return m;
}

std::uint64_t model_credential_generation() { return generation_counter().load(); }

// Recurses through objects and arrays. Only the two integer kinds may match each other; otherwise
// differing kinds are unequal, so 1 and 1.0 differ at every depth.
bool json_equal_kind(const Json& a, const Json& b) {
  using T = Json::value_t;
  const T ta = a.type();
  const T tb = b.type();
  const bool a_int = ta == T::number_integer || ta == T::number_unsigned;
  const bool b_int = tb == T::number_integer || tb == T::number_unsigned;
  if (a_int && b_int) {
    // Integers compare by value whatever their signedness.
    if (ta == tb) return a == b;
    if (ta == T::number_integer) {
      auto s = a.get<std::int64_t>();
      // The sign is tested before the cast, because -1 cast to unsigned would equal
      // 18446744073709551615.
      return s >= 0 && static_cast<std::uint64_t>(s) == b.get<std::uint64_t>();
    }
    auto s = b.get<std::int64_t>();
    return s >= 0 && static_cast<std::uint64_t>(s) == a.get<std::uint64_t>();
  }
  if (ta != tb) return false;
  switch (ta) {
    case T::object: {
      // Equal sizes plus every key of `a` found in `b` means the key sets are the same, so `b`
      // needs no second pass.
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !json_equal_kind(it.value(), *other)) return false;
      }
      return true;
    }
    case T::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_equal_kind(a[i], b[i])) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

bool model_credentials_equal(const rc::RuntimeModelCredential& a, const rc::RuntimeModelCredential& b) {
  if (a.provider != b.provider || a.modelId != b.modelId || a.baseUrl != b.baseUrl || a.apiKey != b.apiKey) {
    return false;
  }
  if (a.api != b.api) return false;
  // Order counts: the same models listed in another sequence are a different credential and lead
  // to a new push.
  if (a.models.size() != b.models.size()) return false;
  for (std::size_t i = 0; i < a.models.size(); ++i) {
    if (!json_equal_kind(a.models[i], b.models[i])) return false;
  }
  return true;
}

bool model_credential_push_confirmed(const Json& result, std::uint64_t generation) {
  if (!result.is_object()) return false;
  auto ok = result.find("ok");
  // Only the JSON boolean true passes; 1 or "true" leaves the push unconfirmed.
  if (ok == result.end() || !ok->is_boolean() || !ok->get<bool>()) return false;
  auto gen = result.find("generation");
  if (gen == result.end()) return false;
  // is_number_integer() is also true for unsigned values, so the unsigned kind is handled first.
  // The signed branch then refuses negatives before casting.
  if (gen->is_number_unsigned()) return gen->get<std::uint64_t>() == generation;
  if (gen->is_number_integer()) {
    auto v = gen->get<std::int64_t>();
    return v >= 0 && static_cast<std::uint64_t>(v) == generation;
  }
  return false;  // a fraction or exponent form (3.0), a text, anything else
}

// Writes the merged credential into the slot first and pushes it afterwards; any failure after the
// write goes through roll_back. Without that, the next sync would find the slot equal to the merge
// and skip a push the runtime never accepted.
Task<Status> sync_runtime_model_credential(Json& reply) {
  // Held to the end, request included, so that two syncs cannot interleave their slot writes,
  // generations and rollbacks.
  auto sync_guard = co_await model_credential_sync_lock().lock();

  auto defaults = rc::default_runtime_model_credential(std::string(rc::development_placeholder_key()));
  auto merged = rc::apply_server_model_credentials(reply, std::move(defaults));
  // No merged credential means there is nothing to push: the slot keeps its content and the sync
  // counts as successful.
  if (!merged) co_return ok();

  std::optional<rc::RuntimeModelCredential> previous;
  {
    auto& slot = runtime::runtime_model_credential_slot();
    auto guard = co_await slot.mutex.lock();
    // An unchanged credential ends here, before a generation is used or a request is made.
    if (slot.credential && model_credentials_equal(*slot.credential, *merged)) co_return ok();
    previous = clone_runtime_model_credential(slot.credential);
    // A copy, because `merged` is still needed for the request and for the comparison in
    // roll_back.
    slot.credential = *merged;
  }

  // fetch_add returns the old value, so the first push carries 1. A push that fails still uses up
  // its number, and a later one never repeats it.
  const std::uint64_t generation = generation_counter().fetch_add(1) + 1;
  auto value = rc::runtime_credentials_to_value(*merged);
  if (!value) {
    co_await roll_back(*merged, std::move(previous));
    co_return err(value.error());
  }
  Json input = Json::object();
  input["credential"] = std::move(*value);
  input["generation"] = generation;
  input["schema_version"] = 1;
  std::string action = "__private-runtime-model-credential";
  auto pushed = co_await runtime::runtime_request(std::move(action), std::move(input), false);
  if (!pushed) {
    co_await roll_back(*merged, std::move(previous));
    co_return err(pushed.error());
  }
  if (model_credential_push_confirmed(*pushed, generation)) {
    // With the flag cleared, apply_deferred_runtime_restart returns at its first check.
    runtime_restart_pending().store(false);
    co_return ok();
  }
  co_await roll_back(*merged, std::move(previous));
  co_return err("runtime_credential_update_unconfirmed");
}

// On success the caller gets the reply back as the merge left it; on failure only the error.
Task<Result<Json>> sync_runtime_model_credential_for_reply(Json reply) {
  auto synced = co_await sync_runtime_model_credential(reply);
  if (!synced) co_return err(synced.error());
  co_return reply;
}

// ---------------------------------------------------------------------------
// Deferred agent turn
// ---------------------------------------------------------------------------
Task<void> complete_deferred_agent_turn(std::string session_id, std::string run_id) {
  bool usable = false;
  {
    auto& slot = runtime::runtime_model_credential_slot();
    auto guard = co_await slot.mutex.lock();
    // A key of nothing but whitespace counts as missing. The block ends before any request because
    // the sync below takes this same slot lock.
    usable = slot.credential && !text::trim(slot.credential->apiKey).empty();
  }
  if (!usable) {
    std::string validate = "validate-service-auth";
    auto reply = co_await runtime::runtime_request(std::move(validate), Json::object(), false);
    if (reply) {
      // Results of the validation and the sync are dropped on purpose: the resume request below is
      // sent in either case, so the deferred turn is not left without an answer.
      Json& value = *reply;
      (void)co_await sync_runtime_model_credential(value);
    }
  }
  Json input = Json::object();
  input["run_id"] = std::move(run_id);
  input["session_id"] = std::move(session_id);
  std::string resume = "resume-deferred-agent-turn";
  (void)co_await runtime::runtime_request(std::move(resume), std::move(input), false);
}

void start_deferred_agent_turn(std::string session_id, std::string run_id) {
  // The coroutine runs detached, so both ids are moved into it rather than referenced.
  async::spawn(complete_deferred_agent_turn(std::move(session_id), std::move(run_id)), "deferred agent turn");
}

namespace {
Task<Status> sync_hook(Json& reply) { return sync_runtime_model_credential(reply); }
// Adapts the bridge's argument order (daemon, reason) to that of defer_runtime_restart (reason,
// daemon).
Task<void> restart_hook(runtime::DaemonRef daemon, std::string reason) {
  return defer_runtime_restart(std::move(reason), std::move(daemon));
}
}  // namespace

void install_login_hooks() {
  runtime::set_model_credential_sync(sync_hook);
  runtime::set_runtime_restart_handler(restart_hook);
}

}  // namespace quor::login
