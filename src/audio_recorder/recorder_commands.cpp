#include "audio_recorder/recorder_commands.hpp"

#include <exception>
#include <memory>

#include "audio_recorder/format_probe.hpp"
#include "audio_recorder/recorder_core.hpp"
#include "audio_recorder/recording_files.hpp"
#include "audio_recorder/recording_place.hpp"
#include "audio_recorder/recording_record.hpp"

namespace quor::audio {
namespace {

json::OrderedJson nullable(const std::optional<std::string>& s) {
  return s ? json::OrderedJson(*s) : json::OrderedJson(nullptr);
}

Result<json::OrderedJson> to_json(Result<RecordingStatus> r) {
  if (!r) return err(r.error());
  return recording_status_json(*r);
}

std::string failure_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

// The blocking jobs are named locals and their tasks awaited by name: g++ 12
// destroys lambda temporaries inside a co_await expression twice.

json::OrderedJson recording_status_json(const RecordingStatus& s) {
  json::OrderedJson j = json::OrderedJson::object();
  j["recording"] = s.recording;
  j["paused"] = s.paused;
  j["seconds"] = s.seconds;
  j["path"] = nullable(s.path);
  j["retained_path"] = nullable(s.retained_path);
  j["warning"] = nullable(s.warning);
  j["notice"] = nullable(s.notice);
  j["owner"] = nullable(s.owner);
  j["dir"] = nullable(s.dir);
  j["kept_for_owner"] = s.kept_for_owner;
  return j;
}

namespace {

async::Task<Viewer> current_viewer() {
  auto who = co_await current_recording_identity();
  co_return who ? Viewer(who->owner) : Viewer();
}

}  // namespace

async::Task<Result<json::OrderedJson>> start_recording_command(RecorderState& state, std::string dir) {
  RecorderCore& core = state.core();
  auto generation = begin_start(core);
  if (!generation) co_return err(generation.error());
  // The recording goes into the signed-in user's own folder, under that
  // user's name, or nowhere.
  std::optional<RecordingIdentity> who = co_await current_recording_identity();
  if (!who) co_return to_json(complete_start(core, err("录音目录不可用"), std::string()));
  std::optional<Result<ActiveRecording>> started;
  std::exception_ptr failure;
  try {
    auto env = std::make_shared<CaptureEnv>(core.env);
    auto identity = std::make_shared<RecordingIdentity>(*who);
    std::uint64_t g = *generation;
    auto job = [dir, g, env, identity] {
      auto folder = own_recording_folder(*identity, dir);
      if (!folder) return std::make_shared<Result<ActiveRecording>>(err(folder.error()));
      return std::make_shared<Result<ActiveRecording>>(start_recording(folder->native(), g, *env));
    };
    auto task = async::run_blocking(std::move(job));
    auto holder = co_await std::move(task);
    started.emplace(std::move(*holder));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!started) started.emplace(err("recorder task failed: " + failure_text(failure)));
  auto answer = complete_start(core, std::move(*started), who->owner);
  // Until a stop replaces it, a crash leaves the running file on record.
  if (answer) co_await save_recorder_record_async(core);
  co_return to_json(std::move(answer));
}

namespace {

// Waits for the recorder thread on the blocking pool; an abnormal end becomes its text.
async::Task<Result<FinishedRecording>> join_on_blocking_pool(std::shared_ptr<ActiveRecording> active) {
  std::optional<Result<FinishedRecording>> joined;
  std::exception_ptr failure;
  try {
    auto job = [active] {
      return join_capture_thread(active->temp_path, active->shared.written_samples, *active->thread);
    };
    auto task = async::run_blocking(std::move(job));
    FinishedRecording f = co_await std::move(task);
    joined.emplace(std::move(f));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!joined) joined.emplace(err(failure_text(failure)));
  co_return std::move(*joined);
}

// Ends the recording of a stop plan; its outcome is kept on record for its
// owner (the page may not live to hand it over) until that owner's next start.
async::Task<Result<RecordingStatus>> finish_stop(RecorderCore& core, std::shared_ptr<StopPlan> plan) {
  auto active = std::make_shared<ActiveRecording>(std::move(*plan->active));
  plan->active.reset();
  Result<FinishedRecording> joined = co_await join_on_blocking_pool(std::move(active));
  Result<RecordingStatus> answer = complete_stop(core, *plan, std::move(joined));
  co_await save_recorder_record_async(core);
  co_return answer;
}

}  // namespace

async::Task<Result<json::OrderedJson>> stop_recording_command(RecorderState& state) {
  RecorderCore& core = state.core();
  Viewer viewer = co_await current_viewer();
  StopPlan plan = begin_stop(core, viewer);
  if (plan.answer) {
    // A collected outcome is on record as collected: the next process does not show it again.
    if (plan.answer->ok()) co_await save_recorder_record_async(core);
    co_return to_json(std::move(*plan.answer));
  }
  auto owned = std::make_shared<StopPlan>(std::move(plan));
  Result<RecordingStatus> answer = co_await finish_stop(core, owned);
  co_return to_json(std::move(answer));
}

async::Task<Result<json::OrderedJson>> cancel_recording_command(RecorderState& state) {
  RecorderCore& core = state.core();
  Viewer viewer = co_await current_viewer();
  CancelPlan plan = begin_cancel(core, viewer);
  if (plan.answer) co_return to_json(std::move(*plan.answer));
  auto active = std::make_shared<ActiveRecording>(std::move(*plan.active));
  plan.active.reset();
  // Off the record first: a crash while it winds down leaves nothing to recover.
  co_await save_recorder_record_async(core);
  Result<FinishedRecording> joined = co_await join_on_blocking_pool(std::move(active));
  Result<RecordingStatus> answer = complete_cancel(core, plan, std::move(joined));
  co_await save_recorder_record_async(core);
  co_return to_json(std::move(answer));
}

bool recording_in_progress(RecorderState& state) { return state.core().recording_active.load(); }

async::Task<void> finish_recording_for_exit(RecorderState& state) {
  RecorderCore& core = state.core();
  for (;;) {
    if (!core.recording_active.load() && !core.command_in_progress.load()) break;
    // Nobody collects here: the outcome waits for its owner.
    StopPlan plan = begin_stop(core, std::nullopt, false);
    if (plan.active) {
      auto owned = std::make_shared<StopPlan>(std::move(plan));
      (void)co_await finish_stop(core, owned);
      break;
    }
    // Another command (a start, the page's own stop) is under way: its end decides.
    if (plan.answer && !plan.answer->ok() && plan.answer->error() == "recording command in progress") {
      co_await async::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    break;
  }
  // Outcomes no stop has collected (a recording that ended on its own) go on record too.
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    reap_capture_thread(core);
  }
  co_await save_recorder_record_async(core);
}

namespace {

async::Task<Result<json::OrderedJson>> set_paused_command(RecorderState& state, bool paused) {
  Viewer viewer = co_await current_viewer();
  std::optional<Result<RecordingStatus>> answer;
  std::exception_ptr failure;
  try {
    RecorderCore* core = &state.core();
    auto job = [core, paused, viewer] {
      return std::make_shared<Result<RecordingStatus>>(set_recording_paused(*core, paused, viewer));
    };
    auto task = async::run_blocking(std::move(job));
    auto holder = co_await std::move(task);
    answer.emplace(std::move(*holder));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!answer) answer.emplace(err("recorder task failed: " + failure_text(failure)));
  co_return to_json(std::move(*answer));
}

}  // namespace

async::Task<Result<json::OrderedJson>> pause_recording_command(RecorderState& state) {
  return set_paused_command(state, true);
}

async::Task<Result<json::OrderedJson>> resume_recording_command(RecorderState& state) {
  return set_paused_command(state, false);
}

json::OrderedJson recording_status_command(RecorderState& state, const std::optional<std::string>& viewer) {
  return recording_status_json(recording_status(state.core(), viewer));
}

async::Task<json::OrderedJson> recording_status_settled(RecorderState& state, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (state.core().restoring.load() && std::chrono::steady_clock::now() < deadline) {
    co_await async::sleep_for(std::chrono::milliseconds(50));
  }
  Viewer viewer = co_await current_viewer();
  bool reaped = false;
  RecordingStatus status = recording_status(state.core(), viewer, &reaped);
  // A recording that ended on its own goes on record at once.
  if (reaped) co_await save_recorder_record_async(state.core());
  co_return recording_status_json(status);
}

async::Task<json::OrderedJson> audio_capability_command() {
  std::optional<ProbeResult> result;
  try {
    auto task = async::run_blocking([] { return probe_recording_formats(); });
    ProbeResult r = co_await std::move(task);
    result.emplace(std::move(r));
  } catch (...) {
  }
  co_return capability_report_json(result ? summarize_format_probe(*result) : probe_failed_report());
}

}  // namespace quor::audio
