#pragma once
// What the recorder keeps across a process end, in one small file of the
// application's data folder:
//   - while a recording runs, its temporary file, so that a crash leaves it
//     findable at the next start;
//   - once a stop or the exit has finished a recording, its outcome, so that
//     the next start reports it like any finished recording until a new
//     recording starts.
// At start the record is read back: a finished outcome is reported as is; a
// temporary file left by a crash is finished from the audio it holds, or kept
// under its name and reported as retained. All of it blocks: blocking pool only.

#include <ctime>
#include <optional>
#include <string>

#include "audio_recorder/recorder_core.hpp"
#include "audio_recorder/recording_types.hpp"
#include "platform/async/async.hpp"
#include "platform/core/result.hpp"

namespace quor::audio {

// The folder of the record. Until set (tools, most tests) nothing is kept.
void set_recording_record_folder(std::optional<fs::path> folder);
std::optional<fs::path> recording_record_path();

// Who recorded: the signed-in identity the page named when it started the
// recording (deployment, company and user, as one text of the page's own).
// The record keeps it with the running recording and with its outcome, and
// the status names it, so that only that identity's page takes the file.
// None: the recording was started without one, or the record predates owners.
// An owner text that is not valid UTF-8, empty or over 1 KiB counts as none.
void set_recording_owner(std::optional<std::string> owner);
std::optional<std::string> recording_owner();

// Blocking writes of the record; failures are logged and otherwise ignored.
// Both name the recording owner of the moment.
void record_running_recording(const fs::path& temp_path);
void record_finished_recording(const FinishedRecording& finished);
void forget_recording_record();

// The recovery of a temporary file whose writer never finished it (no index
// at its end): the AAC audio it holds is decoded and written again through
// `env`'s writer into a new temporary file, which is published under the
// time-stamped name of the recording's start, as a stop publishes. On
// success the old temporary file is removed. When no audio can be recovered,
// or publishing fails, the file stays where it is and the outcome is
// "录音已保留在 {}：{}" with its path in `retained_path`.
FinishedRecording recover_recording_file(const fs::path& temp_path, const CaptureEnv& env);

// Blocking: reads the record and settles it (a running recording's leftover
// file is recovered, and the record then holds its outcome). The outcome to
// report, if any; the recording owner becomes the record's (none when it
// names none).
std::optional<FinishedRecording> restore_recording_record(const CaptureEnv& env);

// At start: restore_recording_record on the blocking pool; its outcome becomes
// the recorder's finished recording, reported by the status until a stop or a
// new start collects it. Recorder commands are refused as "in progress"
// meanwhile, and the page's status reads wait for it (recording_status_settled).
async::Task<void> restore_recorded_outcome(RecorderState& state);

}  // namespace quor::audio
