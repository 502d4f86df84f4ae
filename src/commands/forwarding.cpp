// The forwarding frame and the forwarded commands with steps of their own.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "commands/handlers.hpp"
#include "commands/services.hpp"
#include "config/asset_protocol/asset_protocol.hpp"
#include "workspace/desktop_commands.hpp"
#include "workspace/download_lock.hpp"

namespace quor::commands {

using async::Task;

// ----------------------------------------------------------------- Invocation

const Json* Invocation::get(std::string_view key) const {
  // `args` and `values` are parallel: the value for argument 1 sits in `values[1]`. Checking both
  // sizes keeps the index in range if fewer values than arguments were filled in.
  for (std::size_t i = 0; i < args.size() && i < values.size(); ++i) {
    // The first argument with this key decides. The returned pointer leads into `values`, so it is
    // good only while this invocation lives and that vector is left alone.
    if (args[i].key == key) return values[i] ? &*values[i] : nullptr;
  }
  return nullptr;
}

// A value of another type is treated like a missing one: both 7 and an absent argument give "".
// Use `opt_text` where the difference from a real empty string matters.
std::string Invocation::text(std::string_view key) const {
  const Json* v = get(key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// Keeps "no text" apart from "empty text": "" comes back as a string holding nothing, while an
// absent argument, null or a number gives no value.
std::optional<std::string> Invocation::opt_text(std::string_view key) const {
  const Json* v = get(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Only a real JSON boolean counts. A text such as "true" or the number 1 falls back to
// `when_absent`, just as a missing argument does.
bool Invocation::flag(std::string_view key, bool when_absent) const {
  const Json* v = get(key);
  return v != nullptr && v->is_boolean() ? v->get<bool>() : when_absent;
}

// ---------------------------------------------------------------- the frame

namespace {

// Single way from these bodies to the runtime. It goes through the services, so a replaced
// `runtime_request` takes effect for each forwarded command.
Task<Result<Json>> request(std::string_view action, Json input) {
  const CommandServices& s = command_services();
  // The service takes an owned string, so the view is copied before the call and the request does
  // not depend on the caller's storage.
  std::string name(action);
  co_return co_await s.runtime_request(std::move(name), std::move(input));
}

// A pass-through value as the runtime input: null becomes {}, an object loses
// its private context keys, anything else goes on (and is refused by the
// request routine before anything is sent).
Json whole_input(const Invocation& inv) {
  // Takes a copy, so the invocation's own value stays whole. Only the first argument is looked at,
  // which is why a whole-input argument has to come first in its table entry.
  Json input = inv.values.empty() || !inv.values[0] ? Json(nullptr) : *inv.values[0];
  if (input.is_null()) return Json::object();
  strip_private_context_keys(input);
  return input;
}

}  // namespace

// Looks at top-level names only: {"_quor_private_a": 1, "q": {"_quor_private_b": 2}} becomes {"q":
// {"_quor_private_b": 2}}. A value that is not an object is left as it is.
void strip_private_context_keys(Json& value) {
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end();) {
    if (std::string_view(it.key()).starts_with(kPrivateKeyPrefix)) {
      // Erasing invalidates the current iterator, so the loop continues from the one `erase`
      // returns and steps forward by hand only when the member is kept.
      it = value.erase(it);
    } else {
      ++it;
    }
  }
}

Task<Result<Json>> forward(Invocation inv) { co_return co_await request(inv.action, std::move(inv.input)); }

Task<Result<Json>> forward_whole_input(Invocation inv) {
  Json input = whole_input(inv);
  co_return co_await request(inv.action, std::move(input));
}

// ------------------------------------------------------------------- sessions

Task<Result<Json>> submit_user_message(Invocation inv) {
  const CommandServices& s = command_services();
  // The message is moved out of the invocation, so `values[0]` must not be read again below. A
  // missing value becomes null and ends in the session error.
  Json message = inv.values.empty() || !inv.values[0] ? Json(nullptr) : std::move(*inv.values[0]);
  // Awaited before the message is checked, so the restart step also runs for a message that is
  // then refused for lack of a session id.
  co_await s.apply_deferred_runtime_restart(std::string("before submitting a new message"));

  std::string session_id;
  if (message.is_object()) {
    auto it = message.find("session_id");
    // The id is copied out now because the message itself is moved into the request, while the id
    // is needed again after the reply. An empty string is accepted here.
    if (it != message.end() && it->is_string()) session_id = it->get<std::string>();
    else co_return err("session_id is required");
  } else {
    co_return err("session_id is required");
  }
  // Overwrites whatever the page sent under this key. The turn is started separately below, once
  // the reply has named the run.
  message["defer_runner"] = true;
  Json input = Json::object();
  // The runtime gets the message one level down, as {"input": {...}}; the input the table built is
  // not used by this body.
  input["input"] = std::move(message);

  Result<Json> reply = co_await request(inv.action, std::move(input));
  // A failed request ends here, so no agent turn is started for a message the runtime did not
  // accept.
  if (!reply) co_return reply;

  const Json& value = *reply;
  // Starting the turn needs `session.current_run_id` as a string. If any step on that path is
  // missing or of another type, no turn is started and the reply still goes back as a success.
  if (value.is_object()) {
    auto session = value.find("session");
    if (session != value.end() && session->is_object()) {
      auto run = session->find("current_run_id");
      if (run != session->end() && run->is_string()) {
        s.start_deferred_agent_turn(session_id, run->get<std::string>());
      }
    }
  }
  co_return reply;
}

Task<Result<Json>> create_session(Invocation inv) {
  const CommandServices& s = command_services();
  // The order matters: the restart step comes first, so the credential check and the request that
  // follow see the state it leaves behind.
  co_await s.apply_deferred_runtime_restart(std::string("before creating a new session"));
  const bool usable = co_await s.model_credential_usable();
  if (!usable) {
    // Validation runs only when no usable credential is held. Its value is dropped, but its error
    // stops the command before a session is requested.
    Result<Json> validated = co_await s.validate_service_auth();
    if (!validated) co_return err(validated.error());
  }
  co_return co_await request(inv.action, std::move(inv.input));
}

Task<Result<Json>> poll_session_events(Invocation inv) {
  const CommandServices& s = command_services();
  Result<Json> outcome = co_await request(inv.action, std::move(inv.input));
  // Runs after the poll whether it succeeded or failed. The outcome is already stored, so the page
  // gets the answer to its poll and not anything about the restart.
  co_await s.apply_deferred_runtime_restart(std::string("after polling session events"));
  co_return outcome;
}

// ---------------------------------------------------------- account and setup

Task<Result<Json>> bootstrap(Invocation inv) {
  const CommandServices& s = command_services();
  Result<Json> reply = co_await request(inv.action, std::move(inv.input));
  if (!reply) co_return reply;
  Json& value = *reply;
  // Receives the reply by reference and may edit it, so it has to finish before the reply is
  // returned. If it fails, its error replaces a reply that had itself succeeded.
  Status synced = co_await s.sync_runtime_model_credential(value);
  if (!synced) co_return err(synced.error());
  co_return reply;
}

Task<Result<Json>> validate_service_auth_command(Invocation) {
  const CommandServices& s = command_services();
  co_return co_await s.validate_service_auth();
}

Task<Result<Json>> switch_account(Invocation inv) {
  // The exclusive side of the one switch/download lock: no download is saved,
  // remembered or opened while the account changes.
  auto guard = co_await workspace::download_lock().write();
  Result<Json> reply = co_await request(inv.action, std::move(inv.input));
  // Only a successful switch clears the remembered download and the grants; after a failed one the
  // old account's state stays as it was.
  if (reply) {
    workspace::clear_saved_download();
    asset_scope().clear();  // playback grants belong to the account they were made for
  }
  co_return reply;
}

// ------------------------------------------------------------ recording jobs

Task<Result<Json>> recordings_snapshot(Invocation inv) {
  const CommandServices& s = command_services();
  const bool force = inv.flag("forceScan", false);
  // The scan reads the mount table and looks for folders on removable media,
  // which may be slow to answer: it runs on the blocking pool, and the request
  // waits for its result.
  const std::function<Result<std::vector<std::string>>(bool)> roots_of = s.recording_roots;
  // The blocking call gets its own copy of the function. An error from the scan ends the command
  // before the runtime is asked.
  Result<std::vector<std::string>> roots = co_await async::run_blocking(roots_of, force);
  if (!roots) co_return err(roots.error());
  Json list = Json::array();
  for (std::string& root : *roots) list.push_back(std::move(root));
  Json input = std::move(inv.input);
  // Both keys are assigned over the built input. With one root "/media/a" and a forced scan the
  // request holds {"device_roots": ["/media/a"], "force_scan": true}.
  input["device_roots"] = std::move(list);
  input["force_scan"] = force;
  co_return co_await request(inv.action, std::move(input));
}

namespace {

// The page names the file; the runtime receives it only as the signed-in
// user's own file (checked on the blocking pool), by its canonical path.
Task<Result<Json>> forward_recording_file(Invocation inv, std::string_view key, std::string_view target,
                                          bool staged_allowed) {
  // `key` is the page's name for the argument and `target` the runtime's. A refused file returns
  // here, before any request is made.
  Result<std::string> file = co_await async::run_blocking(&workspace::recording_job_file, inv.text(key), staged_allowed);
  if (!file) co_return err(file.error());
  Json input = std::move(inv.input);
  // Replaces the page's own text under the same key with the checked path. The target must
  // therefore match the one in the table entry, or the unchecked text would travel along as well.
  input[std::string(target)] = std::move(*file);
  co_return co_await request(inv.action, std::move(input));
}

}  // namespace

// Allows staged files, unlike the decode command below, which passes false for the same check.
Task<Result<Json>> recordings_ingest_file(Invocation inv) {
  co_return co_await forward_recording_file(std::move(inv), "filePath", "file_path", true);
}

Task<Result<Json>> recordings_decode_complete(Invocation inv) {
  co_return co_await forward_recording_file(std::move(inv), "decodedPath", "decoded_path", false);
}

Task<Result<Json>> recordings_live_transcription(Invocation inv) {
  const CommandServices& s = command_services();
  std::string op;
  // The operation is read from the page's value because the reply is not asked for it. A missing
  // or non-text `op` stays empty and leaves the tap alone.
  if (!inv.values.empty() && inv.values[0] && inv.values[0]->is_object()) {
    auto it = inv.values[0]->find("op");
    if (it != inv.values[0]->end() && it->is_string()) op = it->get<std::string>();
  }
  Json input = whole_input(inv);
  Result<Json> reply = co_await request(inv.action, std::move(input));
  // On an error the tap keeps its present setting, even for "stop" and "cancel".
  if (!reply) co_return reply;

  bool ok_reply = false;
  if (reply->is_object()) {
    auto it = reply->find("ok");
    ok_reply = it != reply->end() && it->is_boolean() && it->get<bool>();
  }
  // Turning off needs only a reply, while turning on also needs `ok` to be true. So "stop"
  // answered with {"ok": false} removes the tap, but "start" with the same answer does not install
  // it.
  if (op == "stop" || op == "cancel") {
    s.install_pcm_tap(false);
  } else if ((op == "start" || op == "resume") && ok_reply) {
    s.install_pcm_tap(true);
  }
  co_return reply;
}

// ------------------------------------------------------------ business flows

Task<Result<Json>> business_flow_decision(std::string action, std::string task_id, std::string idempotency_key,
                                          std::optional<Json> form_data, std::optional<std::string> comment) {
  Json input = Json::object();
  input["task_id"] = std::move(task_id);
  input["idempotency_key"] = std::move(idempotency_key);
  // Absent values are sent as explicit nulls, so the runtime sees the same four keys for each
  // decision.
  input["form_data"] = form_data ? std::move(*form_data) : Json(nullptr);
  input["comment"] = comment ? Json(std::move(*comment)) : Json(nullptr);
  co_return co_await request(action, std::move(input));
}

Task<Result<Json>> business_flow_decision_command(Invocation inv) {
  std::optional<Json> form_data;
  // Of the three decisions only the submit entry declares `formData`. For confirm and reject `get`
  // finds no such argument, and the form goes out as null.
  if (const Json* form = inv.get("formData")) form_data = *form;
  std::string action(inv.action);
  co_return co_await business_flow_decision(std::move(action), inv.text("taskId"), inv.text("idempotencyKey"),
                                            std::move(form_data), inv.opt_text("comment"));
}

// ----------------------------------------------------------- object workbench

Task<Result<Json>> object_workbench_judgement(Invocation inv) {
  const Json* request_value = inv.get("request");
  Json input = Json::object();
  // Copies just these three members and drops anything else in the request. A missing member, or a
  // request that is not an object, gives null: {"object_ref": "x"} is sent with the other two keys
  // set to null.
  for (const char* key : {"object_ref", "owner_tuple", "personal_signals"}) {
    Json copied(nullptr);
    if (request_value != nullptr && request_value->is_object()) {
      auto it = request_value->find(key);
      if (it != request_value->end()) copied = *it;
    }
    input[key] = std::move(copied);
  }
  co_return co_await request(inv.action, std::move(input));
}

}  // namespace quor::commands
