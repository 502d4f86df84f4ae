#pragma once
// Bodies of the recorder commands. Each answers the status record as ordered
// JSON (keys recording, paused, seconds, path, retained_path, warning,
// notice) or an error text. Argument names and extraction live in the command
// table.

#include <string>

#include "audio_recorder/recorder_state.hpp"
#include "platform/async/async.hpp"
#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::audio {

struct RecordingStatus;
json::OrderedJson recording_status_json(const RecordingStatus& status);

// Asynchronous: the blocking steps run on the blocking pool.
async::Task<Result<json::OrderedJson>> start_recording_command(RecorderState& state, std::string dir);
async::Task<Result<json::OrderedJson>> stop_recording_command(RecorderState& state);
async::Task<Result<json::OrderedJson>> cancel_recording_command(RecorderState& state);
// Synchronous.
Result<json::OrderedJson> pause_recording_command(RecorderState& state);
Result<json::OrderedJson> resume_recording_command(RecorderState& state);
json::OrderedJson recording_status_command(RecorderState& state);

// The format self-check; never an error.
async::Task<json::OrderedJson> audio_capability_command();

}  // namespace quor::audio
