#include "audio_recorder/recorder_core.hpp"

#include <sys/stat.h>

#include "audio_recorder/recording_files.hpp"
#include "audio_recorder/recording_record.hpp"

namespace quor::audio {
namespace {

struct FlagGuard {
  explicit FlagGuard(std::atomic<bool>& f) : flag(f) {}
  ~FlagGuard() { flag.store(false); }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;
  std::atomic<bool>& flag;
};

bool try_acquire(std::atomic<bool>& flag) {
  bool expected = false;
  return flag.compare_exchange_strong(expected, true);
}

double seconds_of(const Counter& written) { return static_cast<double>(written->load()) / 32000.0; }

RecordingStatus cancelled_status() { return RecordingStatus{}; }

bool file_exists_following_links(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

FinishedRecording finished_from(std::optional<RecordingOutcome> joined, const fs::path& temp_path,
                                const Counter& written) {
  FinishedRecording out{joined ? std::move(*joined) : RecordingOutcome(err(kPanicOutcome)), std::nullopt, 0.0};
  if (!out.outcome.ok() && file_exists_following_links(temp_path)) out.retained_path = temp_path;
  out.seconds = seconds_of(written);
  return out;
}

}  // namespace

RecorderState::RecorderState() : RecorderState(default_capture_env()) {}
RecorderState::RecorderState(CaptureEnv env) : core_(std::make_unique<RecorderCore>()) { core_->env = std::move(env); }
RecorderState::~RecorderState() = default;

RecordingStatus build_stopped_status(const RecordingOutcome& outcome, const std::optional<fs::path>& retained_path,
                                     double seconds) {
  RecordingStatus s;
  s.seconds = seconds;
  if (retained_path) s.retained_path = path_text(*retained_path);
  if (outcome.ok()) {
    s.path = path_text(outcome->path);
    s.warning = outcome->warning;
    s.notice = outcome->notice;
  } else {
    s.warning = outcome.error();
  }
  return s;
}

RecordingStatus build_recording_status(const RecorderSlot& slot) {
  if (const auto* active = std::get_if<ActiveRecording>(&slot)) {
    RecordingStatus s;
    s.recording = true;
    s.paused = active->shared.paused->load();
    s.seconds = seconds_of(active->shared.written_samples);
    return s;
  }
  if (const auto* finished = std::get_if<FinishedRecording>(&slot)) {
    return build_stopped_status(finished->outcome, finished->retained_path, finished->seconds);
  }
  if (std::holds_alternative<PendingDelete>(slot)) {
    RecordingStatus s;
    s.warning = kDeleteFailedText;
    return s;
  }
  return RecordingStatus{};
}

FinishedRecording join_capture_thread(const fs::path& temp_path, const Counter& written_samples,
                                      RecorderThread& thread) {
  auto joined = thread.join();
  return finished_from(std::move(joined), temp_path, written_samples);
}

void reap_capture_thread(RecorderSlot& slot, std::atomic<bool>& recording_active) {
  auto* active = std::get_if<ActiveRecording>(&slot);
  if (active == nullptr || !active->thread || !active->thread->is_finished()) return;
  ActiveRecording taken = std::move(*active);
  slot = std::monostate{};
  FinishedRecording finished = join_capture_thread(taken.temp_path, taken.shared.written_samples, *taken.thread);
  slot = std::move(finished);
  recording_active.store(false);
}

bool discard_cancelled_recording(const PendingDelete& pending, std::uint64_t current_generation, RecorderCore& core) {
  Status deleted = delete_recording_file(pending.start_generation, current_generation, pending.folder,
                                         pending.temp_path, pending.identity);
  std::lock_guard<std::mutex> g(core.slot_mu);
  if (deleted) {
    core.slot = std::monostate{};
    return false;
  }
  core.slot = pending;
  return true;
}

Result<std::uint64_t> begin_start(RecorderCore& core, std::optional<std::string> owner) {
  if (!try_acquire(core.command_in_progress)) return err("recording command in progress");
  if (!try_acquire(core.recording_active)) {
    core.command_in_progress.store(false);
    return err("already recording");
  }
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    if (std::holds_alternative<PendingDelete>(core.slot)) {
      core.recording_active.store(false);
      core.command_in_progress.store(false);
      return err(kDeleteFailedText);
    }
    core.slot = std::monostate{};
    set_recording_owner(std::move(owner));
  }
  return core.start_generation.fetch_add(1) + 1;
}

Result<RecordingStatus> complete_start(RecorderCore& core, Result<ActiveRecording> started) {
  FlagGuard release(core.command_in_progress);
  if (!started) {
    core.recording_active.store(false);
    return err(started.error());
  }
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    core.slot = std::move(*started);
  }
  RecordingStatus s;
  s.recording = true;
  return s;
}

