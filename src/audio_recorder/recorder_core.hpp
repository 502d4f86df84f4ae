#pragma once
// Inside of RecorderState, for the recorder's own commands and tests.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "audio_recorder/capture/recorder_thread.hpp"
#include "audio_recorder/recorder_state.hpp"
#include "audio_recorder/recording_types.hpp"

namespace quor::audio {

struct FinishedRecording {
  RecordingOutcome outcome;
  std::optional<fs::path> retained_path;
  double seconds = 0.0;
};

struct PendingDelete {
  fs::path folder;
  fs::path temp_path;
  std::uint64_t start_generation = 0;
  FileIdentity identity;
};

using RecorderSlot = std::variant<std::monostate, ActiveRecording, PendingDelete>;

// A finished recording waiting for its owner. A stop of that owner collects
// it: the status no longer shows it, in this process or the next, and it is
// kept (marked collected) until that owner's next recording starts.
struct KeptOutcome {
  FinishedRecording finished;
  std::optional<fs::path> folder;
  bool collected = false;
};

struct RecordingStatus {
  bool recording = false;
  bool paused = false;
  double seconds = 0.0;
  std::optional<std::string> path;
  std::optional<std::string> retained_path;
  std::optional<std::string> warning;
  std::optional<std::string> notice;
  // Whose recording the status describes, and the folder it records into.
  std::optional<std::string> owner;
  std::optional<std::string> dir;
  // A stop's answer that ended the recording without collecting it: the
  // outcome waits for its owner, whose next status shows it.
  bool kept_for_owner = false;
  bool operator==(const RecordingStatus&) const = default;
};

inline constexpr const char* kDeleteFailedText = "录音已停止，但未能删除。请重试。";
inline constexpr const char* kCancelFailedText = "录音未能取消，请重试。";

// Lock order: slot_mu, then a recording's WriterCommands lock, then an ErrorSlot lock.
struct RecorderCore {
  std::mutex slot_mu;
  RecorderSlot slot;
  std::atomic<std::uint64_t> start_generation{0};
  std::atomic<bool> recording_active{false};
  std::atomic<bool> command_in_progress{false};
  // The start-up restore of the last run's recording is under way: a status
  // read now would report nothing and make the page give up on that recording.
  std::atomic<bool> restoring{false};
  CaptureEnv env;
  // Under slot_mu. The owner ("" for nobody: tools and tests) and folder of
  // the recording in the slot (Active, or PendingDelete after a cancel).
  std::string active_owner;
  std::optional<fs::path> active_folder;
  // Under slot_mu. Finished recordings by owner, at most one each.
  std::map<std::string, KeptOutcome> outcomes;
};

RecordingStatus build_stopped_status(const RecordingOutcome& outcome, const std::optional<fs::path>& retained_path,
                                     double seconds);

// Who asks: the owner text of the signed-in identity; none is "" (nobody).
using Viewer = std::optional<std::string>;

// What the status shows `viewer` (slot lock held): the recording in the slot
// whoever it belongs to, else the viewer's own uncollected outcome, else idle.
RecordingStatus status_for(const RecorderCore& core, const Viewer& viewer);

// Turns an Active slot whose thread has ended into its owner's kept outcome
// (slot lock held); true when it did.
bool reap_capture_thread(RecorderCore& core);

// Waits for the recorder thread; a thread that ended abnormally counts as the
// failed outcome kPanicOutcome.
FinishedRecording join_capture_thread(const fs::path& temp_path, const Counter& written_samples,
                                      RecorderThread& thread);

// Deletes a cancelled recording's temporary file and updates the slot; true
// when the delete failed.
bool discard_cancelled_recording(const PendingDelete& pending, std::uint64_t current_generation, RecorderCore& core);

// The command bodies, split around their blocking step.
//
// Start: begin -> start_recording on the blocking pool -> complete. Neither
// the outcomes nor anything else change unless the start succeeds; then the
// recording belongs to `owner`, and that owner's earlier outcome is dropped.
Result<std::uint64_t> begin_start(RecorderCore& core);
Result<RecordingStatus> complete_start(RecorderCore& core, Result<ActiveRecording> started, const std::string& owner);

// Stop: begin answers at once, or hands out the recording to join. A stop
// by another than the recording's owner (or the exit's, `collect` false) ends
// the recording and keeps its outcome for the owner.
struct StopPlan {
  std::optional<Result<RecordingStatus>> answer;
  std::optional<ActiveRecording> active;
  std::string owner;
  std::optional<fs::path> folder;
  bool collect = false;
};
StopPlan begin_stop(RecorderCore& core, const Viewer& viewer, bool collect = true);
Result<RecordingStatus> complete_stop(RecorderCore& core, StopPlan& plan, Result<FinishedRecording> joined);

struct CancelPlan {
  std::optional<Result<RecordingStatus>> answer;
  std::optional<ActiveRecording> active;
  std::optional<PendingDelete> pending;
  Counter written_samples;
  std::uint64_t generation = 0;
  std::string owner;
  std::optional<fs::path> folder;
};
// Another owner's recording is not cancelled ("录音未能取消，请重试。").
CancelPlan begin_cancel(RecorderCore& core, const Viewer& viewer);
// `joined` is the thread's result, or the failure of the blocking task.
Result<RecordingStatus> complete_cancel(RecorderCore& core, const CancelPlan& plan, Result<FinishedRecording> joined);

// Only the recording's owner pauses or resumes it; anyone else is answered "not recording".
Result<RecordingStatus> set_recording_paused(RecorderCore& core, bool paused, const Viewer& viewer = std::nullopt);
// `reaped`: set when a recording that ended on its own was taken in.
RecordingStatus recording_status(RecorderCore& core, const Viewer& viewer = std::nullopt, bool* reaped = nullptr);

// Whole commands run on the calling thread (tests and tools); they keep the
// record as the commands do.
Result<RecordingStatus> start_recording_blocking(RecorderCore& core, const std::string& dir,
                                                 std::optional<std::string> owner = std::nullopt);
Result<RecordingStatus> stop_recording_blocking(RecorderCore& core, const Viewer& viewer = std::nullopt);
Result<RecordingStatus> cancel_recording_blocking(RecorderCore& core, const Viewer& viewer = std::nullopt);

}  // namespace quor::audio
