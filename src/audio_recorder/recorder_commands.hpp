#pragma once
// Bodies of the recorder commands. Each answers the status record as ordered
// JSON (keys recording, paused, seconds, path, retained_path, warning,
// notice) or an error text. Argument names and extraction live in the command
// table.

#include <chrono>
#include <string>

#include "audio_recorder/recorder_state.hpp"
#include "platform/async/async.hpp"
#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::audio {

struct RecordingStatus;
json::OrderedJson recording_status_json(const RecordingStatus& status);

// Asynchronous: the blocking steps run on the blocking pool.
// `owner`: the signed-in identity the record and the status name (none: nobody).
async::Task<Result<json::OrderedJson>> start_recording_command(RecorderState& state, std::string dir,
                                                               std::optional<std::string> owner = std::nullopt);
async::Task<Result<json::OrderedJson>> stop_recording_command(RecorderState& state);
async::Task<Result<json::OrderedJson>> cancel_recording_command(RecorderState& state);
// Synchronous.
Result<json::OrderedJson> pause_recording_command(RecorderState& state);
Result<json::OrderedJson> resume_recording_command(RecorderState& state);
json::OrderedJson recording_status_command(RecorderState& state);
// The status once the start-up restore of the last run's recording has
// settled (waited for at most `limit`), so that the page learns of that
// recording instead of an idle recorder.
async::Task<json::OrderedJson> recording_status_settled(RecorderState& state,
                                                        std::chrono::milliseconds limit = std::chrono::seconds(60));

// A recording is starting, running or being stopped.
bool recording_in_progress(RecorderState& state);
// The exit's step before the process ends: a running recording is stopped and
// published as a stop publishes it, and its outcome (or one no stop has
// collected yet) is kept for the next start. A start or stop under way is
// waited for. Bounded only by the recorder's own stop (the caller limits it).
async::Task<void> finish_recording_for_exit(RecorderState& state);
inline constexpr std::chrono::milliseconds kExitRecordingLimit{11000};

// The format self-check; never an error.
async::Task<json::OrderedJson> audio_capability_command();

}  // namespace quor::audio