namespace {

// Empties the slot (after reaping a finished capture thread) and hands back what it held.
RecorderSlot take_slot(RecorderCore& core) {
  std::lock_guard<std::mutex> g(core.slot_mu);
  reap_capture_thread(core.slot, core.recording_active);
  RecorderSlot taken = std::move(core.slot);
  core.slot = std::monostate{};
  return taken;
}

}  // namespace

StopPlan begin_stop(RecorderCore& core) {
  StopPlan plan;
  if (!try_acquire(core.command_in_progress)) {
    plan.answer = err("recording command in progress");
    return plan;
  }
  RecorderSlot taken = take_slot(core);
  if (std::holds_alternative<std::monostate>(taken)) {
    core.command_in_progress.store(false);
    plan.answer = err("not recording");
    return plan;
  }
  if (auto* active = std::get_if<ActiveRecording>(&taken)) {
    close_writer_commands(*active->shared.commands);
    active->shared.stop->store(true);
    plan.active = std::move(*active);
    return plan;  // flags are cleared by complete_stop
  }
  if (auto* finished = std::get_if<FinishedRecording>(&taken)) {
    plan.answer = build_stopped_status(finished->outcome, finished->retained_path, finished->seconds);
  } else {
    auto& pending = std::get<PendingDelete>(taken);
    (void)discard_cancelled_recording(pending, core.start_generation.load(), core);
    plan.answer = err(kDeleteFailedText);
  }
  core.recording_active.store(false);
  core.command_in_progress.store(false);
  return plan;
}

Result<RecordingStatus> complete_stop(RecorderCore& core, Result<FinishedRecording> joined) {
  FlagGuard release(core.command_in_progress);
  FlagGuard inactive(core.recording_active);
  if (!joined) return err("recorder task failed: " + joined.error());
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    core.slot = std::monostate{};
  }
  return build_stopped_status(joined->outcome, joined->retained_path, joined->seconds);
}

CancelPlan begin_cancel(RecorderCore& core) {
  CancelPlan plan;
  if (!try_acquire(core.command_in_progress)) {
    plan.answer = err(kCancelFailedText);
    return plan;
  }
  RecorderSlot taken = take_slot(core);
  auto finish = [&](Result<RecordingStatus> answer) {
    core.recording_active.store(false);
    core.command_in_progress.store(false);
    plan.answer = std::move(answer);
    return std::move(plan);
  };
  if (std::holds_alternative<std::monostate>(taken)) return finish(err(kCancelFailedText));
  if (auto* finished = std::get_if<FinishedRecording>(&taken)) {
    {
      std::lock_guard<std::mutex> g(core.slot_mu);
      core.slot = std::move(*finished);
    }
    return finish(err(kCancelFailedText));
  }
  if (auto* pending = std::get_if<PendingDelete>(&taken)) {
    (void)discard_cancelled_recording(*pending, core.start_generation.load(), core);
    bool still_failed;
    {
      std::lock_guard<std::mutex> g(core.slot_mu);
      still_failed = std::holds_alternative<PendingDelete>(core.slot);
    }
    return finish(still_failed ? Result<RecordingStatus>(err(kDeleteFailedText)) : cancelled_status());
  }
  auto& active = std::get<ActiveRecording>(taken);
  plan.generation = core.start_generation.load();
  active.shared.cancel->store(true);
  close_writer_commands(*active.shared.commands);
  active.shared.stop->store(true);
  PendingDelete pending{active.folder, active.temp_path, active.start_generation, active.identity};
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    core.slot = pending;
  }
  plan.pending = pending;
  plan.written_samples = active.shared.written_samples;
  plan.active = std::move(active);
  return plan;
}

