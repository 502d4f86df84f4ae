// Commands answered by the microphone recorder and the recorder device. Their
// managed states come from the shell's registry, never from the page.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "audio_recorder/recorder_commands.hpp"
#include "audio_recorder/recorder_state.hpp"
#include "ble/ble_commands.hpp"
#include "ble/ble_state.hpp"
#include "commands/handlers.hpp"
#include "platform/core/managed_state.hpp"

namespace quor::commands {

using async::Task;

namespace {

// Builds the error a command gives when the registry holds no state of the requested type. For
// `ble_status` the text ends in "on command `ble_status`", so the command's table name is part of
// the answer.
std::string state_missing(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) + "`";
}

// The ordered value is written out as text and parsed again, because the two JSON types keep their
// members differently. The result type also lets a parse error through.
Result<Json> to_json(const json::OrderedJson& ordered) {
  // Same members; the answer is serialised with sorted keys like every other.
  return json::parse(json::dump(ordered));
}

// An error passes on with its text unchanged. A value goes to the overload above, which `*r`
// selects because it is a plain ordered value.
Result<Json> to_json(Result<json::OrderedJson> r) {
  if (!r) return err(r.error());
  return to_json(*r);
}

// The device bodies answer compact JSON text.
Result<Json> from_text(const std::string& text) {
  // Text that does not parse makes the command fail with the parser's error; it is never handed to
  // the page as a raw string.
  auto parsed = json::parse(text);
  if (!parsed) return err(parsed.error());
  return std::move(*parsed);
}

// For device calls that can fail themselves: their error wins, and only a successful text reaches
// the parser.
Result<Json> from_text(const Result<std::string>& text) {
  if (!text) return err(text.error());
  return from_text(*text);
}

}  // namespace

// -------------------------------------------------------------- microphone

Task<Result<Json>> recording_pause(Invocation inv) {
  // The local stays in the coroutine frame until the command ends, so `*state` is still reachable
  // after the await resumes.
  auto state = managed_states().get<audio::RecorderState>();
  // Tested before the first dereference; a missing state ends the command without calling the
  // recorder.
  if (!state) co_return err(state_missing(inv.command));
  auto paused = co_await audio::pause_recording_command(*state);
  co_return to_json(std::move(paused));
}

Task<Result<Json>> recording_resume(Invocation inv) {
  auto state = managed_states().get<audio::RecorderState>();
  if (!state) co_return err(state_missing(inv.command));
  auto resumed = co_await audio::resume_recording_command(*state);
  co_return to_json(std::move(resumed));
}

Task<Result<Json>> recording_status(Invocation inv) {
  auto state = managed_states().get<audio::RecorderState>();
  if (!state) co_return err(state_missing(inv.command));
  // This call yields a plain value and not a result, so an error here can only come from the
  // conversion below.
  json::OrderedJson status = co_await audio::recording_status_settled(*state);
  co_return to_json(status);
}

Task<Result<Json>> recording_start(Invocation inv) {
  auto state = managed_states().get<audio::RecorderState>();
  if (!state) co_return err(state_missing(inv.command));
  // The page's `owner` is accepted and not used: the core names the owner itself.
  auto started = co_await audio::start_recording_command(*state, inv.text("dir"));
  co_return to_json(std::move(started));
}

Task<Result<Json>> recording_stop(Invocation inv) {
  auto state = managed_states().get<audio::RecorderState>();
  if (!state) co_return err(state_missing(inv.command));
  auto stopped = co_await audio::stop_recording_command(*state);
  co_return to_json(std::move(stopped));
}

Task<Result<Json>> recording_cancel(Invocation inv) {
  auto state = managed_states().get<audio::RecorderState>();
  if (!state) co_return err(state_missing(inv.command));
  auto cancelled = co_await audio::cancel_recording_command(*state);
  co_return to_json(std::move(cancelled));
}

// Needs neither arguments nor a managed state, so it has no state check and can answer where the
// other recorder commands would report a missing state.
Task<Result<Json>> recording_audio_capability(Invocation) {
  json::OrderedJson report = co_await audio::audio_capability_command();
  co_return to_json(report);
}

// ------------------------------------------------------------------ device

Result<Json> ble_advise(const Invocation& inv) {
  const Json* size = inv.get("sizeBytes");
  // A size without a value counts as 0 bytes. The table declares `sizeBytes` as a U64 argument,
  // and the typed read here relies on that.
  const std::uint64_t bytes = size != nullptr ? size->get<std::uint64_t>() : 0;
  return from_text(ble::ble_advise_command(bytes));
}

// Synchronous in the table, so it runs inside the dispatch and needs no executor task of its own.
// The call returns nothing to report, and success is answered as JSON null.
Result<Json> ble_cancel_pull(const Invocation& inv) {
  auto state = managed_states().get<ble::BleState>();
  if (!state) return err(state_missing(inv.command));
  ble::ble_cancel_pull_command(*state);
  return Json(nullptr);
}

Task<Result<Json>> ble_status(Invocation inv) {
  auto state = managed_states().get<ble::BleState>();
  if (!state) co_return err(state_missing(inv.command));
  // The status is plain text without an error side, so the first `from_text` overload is chosen;
  // the listing and the pull below use the second.
  std::string status = co_await ble::ble_status_command(*state);
  co_return from_text(status);
}

Task<Result<Json>> ble_list_files(Invocation inv) {
  auto state = managed_states().get<ble::BleState>();
  if (!state) co_return err(state_missing(inv.command));
  Result<std::string> listed = co_await ble::ble_list_files_command(*state);
  co_return from_text(listed);
}

Task<Result<Json>> ble_pull_file(Invocation inv) {
  auto state = managed_states().get<ble::BleState>();
  if (!state) co_return err(state_missing(inv.command));
  // `text` gives an empty string when the name is missing or not a string, so this body does not
  // tell those cases from an empty name.
  Result<std::string> pulled = co_await ble::ble_pull_file_command(*state, inv.text("name"));
  co_return from_text(pulled);
}

Task<Result<Json>> import_tq19_file(Invocation inv) {
  // Works on two paths alone and looks up no device state, so it does not depend on a managed
  // `BleState`.
  Result<std::string> imported = co_await ble::quor_import_tq19_file_command(inv.text("srcPath"), inv.text("destPath"));
  co_return from_text(imported);
}

}  // namespace quor::commands
