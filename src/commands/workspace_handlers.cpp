// Commands answered by the desktop shell, the local files and the deployment
// binding.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "artifact_clipboard/artifact_clipboard.hpp"
#include "commands/handlers.hpp"
#include "commands/services.hpp"
#include "config/asset_protocol/asset_protocol.hpp"
#include "deployment_binding/status.hpp"
#include "platform/desktop/desktop.hpp"
#include "workspace/desktop_commands.hpp"
#include "workspace/entry_files.hpp"
#include "workspace/intents.hpp"
#include "workspace/obsidian.hpp"
#include "workspace/root.hpp"
#include "workspace/staging.hpp"

namespace quor::commands {

using async::Task;

namespace {

// Shared reply shape for the entry reads and writes below. A failed result passes its error
// through untouched and builds no JSON.
Result<Json> entry_reply(Result<workspace::EntryFileReply> reply) {
  if (!reply) return err(reply.error());
  Json out = Json::object();
  out["content"] = std::move(reply->content);
  out["exists"] = reply->exists;
  // A missing modification time is sent as null rather than left out, so a successful reply has
  // the key either way.
  out["mtime_ms"] = reply->mtime_ms ? Json(*reply->mtime_ms) : Json(nullptr);
  return out;
}

// Blocking: reads the binding for the root, then the file.
Result<Json> read_entry_blocking(std::string file_name) {
  return entry_reply(workspace::read_user_quor_file(workspace::resolve_workspace_root(), file_name));
}

// Write counterpart of read_entry_blocking. The workspace root is resolved again on each call
// rather than kept here, so both must run where blocking is acceptable, through
// async::run_blocking.
Result<Json> write_entry_blocking(std::string name, std::string content) {
  return entry_reply(workspace::write_entry_json(workspace::resolve_workspace_root(), name, content));
}

// Takes both strings by value and moves them into the job, so the blocking body does not depend on
// the caller's strings staying alive.
Task<Result<Json>> write_entry(std::string name, std::string content) {
  co_return co_await async::run_blocking(write_entry_blocking, std::move(name), std::move(content));
}

// The runtime request as the local bodies take it (the command layer's seam).
Task<Result<Json>> runtime_request_seam(std::string action, Json input) {
  // The services are looked up when a request is made, not when the seam is handed to workspace
  // code.
  const CommandServices& s = command_services();
  co_return co_await s.runtime_request(std::move(action), std::move(input));
}

// A missing key and a value that is not an array both give nullopt, while an empty array gives an
// empty list, so the receiver can tell "no list" from "a list with nothing in it".
std::optional<std::vector<std::string>> opt_list(const Invocation& inv, std::string_view key) {
  const Json* v = inv.get(key);
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Json& e : *v) out.push_back(e.get<std::string>());
  return out;
}

}  // namespace

Result<Json> list_intents(const Invocation&) {
  Json list = Json::array();
  for (const workspace::BuiltinIntent& intent : workspace::builtin_intents()) {
    list.push_back(Json{{"id", intent.id}, {"title", intent.title}, {"helper", intent.helper}, {"icon", intent.icon}});
  }
  return list;
}

// The coroutine handlers take the Invocation by value: the copy lives in the coroutine frame,
// whereas a reference could dangle once the coroutine suspends.
Task<Result<Json>> reveal_local_file(Invocation inv) {
  co_return co_await workspace::reveal_local_file_task(inv.text("path"), desktop::desktop());
}

Task<Result<Json>> open_local_file(Invocation inv) {
  co_return co_await workspace::open_local_file_task(inv.text("path"), desktop::desktop());
}

Result<Json> authorize_local_media(const Invocation& inv) {
  // Links the workspace code to the process-wide AssetScope. Each path handed to this callback is
  // granted as a single file, not as its folder, and the callback itself always reports success.
  const workspace::AllowMediaFile allow = [](const std::filesystem::path& file) -> Status {
    asset_scope().allow_file(file);
    return ok();
  };
  return workspace::authorize_local_media(inv.text("path"), allow);
}

Result<Json> copy_artifact_file(const Invocation& inv) { return artifact_clipboard::copy_artifact_file(inv.text("ref")); }

Task<Result<Json>> open_artifact_folder(Invocation inv) {
  co_return co_await workspace::open_artifact_folder_task(inv.text("ref"), desktop::desktop());
}

Result<Json> stage_clipboard_source_files(const Invocation& inv) {
  const Json* value = inv.get("files");
  // An absent "files" argument is passed on as JSON null, so the parser deals with missing and
  // malformed input in one place. Staging starts only once the whole list has parsed; otherwise
  // the reply is an invalid-arguments error naming the field and the command.
  auto files = workspace::parse_clipboard_source_files(value != nullptr ? *value : Json(nullptr));
  if (!files) return err(invalid_args_text("files", inv.command, files.error()));
  return workspace::stage_clipboard_source_files(*files);
}

Result<Json> get_deployment_binding(const Invocation&) { return binding::quor_get_deployment_binding(); }

Task<Result<Json>> read_user_quor_file(Invocation inv) {
  co_return co_await async::run_blocking(read_entry_blocking, inv.text("fileName"));
}

// The file name is fixed here and in write_entry_registry, so the invocation supplies only the
// content and cannot choose which file is written.
Task<Result<Json>> write_entry_sessions(Invocation inv) {
  co_return co_await write_entry(std::string("entry-sessions.json"), inv.text("content"));
}

Task<Result<Json>> write_entry_registry(Invocation inv) {
  co_return co_await write_entry(std::string("entry-registry.json"), inv.text("content"));
}

Task<Result<Json>> obsidian_vaults(Invocation) { co_return co_await workspace::obsidian_vaults_task(); }

Task<Result<Json>> open_obsidian(Invocation inv) {
  co_return co_await workspace::open_obsidian_task(inv.opt_text("vaultId"), desktop::desktop());
}

Task<Result<Json>> recordings_save_document(Invocation inv) {
  co_return co_await workspace::save_document(inv.text("fileName"), inv.text("content"), desktop::desktop());
}

Task<Result<Json>> recordings_reveal_saved_document(Invocation) {
  co_return co_await workspace::reveal_saved_document(desktop::desktop());
}

// Title, filter name and extensions are each optional and are forwarded as such; an "extensions"
// value that is not an array counts as absent.
Task<Result<Json>> pick_source_files(Invocation inv) {
  co_return co_await workspace::pick_source_files(inv.opt_text("title"), inv.opt_text("filterName"),
                                                  opt_list(inv, "extensions"), desktop::desktop());
}

Task<Result<Json>> pmo_material_action(Invocation inv) {
  // Wrapping the free function in the RuntimeRequest type lets the workspace code send runtime
  // requests without knowing about CommandServices.
  workspace::RuntimeRequest runtime = runtime_request_seam;
  co_return co_await workspace::pmo_material_action(inv.text("action"), inv.text("projectId"),
                                                    inv.text("materialId"), std::move(runtime), desktop::desktop());
}

Task<Result<Json>> save_fetched_source(Invocation inv) {
  workspace::RuntimeRequest runtime = runtime_request_seam;
  // openAfterSave defaults to false, so opening the file has to be asked for explicitly.
  co_return co_await workspace::save_fetched_source(inv.text("kind"), inv.text("id"), inv.opt_text("sourceId"),
                                                    inv.text("fileName"), inv.flag("openAfterSave", false),
                                                    std::move(runtime), desktop::desktop());
}

}  // namespace quor::commands
