#pragma once
// What the recorder keeps across a process end, in one small file of the
// application's data folder:
//   - while a recording runs, its owner and temporary file, so that a crash
//     leaves it findable at the next start;
//   - every finished recording that its owner has not yet replaced by a new
//     one, with its owner and folder and whether its owner's stop collected
//     it, so that each account learns of its own recording at its next
//     sign-in whatever other accounts did meanwhile, and only once.
// At start the record is read back: a finished outcome waits for its owner as
// is; a temporary file left by a crash is finished from the audio it holds, or
// kept under its name and reported as retained. A record of the earlier form
// (one outcome, no owner of the recorder's own) is read once: its outcome goes
// to the user whose sources/raw holds the file. All of it blocks: blocking
// pool only.

#include <ctime>
#include <map>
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

// Writes the record from the recorder's state: the running recording, if
// any, and every kept outcome. Blocking; failures are logged and otherwise
// ignored. Writes are serialised, and each writes the state of its moment.
void save_recorder_record(RecorderCore& core);
async::Task<void> save_recorder_record_async(RecorderCore& core);

// A record of one recording alone, replacing the file (tests and tools).
void record_running_recording(const fs::path& temp_path, const std::string& owner);
void record_finished_recording(const FinishedRecording& finished, const std::string& owner,
                               const std::optional<fs::path>& folder);
void forget_recording_record();

// The recovery of a temporary file whose writer never finished it (no index
// at its end): the AAC audio it holds is decoded and written again through
// `env`'s writer into a new temporary file, which is published under the
// time-stamped name of the recording's start, as a stop publishes. On
// success the old temporary file is removed. A file that holds no audio (a
// crash before the first frame, or frames that decode to no sound past the
// encoder's priming) is removed too, and the outcome fails with "the
// recording file holds no audio" and no `retained_path`. When the decoder
// refuses the audio it holds, or publishing fails, the file stays where it is
// and the outcome is "录音已保留在 {}：{}" with its path in `retained_path`.
FinishedRecording recover_recording_file(const fs::path& temp_path, const CaptureEnv& env);

// Blocking: reads the record and settles it (a running recording's leftover
// file is recovered). The outcomes to keep, by owner.
std::map<std::string, KeptOutcome> restore_recording_record(const CaptureEnv& env);

// At start: restore_recording_record on the blocking pool; its outcomes wait
// for their owners, and the record is written again in the current form.
// Recorder commands are refused as "in progress" meanwhile, and the page's
// status reads wait for it (recording_status_settled).
async::Task<void> restore_recorded_outcome(RecorderState& state);

}  // namespace quor::audio
