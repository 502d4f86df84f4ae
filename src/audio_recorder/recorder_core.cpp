/*
 * Keeps the recorder's state and moves it between idle, running and waiting for a file to be
 * deleted, the three contents of core.slot. Start, stop and cancel are split into a begin and a
 * complete half, so that the slow work between them runs without slot_mu; command_in_progress
 * stays set across both halves and shuts other commands out. slot_mu guards the slot, the active
 * owner and folder, and the outcomes map, where a finished recording waits under its owner's name
 * until a stop collects it. The blocking variants at the end run the same halves on the calling
 * thread.
 */
#include "audio_recorder/recorder_core.hpp"

#include <sys/stat.h>

#include "audio_recorder/recording_files.hpp"
#include "audio_recorder/recording_record.hpp"

namespace quor::audio {
namespace {

// Only clears the flag, on whichever path the scope is left; the flag must already have been won
// through try_acquire.
struct FlagGuard {
  explicit FlagGuard(std::atomic<bool>& f) : flag(f) {}
  ~FlagGuard() { flag.store(false); }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;
  std::atomic<bool>& flag;
};

// Of two callers racing for the flag exactly one gets true; the loser leaves it as it was and must
// not clear it.
bool try_acquire(std::atomic<bool>& flag) {
  bool expected = false;
  return flag.compare_exchange_strong(expected, true);
}

// Samples are counted at 32 kHz, so 48,000 written samples are 1.5 seconds.
double seconds_of(const Counter& written) { return static_cast<double>(written->load()) / 32000.0; }

RecordingStatus cancelled_status() { return RecordingStatus{}; }

bool file_exists_following_links(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// An empty joined means the thread ended without an outcome and becomes kPanicOutcome. The
// temporary file is named as retained only after a failure and only if it still exists.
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

// A success fills path, warning and notice; a failure leaves path empty and puts its error text
// into warning. The recording flag stays false in both cases.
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

namespace {

std::optional<std::string> owner_text(const std::string& owner) {
  return owner.empty() ? std::nullopt : std::optional<std::string>(owner);
}

std::optional<std::string> folder_text(const std::optional<fs::path>& folder) {
  return folder ? std::optional<std::string>(path_text(*folder)) : std::nullopt;
}

// No viewer becomes the empty key, the same key a recording started without an owner is kept
// under, so the two match each other.
std::string key_of(const Viewer& viewer) { return viewer.value_or(std::string()); }

RecordingStatus with_owner(RecordingStatus s, const std::string& owner, const std::optional<fs::path>& folder) {
  s.owner = owner_text(owner);
  s.dir = folder_text(folder);
  return s;
}

RecordingStatus kept_status(const std::string& owner, const KeptOutcome& kept) {
  return with_owner(build_stopped_status(kept.finished.outcome, kept.finished.retained_path, kept.finished.seconds),
                    owner, kept.folder);
}

}  // namespace

// Takes no lock, so the caller must hold slot_mu. A running recording or a pending delete is
// reported whoever asks; a kept outcome is found only under the viewer's own key.
RecordingStatus status_for(const RecorderCore& core, const Viewer& viewer) {
  if (const auto* active = std::get_if<ActiveRecording>(&core.slot)) {
    RecordingStatus s;
    s.recording = true;
    s.paused = active->shared.paused->load();
    s.seconds = seconds_of(active->shared.written_samples);
    return with_owner(std::move(s), core.active_owner, core.active_folder);
  }
  if (std::holds_alternative<PendingDelete>(core.slot)) {
    RecordingStatus s;
    s.warning = kDeleteFailedText;
    return with_owner(std::move(s), core.active_owner, core.active_folder);
  }
  const std::string key = key_of(viewer);
  // A collected outcome may still be in the map but is no longer shown.
  if (auto it = core.outcomes.find(key); it != core.outcomes.end() && !it->second.collected) {
    return kept_status(key, it->second);
  }
  return RecordingStatus{};
}

FinishedRecording join_capture_thread(const fs::path& temp_path, const Counter& written_samples,
                                      RecorderThread& thread) {
  // Blocks until the thread ends. The sample counter is read after that, so the seconds cover
  // everything the thread wrote.
  auto joined = thread.join();
  return finished_from(std::move(joined), temp_path, written_samples);
}

// Moves a recording whose thread has already finished from the slot to the outcomes, uncollected.
// The caller holds slot_mu, and the join does not wait for recording work because the thread is
// done. Until someone calls this, recording_active stays set and begin_start answers "already
// recording".
bool reap_capture_thread(RecorderCore& core) {
  auto* active = std::get_if<ActiveRecording>(&core.slot);
  if (active == nullptr || !active->thread || !active->thread->is_finished()) return false;
  // Moved out first, since clearing the slot destroys the object that active points to.
  ActiveRecording taken = std::move(*active);
  core.slot = std::monostate{};
  FinishedRecording finished = join_capture_thread(taken.temp_path, taken.shared.written_samples, *taken.thread);
  core.outcomes.insert_or_assign(core.active_owner, KeptOutcome{std::move(finished), core.active_folder, false});
  core.recording_active.store(false);
  return true;
}

// Returns true when the delete failed and the record is back in the slot for a later try. It locks
// slot_mu itself, so it must be called without that lock; the file work is done before locking.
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

// On success both flags stay set and the caller must go on to complete_start, whatever becomes of
// the recording itself. Each refusal gives back just the flags taken here.
Result<std::uint64_t> begin_start(RecorderCore& core) {
  if (!try_acquire(core.command_in_progress)) return err("recording command in progress");
  if (!try_acquire(core.recording_active)) {
    core.command_in_progress.store(false);
    return err("already recording");
  }
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    // A cancelled file that could not be deleted blocks new starts until a stop or cancel has
    // cleared it from the slot.
    if (std::holds_alternative<PendingDelete>(core.slot)) {
      core.recording_active.store(false);
      core.command_in_progress.store(false);
      return err(kDeleteFailedText);
    }
  }
  // fetch_add returns the old value: with 4 stored, the counter becomes 5 and this start gets 5.
  return core.start_generation.fetch_add(1) + 1;
}

// Ends the command on both paths. recording_active is cleared only after a failed start; after a
// good one it stays set for as long as the recording runs.
Result<RecordingStatus> complete_start(RecorderCore& core, Result<ActiveRecording> started, const std::string& owner) {
  FlagGuard release(core.command_in_progress);
  if (!started) {
    core.recording_active.store(false);
    return err(started.error());
  }
  RecordingStatus s;
  s.recording = true;
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    core.active_owner = owner;
    // Folder and owner are stored before the recording is moved into the slot, because started is
    // not to be read after the move.
    core.active_folder = started->folder;
    core.outcomes.erase(owner);
    core.slot = std::move(*started);
    s = with_owner(std::move(s), core.active_owner, core.active_folder);
  }
  return s;
}

// Leaves one of two plans. With active set, both flags are still held and the caller must join the
// thread and call complete_stop; with answer set, the command is over.
StopPlan begin_stop(RecorderCore& core, const Viewer& viewer, bool collect) {
  StopPlan plan;
  if (!try_acquire(core.command_in_progress)) {
    plan.answer = err("recording command in progress");
    return plan;
  }
  const std::string key = key_of(viewer);
  std::optional<PendingDelete> pending;
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    // Reaping first lets a recording that ended on its own be collected by this same stop.
    reap_capture_thread(core);
    if (auto* active = std::get_if<ActiveRecording>(&core.slot)) {
      close_writer_commands(*active->shared.commands);
      active->shared.stop->store(true);
      plan.active = std::move(*active);
      plan.owner = core.active_owner;
      plan.folder = core.active_folder;
      // The outcome counts as collected only if the caller asked for it and is the owner: when "b"
      // stops the recording of "a", it stays waiting for "a".
      plan.collect = collect && core.active_owner == key;
      // From here a status query no longer sees a running recording, while recording_active still
      // keeps a new start out.
      core.slot = std::monostate{};
      return plan;  // flags are cleared by complete_stop
    }
    if (auto* p = std::get_if<PendingDelete>(&core.slot)) {
      // Only copied here and deleted after the block, because discard_cancelled_recording takes
      // slot_mu itself.
      pending = *p;
      core.slot = std::monostate{};
    } else if (auto it = core.outcomes.find(key); collect && it != core.outcomes.end() && !it->second.collected) {
      it->second.collected = true;
      plan.answer = kept_status(key, it->second);
    }
  }
  if (pending) {
    (void)discard_cancelled_recording(*pending, core.start_generation.load(), core);
    plan.answer = err(kDeleteFailedText);
  } else if (!plan.answer) {
    core.command_in_progress.store(false);
    plan.answer = err("not recording");
    return plan;
  }
  core.recording_active.store(false);
  core.command_in_progress.store(false);
  return plan;
}

