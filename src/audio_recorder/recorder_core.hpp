#pragma once
// Inside of RecorderState, for the recorder's own commands and tests.

#include <atomic>
#include <cstdint>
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

using RecorderSlot = std::variant<std::monostate, ActiveRecording, FinishedRecording, PendingDelete>;

struct RecordingStatus {
  bool recording = false;
  bool paused = false;
  double seconds = 0.0;
  std::optional<std::string> path;
  std::optional<std::string> retained_path;
  std::optional<std::string> warning;
  std::optional<std::string> notice;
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
};

RecordingStatus build_recording_status(const RecorderSlot& slot);
RecordingStatus build_stopped_status(const RecordingOutcome& outcome, const std::optional<fs::path>& retained_path,
                                     double seconds);

// Turns an Active slot whose thread has ended into Finished (slot lock held).
void reap_capture_thread(RecorderSlot& slot, std::atomic<bool>& recording_active);

// Waits for the recorder thread; a thread that ended abnormally counts as the
// failed outcome kPanicOutcome.
FinishedRecording join_capture_thread(const fs::path& temp_path, const Counter& written_samples,
                                      RecorderThread& thread);

// Deletes a cancelled recording's temporary file and updates the slot; true
// when the delete failed.
bool discard_cancelled_recording(const PendingDelete& pending, std::uint64_t current_generation, RecorderCore& core);

// The command bodies, split around their blocking step.
//
// Start: begin -> start_recording on the blocking pool -> complete.
// A start that may go on makes `owner` the recording owner (recording_record.hpp).
Result<std::uint64_t> begin_start(RecorderCore& core, std::optional<std::string> owner = std::nullopt);
Result<RecordingStatus> complete_start(RecorderCore& core, Result<ActiveRecording> started);

// Stop: begin answers at once, or hands out the recording to join.
struct StopPlan {
  std::optional<Result<RecordingStatus>> answer;
  std::optional<ActiveRecording> active;
};
StopPlan begin_stop(RecorderCore& core);
Result<RecordingStatus> complete_stop(RecorderCore& core, Result<FinishedRecording> joined);

struct CancelPlan {
  std::optional<Result<RecordingStatus>> answer;
  std::optional<ActiveRecording> active;
  std::optional<PendingDelete> pending;
  Counter written_samples;
  std::uint64_t generation = 0;
};
CancelPlan begin_cancel(RecorderCore& core);
// `joined` is the thread's result, or the failure of the blocking task.
Result<RecordingStatus> complete_cancel(RecorderCore& core, const CancelPlan& plan, Result<FinishedRecording> joined);

Result<RecordingStatus> set_recording_paused(RecorderCore& core, bool paused);
RecordingStatus recording_status(RecorderCore& core);

// Whole commands run on the calling thread (tests and tools).
Result<RecordingStatus> start_recording_blocking(RecorderCore& core, const std::string& dir,
                                                 std::optional<std::string> owner = std::nullopt);
Result<RecordingStatus> stop_recording_blocking(RecorderCore& core);
Result<RecordingStatus> cancel_recording_blocking(RecorderCore& core);

}  // namespace quor::audio
