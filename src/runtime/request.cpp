// The request routine and the per-request exchange task.


#include "platform/log/log_file.hpp"
#include "platform/text/text.hpp"
#include "runtime/daemon_internal.hpp"
#include "service_credentials/service_credentials.hpp"

namespace quor::runtime {
namespace {

namespace sc = service_credentials;

// What reaches the waiting routine: the exchange's result, the exchange
// ending without one, or the routine's own time limit.
struct ResultEvent {
  // Delivered means the exchange ran to a result, which can itself be an error; Dropped means it
  // ended without one.
  enum class Kind { Delivered, Dropped, TimedOut };
  Kind kind;
  // Set only for Delivered, so the waiting loop may dereference it only after checking the kind.
  std::optional<Result<Json>> value;
};
using ResultChannel = async::Channel<ResultEvent>;

// login_persistence states
constexpr std::uint8_t kIdle = 0;
// Set by a login exchange just before it stores the credential from the reply. From then on a
// timeout no longer cuts the login short.
constexpr std::uint8_t kPersisting = 1;
// Set by the waiting routine when a login times out while the state is still kIdle. The exchange
// then refuses to store a credential that arrives late.
constexpr std::uint8_t kAbandoned = 2;
// Set at the end of an exchange for every action, whatever the result was.
constexpr std::uint8_t kFinished = 3;

// Everything one exchange needs after request_routine has handed it over. It lives in the frame of
// run_runtime_exchange, which awaits the helpers below, so their references to it stay valid until
// they finish.
struct RuntimeExchange {
  std::string action;
  binding::DeploymentContext context;
  std::optional<std::string> deployment_id;
  std::optional<sc::ServiceCredential> request_credential;
  sc::AccountIdentity request_account;
  // Shared with the waiting routine. For a login, a compare-exchange from kIdle on either side
  // decides whether storing or the timeout wins.
  std::shared_ptr<std::atomic<std::uint8_t>> login_persistence;
  std::string request_id;
  std::string line;
  bool skip_write = false;  // registered after the daemon was gone: nothing to write to
  DaemonRef daemon;
  async::OneshotReceiver<RuntimeReplyOutcome> reply;
  std::shared_ptr<ResultChannel> result;
  // Held here and not in the routine, so a request that timed out still counts as in flight until
  // its exchange ends.
  std::optional<UsageReadGuard> usage_hold;
  // Not owned. It is dereferenced on the discard, delete and store paths, so it must be set and
  // outlive the exchange.
  sc::CredentialStore* store = nullptr;
};

// For these actions no stored credential is read, so the exchange has no request credential and no
// account. Logout is not listed because it needs the account to know what to delete.
bool never_reads_credential(std::string_view action) {
  return action == "login" || action == "brain-prepare-exit" || action == "log-answer-feedback";
}

std::vector<sc::ServiceCredential> candidates_of(const std::optional<sc::ServiceCredential>& c) {
  std::vector<sc::ServiceCredential> out;
  if (c) out.push_back(*c);
  return out;
}

// Returns an error in every case: the text that the discard produces, or terminal_failed when it
// throws.
Task<Result<Json>> discard(RuntimeExchange& ex, std::vector<sc::ServiceCredential> candidates, std::string message,
                           sc::AccountIdentity account) {
  std::string text;
  try {
    text = co_await sc::discard_request_credentials(*ex.store, std::move(candidates), std::move(message),
                                                    std::move(account));
  } catch (...) {
    text = std::string(sc::codes::terminal_failed);
  }
  co_return err(std::move(text));
}

// Discards only the credential that went out with the request. Without one the candidate list is
// empty, but the call is still made and supplies the error text.
Task<Result<Json>> discard_request(RuntimeExchange& ex, std::string message) {
  return discard(ex, candidates_of(ex.request_credential), std::move(message), ex.request_account);
}

// The account removal of logout, an invalid validation and a bootstrap
// without a current user.
Task<Status> remove_request_account(RuntimeExchange& ex) {
  // The account goes first, and a failure here returns before the legacy data is touched. The
  // status starts as an error, so an exception counts as a failed delete.
  if (ex.request_account) {
    Status deleted = err(std::string(sc::codes::terminal_failed));
    try {
      deleted = co_await sc::delete_service_credential_verified(*ex.store, ex.request_account);
    } catch (...) {
    }
    if (!deleted) co_return deleted;
  }
  Status legacy = err(std::string(sc::codes::backend_failed));
  try {
    legacy = co_await sc::remove_legacy_service_auth_blocking(ex.context.workspace_root);
  } catch (...) {
  }
  co_return legacy;
}

// Writes the line, waits for the outcome, stores a credential found in the reply and then applies
// the rules of the action. The order matters: the bootstrap rule depends on whether the reply
// brought a credential.
Task<Result<Json>> exchange_body(RuntimeExchange& ex) {
  // 1. Write the request.
  if (!ex.skip_write) {
    auto written = co_await write_runtime_line(*ex.daemon, ex.line);
    // A failed write does not return here. It feeds a DaemonGone outcome into this exchange's own
    // reply channel, so the handling below is the same as for a process that died later.
    if (!written) {
      async::OneshotSender<RuntimeReplyOutcome> own;
      bool found = false;
      {
        // The sender is moved out under the lock and used after it is released. If the entry is
        // already gone, another path took the sender and nothing is sent from here.
        std::lock_guard lock(ex.daemon->pending_mutex);
        auto it = ex.daemon->pending.find(ex.request_id);
        if (it != ex.daemon->pending.end()) {
          own = std::move(it->second);
          ex.daemon->pending.erase(it);
          found = true;
        }
      }
      if (found) {
        RuntimeReplyOutcome gone;
        gone.kind = RuntimeReplyOutcome::Kind::DaemonGone;
        gone.message = written.error();
        own.send(std::move(gone));
      }
      co_await handle_runtime_daemon_exit(ex.daemon, written.error());
    }
  }

  // 2. The outcome, without a time limit of our own.
  auto outcome = co_await ex.reply.recv();
  // No outcome means the sender went away without sending anything.
  if (!outcome) {
    std::string message = "Quor runtime daemon exited before responding";
    co_return co_await discard_request(ex, std::move(message));
  }
  switch (outcome->kind) {
    case RuntimeReplyOutcome::Kind::DaemonGone:
      co_return co_await discard_request(ex, outcome->message);
    case RuntimeReplyOutcome::Kind::Failure:
      // Only these two actions give up the request credential on a failure reply. For any other
      // action the error is passed on and the credential stays stored.
      if (ex.request_credential && (ex.action == "validate-service-auth" || ex.action == "bootstrap")) {
        co_return co_await discard_request(ex, outcome->error.message);
      }
      co_return err(runtime_error_text(outcome->error.code, outcome->error.message));
    case RuntimeReplyOutcome::Kind::Success:
      break;
  }
  Json value = std::move(outcome->result);
  const auto& root = ex.context.workspace_root;

  // 3. A credential carried by the reply.
  bool reply_carried = false;
  if (ex.deployment_id) {
    auto taken = sc::take_private_service_auth(value, *ex.deployment_id);
    if (!taken) co_return co_await discard_request(ex, taken.error());
    if (*taken) {
      sc::ServiceCredential credential = std::move(**taken);
      // Checked before anything is stored, so a credential for another user than the reply names
      // is not saved.
      if (!reply_user_matches(ex.action, value, credential.canonical_user_id)) {
        co_return err("service_credential_identity_mismatch");
      }
      sc::ServiceAccount reply_account{credential.deployment_id, credential.canonical_user_id};
      // Both the old and the new credential are candidates, so a failure while storing discards
      // the pair.
      auto candidates = candidates_of(ex.request_credential);
      candidates.push_back(credential);
      if (ex.action == "login") {
        std::uint8_t expected = kIdle;
        // Succeeds only from kIdle. If the routine has already set kAbandoned, the caller has been
        // told of a timeout and the new credential must not be stored behind its back.
        if (!ex.login_persistence->compare_exchange_strong(expected, kPersisting)) {
          co_return err("login_response_timed_out");
        }
      }
      // Read once, so the choice of store and the legacy removal below agree. Without the backend,
      // the legacy data is the credential just written and must stay.
      const bool backend = sc::service_credential_backend_enabled();
      Status stored = err(std::string(sc::codes::backend_failed));
      try {
        if (backend) {
          stored = co_await sc::store_service_credential_locked(*ex.store, credential);
        } else {
          stored = co_await sc::store_legacy_service_credential_async(root, credential);
        }
      } catch (...) {
        stored = err(std::string(sc::codes::backend_failed));
      }
      if (!stored) co_return co_await discard(ex, std::move(candidates), stored.error(), reply_account);
      co_await sc::forget_account_credential_state(reply_account);
      if (backend) {
        Status removed = err(std::string(sc::codes::backend_failed));
        try {
          removed = co_await sc::remove_legacy_service_auth_blocking(root);
        } catch (...) {
        }
        if (!removed) co_return co_await discard(ex, std::move(candidates), removed.error(), reply_account);
      }
      reply_carried = true;
    }
  }

  // 4. The rules of the action.
  if (ex.action == "bootstrap" && ex.request_credential) {
    // With a current user, the reply must have carried a fresh credential, or the request's one is
    // discarded. Without a current user, the request's account is removed and the value is still
    // returned.
    Result<std::optional<std::string>> current = err(std::string(sc::codes::backend_failed));
    try {
      current = co_await sc::read_current_user_id_async(root);
    } catch (...) {
    }
    if (!current) co_return err(current.error());
    if (current->has_value() && !reply_carried) {
      std::string message = "service_credential_refresh_terminal_unknown";
      co_return co_await discard_request(ex, std::move(message));
    }
    if (!current->has_value() && ex.request_account) {
      auto removed = co_await remove_request_account(ex);
      if (!removed) co_return err(removed.error());
    }
    co_return value;
  }
  if (ex.action == "validate-service-auth") {
    // Only an explicit verdict removes the account. For example, authenticated false with reason
    // "expired" does, while authenticated false with any other reason, or with none, leaves it in
    // place.
    bool invalid = false;
    if (value.is_object()) {
      auto authenticated = value.find("authenticated");
      auto reason = value.find("reason");
      invalid = authenticated != value.end() && authenticated->is_boolean() && !authenticated->get<bool>() &&
                reason != value.end() && reason->is_string() &&
                (*reason == "invalid" || *reason == "expired");
    }
    if (invalid) {
      auto removed = co_await remove_request_account(ex);
      if (!removed) co_return err(removed.error());
    }
    co_return value;
  }
  if (ex.action == "logout") {
    auto removed = co_await remove_request_account(ex);
    if (!removed) co_return err(removed.error());
    co_return value;
  }
  co_return value;
}

// Sends Dropped unless a result was delivered: a task that ends in any other
// way leaves its caller with "response owner exited".
struct DeliveryGuard {
  std::shared_ptr<ResultChannel> channel;
  bool delivered = false;
  // Also runs when the task's frame is destroyed before it finishes, so the waiting routine still
  // gets an event.
  ~DeliveryGuard() {
    if (!delivered && channel) channel->send(ResultEvent{ResultEvent::Kind::Dropped, std::nullopt});
  }
};

Task<void> run_runtime_exchange(RuntimeExchange ex) {
  DeliveryGuard guard{ex.result};
  std::optional<Result<Json>> result;
  try {
    result.emplace(co_await exchange_body(ex));
  } catch (...) {
    // An exception leaves no result, so the guard reports Dropped at the end.
    result.reset();
  }
  // Closing steps, in this order.
  ex.daemon.reset();
  // Stored before the result is sent. A login that times out in between sees kFinished and waits
  // for the result already on its way.
  ex.login_persistence->store(kFinished);
  // Released before the delivery, so a caller that has its result no longer finds this exchange
  // holding a usage share.
  ex.usage_hold.reset();
  if (result) {
    guard.delivered = true;
    ex.result->send(ResultEvent{ResultEvent::Kind::Delivered, std::move(result)});
  }
}

// The weak pointer keeps a timer from holding the channel alive. Once the routine and the exchange
// are done, a late wake-up finds nothing and sends nothing.
Task<void> request_timer(std::weak_ptr<ResultChannel> weak, std::chrono::milliseconds limit) {
  co_await async::sleep_for(limit);
  if (auto channel = weak.lock()) channel->send(ResultEvent{ResultEvent::Kind::TimedOut, std::nullopt});
}

Task<Result<Json>> request_routine(std::string action, Json input, bool allow_during_shutdown) {
  // Refused before anything happens: such an input cannot take the context keys.
  if (!input.is_object() && !input.is_null()) co_return err(std::string(kInputNotObject));

  // 1. The usage share.
  std::optional<UsageReadGuard> usage;
  usage.emplace(co_await runtime_usage_lock().read());

  // 2. The exit flag, read once.
  if (!allow_during_shutdown && exit_flag().load() != 0) co_return err("runtime_shutdown_in_progress");

  // 3. The context.
  auto services = runtime_services();
  auto resolved = co_await services.resolve_context();
  if (!resolved) co_return err(resolved.error());
  binding::DeploymentContext context = std::move(*resolved);

  // 4. The stored credential.
  std::optional<sc::ServiceCredential> credential;
  sc::AccountIdentity account;
  // Without a profile there is no deployment id to look a credential up by, so the request goes
  // out without one.
  if (!never_reads_credential(action) && context.profile) {
    Result<std::optional<sc::ServiceCredential>> read = err(std::string(sc::codes::backend_failed));
    // Named first: g++ 12 mishandles non-trivial temporaries inside co_await.
    auto job = [store = services.credential_store, root = context.workspace_root,
                id = context.profile->deployment_id] { return sc::read_stored_service_credential(*store, root, id); };
    try {
      read = co_await async::run_blocking(std::move(job));
    } catch (...) {
      co_return err(std::string(sc::codes::backend_failed));
    }
    if (!read) co_return err(read.error());
    if (*read) {
      credential = std::move(**read);
      account = sc::ServiceAccount{credential->deployment_id, credential->canonical_user_id};
    }
  }

  // 5. The deployment id of the exchange.
  std::optional<std::string> deployment_id;
  if (context.profile) deployment_id = context.profile->deployment_id;

  // 6. The process, started under the slot lock when none runs.
  DaemonRef daemon;
  {
    auto& slot = runtime_daemon_slot();
    // Held across the start, so requests arriving together share one process: the first starts it
    // and the others find it in the slot.
    auto guard = co_await slot.mutex.lock();
    if (slot.daemon) {
      daemon = slot.daemon;
    } else if (allow_during_shutdown) {
      // The exit flow only asks a runtime that already runs.
      co_return err("runtime_shutdown_in_progress");
    } else {
      RuntimeStartMark starting;  // counts as pending work for the exit confirmation
      auto started = co_await spawn_runtime_daemon();
      if (!started) {
        // The page only maps the reason to a sentence; the log keeps it whole (a missing Node.js names its path).
        logging::log(logging::LogLevel::error, "quor_client_lib::runtime", "the agent runtime could not start: " + started.error());
        co_return err(started.error());
      }
      // Filled only after a successful start, so a failed one leaves the slot empty and the next
      // request tries again. The copy must come before the move below.
      slot.daemon = *started;
      daemon = std::move(*started);
    }
  }

  // 7. The id.
  const std::uint64_t number = daemon->next_request_number.fetch_add(1);
  // The counter belongs to the daemon, as does the pending table, so ids need to be unique only
  // within one process. A counter at 7 gives "req-7", and the next request gets "req-8".
  std::string id = "req-" + std::to_string(number);

  // 8. The context keys.
  if (input.is_null()) input = Json::object();
  // A workspace_root given by the caller is kept, whereas the private keys below overwrite
  // whatever the caller put there.
  if (!input.contains("workspace_root")) input["workspace_root"] = runtime_path_text(context.workspace_root);
  if (context.profile) {
    input["_quor_private_deployment"] = Json{{"auth_mode", context.profile->auth.mode},
                                             {"company_slug", context.profile->company_slug},
                                             {"deployment_id", context.profile->deployment_id}};
  }
  if (credential) input["_quor_private_service_auth"] = sc::service_credential_to_value(*credential);

  // 9. The line: compact, keys sorted at every level.
  Json request = Json::object();
  request["action"] = action;
  request["id"] = id;
  request["input"] = std::move(input);
  std::string line = json::dump(request);
  line.push_back('\n');

  // 10-11. Channels, state cell and the registration.
  auto [reply_tx, reply_rx] = async::oneshot<RuntimeReplyOutcome>();
  auto result = std::make_shared<ResultChannel>();
  auto persistence = std::make_shared<std::atomic<std::uint8_t>>(kIdle);
  bool skip_write = false;
  {
    std::lock_guard lock(daemon->pending_mutex);
    // The check and the insertion share one hold of the lock, so an exit recorded under this mutex
    // cannot fall between them and leave an entry nobody answers.
    if (daemon->gone_message) {
      // The process is gone and its table drained: nothing would answer.
      RuntimeReplyOutcome gone;
      gone.kind = RuntimeReplyOutcome::Kind::DaemonGone;
      gone.message = *daemon->gone_message;
      reply_tx.send(std::move(gone));
      skip_write = true;
    } else {
      // Registered before the exchange writes the line, so even a very fast reply finds its entry.
      daemon->pending.emplace(id, std::move(reply_tx));
    }
  }

  // 12. The exchange task takes over the usage share.
  RuntimeExchange ex;
  // Copied, not moved, because the wait below still needs the action for its rules and error
  // texts.
  ex.action = action;
  ex.context = std::move(context);
  ex.deployment_id = std::move(deployment_id);
  ex.request_credential = std::move(credential);
  ex.request_account = std::move(account);
  ex.login_persistence = persistence;
  ex.request_id = id;
  ex.line = std::move(line);
  ex.skip_write = skip_write;
  ex.daemon = std::move(daemon);
  ex.reply = std::move(reply_rx);
  ex.result = result;
  // From here the share ends with the exchange, not with this routine, even when the wait gives up
  // first.
  ex.usage_hold = std::move(usage);
  ex.store = services.credential_store;
  async::spawn(run_runtime_exchange(std::move(ex)), "runtime exchange");

  // 13-14. The wait, limited from here.
  const auto limit = runtime_timings().reply_timeout;
  // Waiting for the usage share, reading the credential and starting the process do not count
  // against the limit. Writing the line and storing a credential do.
  async::spawn(request_timer(result, limit), "runtime request timer");
  bool timed_out_once = false;
  for (;;) {
    auto event = co_await result->recv();
    if (!event || event->kind == ResultEvent::Kind::Dropped) {
      co_return err("Quor runtime response owner exited before responding");
    }
    if (event->kind == ResultEvent::Kind::Delivered) co_return std::move(*event->value);
    if (timed_out_once) continue;
    timed_out_once = true;
    // Only the wait ends here; the exchange runs on and can still apply a late reply. The seconds
    // are cut to a whole number: 120000 ms reads "120s" and 1500 ms reads "1s".
    if (action != "login") {
      co_return err("Quor runtime action '" + action + "' timed out after " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s");
    }
    std::uint8_t found = kIdle;
    // On success found stays kIdle and the state becomes kAbandoned. On failure found receives the
    // current state, which decides the branch below.
    persistence->compare_exchange_strong(found, kAbandoned);
    if (found == kIdle || found == kAbandoned) {
      // Ends the process, since the login's reply would be refused from now on anyway.
      co_await stop_runtime_daemon();
      co_return err("Quor runtime action '" + action + "' timed out before credential persistence");
    }
    // A credential is being stored or the exchange is closing, so reporting a timeout could
    // contradict what was saved. The loop ends with the Delivered or Dropped event.
    if (found == kPersisting || found == kFinished) continue;  // wait on, without a limit
    co_return err("login_response_terminal_invalid");
  }
}

}  // namespace

Task<Result<Json>> runtime_request(std::string action, Json input, bool allow_during_shutdown) {
  // Turns exceptions from the routine, such as one thrown while resolving the context, into an
  // error result for the caller.
  try {
    co_return co_await request_routine(std::move(action), std::move(input), allow_during_shutdown);
  } catch (const std::exception& e) {
    co_return err(e.what());
  } catch (...) {
    co_return err("Quor runtime request failed");
  }
}

}  // namespace quor::runtime