// The locals are destroyed in reverse order: first slot_mu is released, then recording_active is
// cleared, then command_in_progress. A start that wins the command flag therefore does not trip
// over the recording just ended.
Result<RecordingStatus> complete_stop(RecorderCore& core, StopPlan& plan, Result<FinishedRecording> joined) {
  FlagGuard release(core.command_in_progress);
  FlagGuard inactive(core.recording_active);
  if (!joined) return err("recorder task failed: " + joined.error());
  std::lock_guard<std::mutex> g(core.slot_mu);
  // Replaces an older outcome of the same owner. With collect set it is stored as already
  // collected, since this answer delivers it.
  auto [it, added] = core.outcomes.insert_or_assign(plan.owner, KeptOutcome{std::move(*joined), plan.folder, plan.collect});
  (void)added;
  const KeptOutcome& kept = it->second;
  // The owner's own stop answers the outcome; anyone else learns only that it
  // ended and that its owner will be shown how.
  if (plan.collect) return kept_status(plan.owner, kept);
  RecordingStatus ended = with_owner(RecordingStatus{}, plan.owner, plan.folder);
  ended.kept_for_owner = true;
  return ended;
}

// Follows the pattern of begin_stop: active set means the caller joins and calls complete_cancel,
// answer set means nothing is left to do.
CancelPlan begin_cancel(RecorderCore& core, const Viewer& viewer) {
  CancelPlan plan;
  if (!try_acquire(core.command_in_progress)) {
    plan.answer = err(kCancelFailedText);
    return plan;
  }
  // Clears both flags and moves plan out, so it may only be used as the last step of a return.
  auto finish = [&](Result<RecordingStatus> answer) {
    core.recording_active.store(false);
    core.command_in_progress.store(false);
    plan.answer = std::move(answer);
    return std::move(plan);
  };
  std::optional<PendingDelete> pending;
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    reap_capture_thread(core);
    if (auto* p = std::get_if<PendingDelete>(&core.slot)) {
      pending = *p;
      core.slot = std::monostate{};
    } else if (auto* active = std::get_if<ActiveRecording>(&core.slot)) {
      // Someone else's recording keeps running, so only the command flag is given back; clearing
      // recording_active here would let a second start through.
      if (core.active_owner != key_of(viewer)) {
        core.command_in_progress.store(false);
        plan.answer = err(kCancelFailedText);
        return plan;
      }
      plan.generation = core.start_generation.load();
      // cancel is raised before stop, so a thread that sees stop also finds cancel set and does
      // not take this for an ordinary stop.
      active->shared.cancel->store(true);
      close_writer_commands(*active->shared.commands);
      active->shared.stop->store(true);
      // On record before the thread is awaited: the file to delete is known while it winds down.
      PendingDelete record{active->folder, active->temp_path, active->start_generation, active->identity};
      plan.pending = record;
      plan.written_samples = active->shared.written_samples;
      plan.owner = core.active_owner;
      plan.folder = core.active_folder;
      plan.active = std::move(*active);
      // Must come last: the assignment destroys the ActiveRecording that active points to, and
      // record was copied from it before the move.
      core.slot = record;
      return plan;
    } else {
      // Nothing running; a finished recording cannot be cancelled, its outcome waits for a stop.
      return finish(err(kCancelFailedText));
    }
  }
  (void)discard_cancelled_recording(*pending, core.start_generation.load(), core);
  bool still_failed;
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    // discard_cancelled_recording puts the record back only after a failed delete, so the slot
    // tells whether the file is gone.
    still_failed = std::holds_alternative<PendingDelete>(core.slot);
  }
  return finish(still_failed ? Result<RecordingStatus>(err(kDeleteFailedText)) : cancelled_status());
}

