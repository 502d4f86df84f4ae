#include "audio_recorder/recorder_commands.hpp"

#include <exception>
#include <memory>

#include "audio_recorder/format_probe.hpp"
#include "audio_recorder/recorder_core.hpp"
#include "audio_recorder/recording_files.hpp"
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
  // Whose recording this is, when the page named someone at its start.
  if (auto owner = recording_owner()) j["owner"] = *owner;
  return j;
}

async::Task<Result<json::OrderedJson>> start_recording_command(RecorderState& state, std::string dir,
                                                               std::optional<std::string> owner) {
  RecorderCore& core = state.core();
  auto generation = begin_start(core, std::move(owner));
  if (!generation) co_return err(generation.error());
  std::optional<Result<ActiveRecording>> started;
  std::exception_ptr failure;
  try {
    auto env = std::make_shared<CaptureEnv>(core.env);
    std::uint64_t g = *generation;
    auto job = [dir, g, env] { return std::make_shared<Result<ActiveRecording>>(start_recording(dir, g, *env)); };
    auto task = async::run_blocking(std::move(job));
    auto holder = co_await std::move(task);
    started.emplace(std::move(*holder));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!started) started.emplace(err("recorder task failed: " + failure_text(failure)));
  co_return to_json(complete_start(core, std::move(*started)));
}

namespace {

enum class Record { Finished, Forget };

// Waits for the recorder thread on the blocking pool; an abnormal end becomes
// its text. A stopped recording's outcome is kept for the next start until a
// new recording replaces it (the page may not live to hand it over); a
// cancelled one is forgotten first.
async::Task<Result<FinishedRecording>> join_on_blocking_pool(std::shared_ptr<ActiveRecording> active, Record record) {
  std::optional<Result<FinishedRecording>> joined;
  std::exception_ptr failure;
  try {
    auto job = [active, record] {
      if (record == Record::Forget) forget_recording_record();
      FinishedRecording f = join_capture_thread(active->temp_path, active->shared.written_samples, *active->thread);
      if (record == Record::Finished) record_finished_recording(f);
      return f;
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

}  // namespace

async::Task<Result<json::OrderedJson>> stop_recording_command(RecorderState& state) {
  RecorderCore& core = state.core();
  StopPlan plan = begin_stop(core);
  if (plan.answer) co_return to_json(std::move(*plan.answer));
  auto active = std::make_shared<ActiveRecording>(std::move(*plan.active));
  Result<FinishedRecording> joined = co_await join_on_blocking_pool(std::move(active), Record::Finished);
  co_return to_json(complete_stop(core, std::move(joined)));
}

async::Task<Result<json::OrderedJson>> cancel_recording_command(RecorderState& state) {
  RecorderCore& core = state.core();
  CancelPlan plan = begin_cancel(core);
  if (plan.answer) co_return to_json(std::move(*plan.answer));
  auto active = std::make_shared<ActiveRecording>(std::move(*plan.active));
  plan.active.reset();
  Result<FinishedRecording> joined = co_await join_on_blocking_pool(std::move(active), Record::Forget);
  co_return to_json(complete_cancel(core, plan, std::move(joined)));
}

bool recording_in_progress(RecorderState& state) { return state.core().recording_active.load(); }

async::Task<void> finish_recording_for_exit(RecorderState& state) {
  RecorderCore& core = state.core();
  for (;;) {
    // An outcome no stop has collected: the page may not have seen it yet.
    std::optional<FinishedRecording> uncollected;
    {
      std::lock_guard<std::mutex> g(core.slot_mu);
      reap_capture_thread(core.slot, core.recording_active);
      if (const auto* finished = std::get_if<FinishedRecording>(&core.slot)) uncollected = *finished;
    }
    if (uncollected) {
      auto f = std::make_shared<FinishedRecording>(std::move(*uncollected));
      auto job = [f] { record_finished_recording(*f); };
      auto task = async::run_blocking(std::move(job));
      co_await std::move(task);
      co_return;
    }
    if (!core.recording_active.load() && !core.command_in_progress.load()) co_return;
    StopPlan plan = begin_stop(core);
    if (plan.active) {
      auto active = std::make_shared<ActiveRecording>(std::move(*plan.active));
      Result<FinishedRecording> joined = co_await join_on_blocking_pool(std::move(active), Record::Finished);
      (void)complete_stop(core, std::move(joined));
      co_return;
    }
    // Another command (a start, the page's own stop) is under way: its end decides.
    if (plan.answer && !plan.answer->ok() && plan.answer->error() == "recording command in progress") {
      co_await async::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    co_return;
  }
}

Result<json::OrderedJson> pause_recording_command(RecorderState& state) {
  return to_json(set_recording_paused(state.core(), true));
}

Result<json::OrderedJson> resume_recording_command(RecorderState& state) {
  return to_json(set_recording_paused(state.core(), false));
}

json::OrderedJson recording_status_command(RecorderState& state) {
  return recording_status_json(recording_status(state.core()));
}

async::Task<json::OrderedJson> recording_status_settled(RecorderState& state, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (state.core().restoring.load() && std::chrono::steady_clock::now() < deadline) {
    co_await async::sleep_for(std::chrono::milliseconds(50));
  }
  co_return recording_status_command(state);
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
