#pragma once
// Bodies of the commands. The table (table.cpp) extracts the arguments of an
// invocation and hands the body an Invocation: the extracted values in
// argument order and the runtime input already built from them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.hpp"
#include "platform/async/async.hpp"
#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::commands {

struct Invocation {
  std::string_view command;
  std::string_view action;           // the table's runtime action (may be empty)
  std::span<const ArgSpec> args;     // the table's arguments
  std::vector<std::optional<Json>> values;  // extracted, one per argument
  Json input = Json::object();       // built from the arguments' targets

  // The value extracted for `key`; nullptr when the command has no such
  // argument or the optional argument has no value.
  const Json* get(std::string_view key) const;
  std::string text(std::string_view key) const;  // a required string (empty if missing)
  std::optional<std::string> opt_text(std::string_view key) const;
  bool flag(std::string_view key, bool when_absent) const;
};

using SyncBody = Result<Json> (*)(const Invocation&);
using AsyncBody = async::Task<Result<Json>> (*)(Invocation);

// ---------------------------------------------------------------- forwarded
// The frame: one runtime request with the table's action and the built input;
// the reply value or the error text goes back unchanged.
async::Task<Result<Json>> forward(Invocation inv);
// The page's value is the whole input (null: {}); its top-level
// `_quor_private_*` members are taken out first.
async::Task<Result<Json>> forward_whole_input(Invocation inv);
async::Task<Result<Json>> submit_user_message(Invocation inv);
async::Task<Result<Json>> create_session(Invocation inv);
async::Task<Result<Json>> poll_session_events(Invocation inv);
async::Task<Result<Json>> bootstrap(Invocation inv);
async::Task<Result<Json>> recordings_snapshot(Invocation inv);
async::Task<Result<Json>> recordings_live_transcription(Invocation inv);
// Forwarded once the page's file is confined to the signed-in user's own files.
async::Task<Result<Json>> recordings_ingest_file(Invocation inv);
async::Task<Result<Json>> recordings_decode_complete(Invocation inv);
async::Task<Result<Json>> business_flow_decision_command(Invocation inv);
async::Task<Result<Json>> object_workbench_judgement(Invocation inv);
async::Task<Result<Json>> switch_account(Invocation inv);
async::Task<Result<Json>> validate_service_auth_command(Invocation inv);

// Shared body of the three decisions on a business-flow task: sends
// {comment, form_data, idempotency_key, task_id} with `action`.
async::Task<Result<Json>> business_flow_decision(std::string action, std::string task_id,
                                                 std::string idempotency_key, std::optional<Json> form_data,
                                                 std::optional<std::string> comment);

// Removes the top-level members whose names begin with "_quor_private_".
void strip_private_context_keys(Json& value);
inline constexpr std::string_view kPrivateKeyPrefix = "_quor_private_";

// ------------------------------------------------------ desktop and workspace
Result<Json> list_intents(const Invocation& inv);
Result<Json> authorize_local_media(const Invocation& inv);
Result<Json> copy_artifact_file(const Invocation& inv);
Result<Json> stage_clipboard_source_files(const Invocation& inv);
Result<Json> get_deployment_binding(const Invocation& inv);
async::Task<Result<Json>> read_user_quor_file(Invocation inv);
async::Task<Result<Json>> write_entry_sessions(Invocation inv);
async::Task<Result<Json>> write_entry_registry(Invocation inv);
async::Task<Result<Json>> obsidian_vaults(Invocation inv);
async::Task<Result<Json>> open_obsidian(Invocation inv);
async::Task<Result<Json>> recordings_save_document(Invocation inv);
async::Task<Result<Json>> recordings_reveal_saved_document(Invocation inv);
async::Task<Result<Json>> pick_source_files(Invocation inv);
async::Task<Result<Json>> reveal_local_file(Invocation inv);
async::Task<Result<Json>> open_local_file(Invocation inv);
async::Task<Result<Json>> open_artifact_folder(Invocation inv);
async::Task<Result<Json>> pmo_material_action(Invocation inv);
async::Task<Result<Json>> save_fetched_source(Invocation inv);

// ------------------------------------------------------- recorder and device
async::Task<Result<Json>> recording_pause(Invocation inv);
async::Task<Result<Json>> recording_resume(Invocation inv);
async::Task<Result<Json>> recording_status(Invocation inv);
async::Task<Result<Json>> recording_start(Invocation inv);
async::Task<Result<Json>> recording_stop(Invocation inv);
async::Task<Result<Json>> recording_cancel(Invocation inv);
async::Task<Result<Json>> recording_audio_capability(Invocation inv);
Result<Json> ble_advise(const Invocation& inv);
Result<Json> ble_cancel_pull(const Invocation& inv);
async::Task<Result<Json>> ble_status(Invocation inv);
async::Task<Result<Json>> ble_list_files(Invocation inv);
async::Task<Result<Json>> ble_pull_file(Invocation inv);
async::Task<Result<Json>> import_tq19_file(Invocation inv);

// -------------------------------------------------------------- login, logout
async::Task<Result<Json>> login(Invocation inv);
async::Task<Result<Json>> logout(Invocation inv);

// A body whose subsystem has not landed yet.
inline constexpr std::string_view kNotAvailableYet = "not available yet";

}  // namespace quor::commands