Result<RecordingStatus> complete_cancel(RecorderCore& core, const CancelPlan& plan, Result<FinishedRecording> joined) {
  FlagGuard release(core.command_in_progress);
  FlagGuard inactive(core.recording_active);
  // The file is deleted only when the thread itself confirms the cancel with exactly this text. A
  // recording that was published just before the cancel arrived is thus kept.
  if (joined && !joined->outcome.ok() && joined->outcome.error() == "recording cancelled") {
    // After a failed delete the slot still holds the record, and a later stop or cancel tries
    // again.
    if (discard_cancelled_recording(*plan.pending, plan.generation, core)) return err(kDeleteFailedText);
    return cancelled_status();
  }
  // The recording ended some other way (published, failed, the thread ended
  // abnormally): its outcome waits for its owner's stop, as reaping would keep it.
  FinishedRecording finished =
      joined ? std::move(*joined)
             : FinishedRecording{err("recorder task failed: " + joined.error()),
                                 file_exists_following_links(plan.pending->temp_path)
                                     ? std::optional<fs::path>(plan.pending->temp_path)
                                     : std::nullopt,
                                 plan.written_samples ? seconds_of(plan.written_samples) : 0.0};
  {
    std::lock_guard<std::mutex> g(core.slot_mu);
    // Drops the pending delete that begin_cancel stored, so that no later command removes a file
    // that is now part of a kept outcome.
    core.slot = std::monostate{};
    core.outcomes.insert_or_assign(plan.owner, KeptOutcome{std::move(finished), plan.folder, false});
  }
  return err(kCancelFailedText);
}

