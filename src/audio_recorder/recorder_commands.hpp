#pragma once
// Bodies of the recorder commands. Each answers the status record as ordered
// JSON (keys recording, paused, seconds, path, retained_path, warning,
// notice, owner, dir, kept_for_owner) or an error text. Argument names and extraction live in the command
// table.

#include <chrono>
#include <optional>
#include <string>

#include "audio_recorder/recorder_state.hpp"
#include "platform/async/async.hpp"
#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::audio {

struct RecordingStatus;
json::OrderedJson recording_status_json(const RecordingStatus& status);

// Asynchronous: the blocking steps run on the blocking pool. Each command
// acts for the signed-in identity of the moment (recording_place.hpp): a start
// records only into that user's own sources/raw ("录音目录不可用" for any
// other `dir`, or with nobody signed in) and names that identity the owner;
// status, stop and cancel see only that owner's finished recording; cancel,
// pause and resume act only on that owner's running recording.
async::Task<Result<json::OrderedJson>> start_recording_command(RecorderState& state, std::string dir);
async::Task<Result<json::OrderedJson>> stop_recording_command(RecorderState& state);
async::Task<Result<json::OrderedJson>> cancel_recording_command(RecorderState& state);
// The wait for the recorder thread's flush runs on the blocking pool too.
async::Task<Result<json::OrderedJson>> pause_recording_command(RecorderState& state);
async::Task<Result<json::OrderedJson>> resume_recording_command(RecorderState& state);
// The status as `viewer` sees it, at once (tests and tools).
json::OrderedJson recording_status_command(RecorderState& state, const std::optional<std::string>& viewer = std::nullopt);
// The status for the signed-in identity once the start-up restore of the
// last run's recordings has settled (waited for at most `limit`), so that the
// page learns of its recording instead of an idle recorder.
async::Task<json::OrderedJson> recording_status_settled(RecorderState& state,
                                                        std::chrono::milliseconds limit = std::chrono::seconds(60));

// A recording is starting, running or being stopped.
bool recording_in_progress(RecorderState& state);
// The exit's step before the process ends: a running recording is stopped and
// published as a stop publishes it, and its outcome (like every one no stop
// has collected yet) is kept on record for its owner. A start or stop under way is
// waited for. Bounded only by the recorder's own stop (the caller limits it).
async::Task<void> finish_recording_for_exit(RecorderState& state);
inline constexpr std::chrono::milliseconds kExitRecordingLimit{11000};

// The format self-check; never an error.
async::Task<json::OrderedJson> audio_capability_command();

}  // namespace quor::audio