Result<RecordingStatus> complete_cancel(RecorderCore& core, const CancelPlan& plan, Result<FinishedRecording> joined) {
  FlagGuard release(core.command_in_progress);
  FlagGuard inactive(core.recording_active);
  if (joined && !joined->outcome.ok() && joined->outcome.error() == "recording cancelled") {
    if (discard_cancelled_recording(*plan.pending, plan.generation, core)) return err(kDeleteFailedText);
    return cancelled_status();
  }
  // The recording ended some other way (published, failed, the thread ended
  // abnormally): its outcome waits for the next stop, as reaping would keep it.
  FinishedRecording finished =
      joined ? std::move(*joined)
             : FinishedRecording{err("recorder task failed: " + joined.error()),
                                 file_exists_following_links(plan.pending->temp_path)
                                     ? std::optional<fs::path>(plan.pending->temp_path)
                                     : std::nullopt,
                                 plan.written_samples ? seconds_of(plan.written_samples) : 0.0};
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    core.slot = std::move(finished);
  }
  return err(kCancelFailedText);
}

Result<RecordingStatus> set_recording_paused(RecorderCore& core, bool paused) {
  if (!try_acquire(core.command_in_progress)) return err("recording command in progress");
  FlagGuard release(core.command_in_progress);
  std::lock_guard<std::mutex> g(core.slot_mu);
  reap_capture_thread(core.slot, core.recording_active);
  auto* active = std::get_if<ActiveRecording>(&core.slot);
  if (active == nullptr) return err("not recording");
  bool old = active->shared.paused->exchange(paused);
  if (old == paused) return err(paused ? "already paused" : "recording is not paused");

  // Flush: everything queued before this point is written, then the silence
  // for the samples dropped since.
  std::optional<Status> reply;
  {
    Sender<WriterCommand> sender;
    Counter pending;
    bool usable = false;
    {
      auto guard = active->shared.commands->mu.lock();
      if (!guard.poisoned() && !active->shared.commands->closed) {
        sender = active->shared.commands->sender;
        pending = active->shared.commands->pending_dropped_samples;
        usable = true;
      }
    }
    if (usable) {
      auto [tx, rx] = make_oneshot<Status>();
      if (sender.send(FlushCommand{std::move(tx), pending})) reply = rx.recv();
    }
  }
  if (!reply) {
    active->shared.paused->store(old);
    return err("recording writer is unavailable");
  }
  if (!reply->ok()) {
    active->shared.paused->store(old);
    return err(reply->error());
  }
  return build_recording_status(core.slot);
}

RecordingStatus recording_status(RecorderCore& core) {
  std::lock_guard<std::mutex> g(core.slot_mu);
  reap_capture_thread(core.slot, core.recording_active);
  return build_recording_status(core.slot);
}

Result<RecordingStatus> start_recording_blocking(RecorderCore& core, const std::string& dir,
                                                 std::optional<std::string> owner) {
  auto generation = begin_start(core, std::move(owner));
  if (!generation) return err(generation.error());
  return complete_start(core, start_recording(dir, *generation, core.env));
}

Result<RecordingStatus> stop_recording_blocking(RecorderCore& core) {
  StopPlan plan = begin_stop(core);
  if (plan.answer) return std::move(*plan.answer);
  FinishedRecording joined =
      join_capture_thread(plan.active->temp_path, plan.active->shared.written_samples, *plan.active->thread);
  record_finished_recording(joined);
  return complete_stop(core, std::move(joined));
}

Result<RecordingStatus> cancel_recording_blocking(RecorderCore& core) {
  CancelPlan plan = begin_cancel(core);
  if (plan.answer) return std::move(*plan.answer);
  forget_recording_record();
  FinishedRecording joined =
      join_capture_thread(plan.active->temp_path, plan.active->shared.written_samples, *plan.active->thread);
  return complete_cancel(core, plan, std::move(joined));
}

}  // namespace quor::audio