// Holds slot_mu until the writer has answered the flush, so status queries wait too; it should not
// run on a thread that must stay responsive.
Result<RecordingStatus> set_recording_paused(RecorderCore& core, bool paused, const Viewer& viewer) {
  if (!try_acquire(core.command_in_progress)) return err("recording command in progress");
  FlagGuard release(core.command_in_progress);
  std::lock_guard<std::mutex> g(core.slot_mu);
  reap_capture_thread(core);
  auto* active = std::get_if<ActiveRecording>(&core.slot);
  if (active == nullptr || core.active_owner != key_of(viewer)) return err("not recording");
  // The flag is switched before the flush and set back to old if the flush fails, so an error
  // answer leaves the pause state unchanged.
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
        // Sender and counter are copied under the channel's lock and used after it is released, so
        // waiting for the reply does not hold up others who need that lock.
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
  // A poisoned or closed channel and a failed send all end here with an empty reply.
  if (!reply) {
    active->shared.paused->store(old);
    return err("recording writer is unavailable");
  }
  if (!reply->ok()) {
    active->shared.paused->store(old);
    return err(reply->error());
  }
  return status_for(core, core.active_owner);
}

// Asking for the status can itself end a recording: a finished thread is reaped first. reaped may
// be null; when given, it tells the caller that there is a new outcome to put on record.
RecordingStatus recording_status(RecorderCore& core, const Viewer& viewer, bool* reaped) {
  std::lock_guard<std::mutex> g(core.slot_mu);
  const bool ended = reap_capture_thread(core);
  if (reaped != nullptr) *reaped = ended;
  return status_for(core, viewer);
}

Result<RecordingStatus> start_recording_blocking(RecorderCore& core, const std::string& dir,
                                                 std::optional<std::string> owner) {
  auto generation = begin_start(core);
  // Must return without complete_start, which would clear flags that belong to another command.
  if (!generation) return err(generation.error());
  auto started = complete_start(core, start_recording(dir, *generation, core.env), owner.value_or(std::string()));
  if (started) save_recorder_record(core);
  return started;
}

Result<RecordingStatus> stop_recording_blocking(RecorderCore& core, const Viewer& viewer) {
  StopPlan plan = begin_stop(core, viewer);
  if (plan.answer) {
    // A collected outcome is on record as collected.
    if (plan.answer->ok()) save_recorder_record(core);
    return std::move(*plan.answer);
  }
  // slot_mu is not held during the join, so status queries are answered while the thread winds
  // down.
  FinishedRecording joined =
      join_capture_thread(plan.active->temp_path, plan.active->shared.written_samples, *plan.active->thread);
  auto answer = complete_stop(core, plan, std::move(joined));
  save_recorder_record(core);
  return answer;
}

Result<RecordingStatus> cancel_recording_blocking(RecorderCore& core, const Viewer& viewer) {
  CancelPlan plan = begin_cancel(core, viewer);
  if (plan.answer) return std::move(*plan.answer);
  // Saved once now, while the slot holds the pending delete, and again when the cancel has its
  // final result.
  save_recorder_record(core);
  FinishedRecording joined =
      join_capture_thread(plan.active->temp_path, plan.active->shared.written_samples, *plan.active->thread);
  auto answer = complete_cancel(core, plan, std::move(joined));
  save_recorder_record(core);
  return answer;
}

}  // namespace quor::audio
