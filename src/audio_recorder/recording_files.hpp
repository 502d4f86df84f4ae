#pragma once
// The recording's files: the folder check, the temporary file, publishing
// under the final time-stamped name, and the guarded delete of a cancelled
// recording's temporary file.

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "audio_recorder/capture/m4a_writer.hpp"
#include "audio_recorder/recording_types.hpp"
#include "platform/core/result.hpp"

namespace quor::audio {

struct ActiveRecording;

// "{} kHz / {} kbps": the rate / 1000.0 with one decimal, the bit rate / 1000.
std::string format_label(std::uint32_t rate, std::uint32_t bit_rate);

// Text of a path for the page: invalid UTF-8 becomes U+FFFD.
std::string path_text(const fs::path& path);

// The canonical folder, or "录音目录不可用" (missing, not a directory, a
// symbolic link, or not resolvable).
Result<fs::path> resolve_recording_folder(const fs::path& path);

// True when the entry itself is a symbolic link.
bool is_reparse_point(const fs::path& path);

// Device and inode of the file at `path` (opened without following a final
// link), or "录音文件不可用".
Result<FileIdentity> read_file_identity(const fs::path& path);
Result<FileIdentity> read_fd_identity(int fd);

// ".recording-{secs}-{generation}.m4a.tmp", then "...-{n}.m4a.tmp".
std::string temp_file_name(std::int64_t secs, std::uint64_t generation, std::uint64_t n);
// "local %Y-%m-%d_%H-%M-%S.m4a" in local time.
std::string final_file_name(std::time_t when);

// Finishes the writer and moves the temporary file to a free final name.
RecordingOutcome finalize_recording(const fs::path& temp_path, const fs::path& final_path,
                                    std::unique_ptr<RecordingWriter> writer, std::optional<std::string> warning_input,
                                    const CaptureEnv& env);

// Removes a cancelled recording's temporary file after checking that it is
// the very file the recorder created, directly in the recording folder.
Status delete_recording_file(std::uint64_t recording_generation, std::uint64_t current_generation,
                             const fs::path& folder, const fs::path& temp_path, const FileIdentity& identity);

// The blocking start: folder, temporary file, recorder thread, ready wait.
Result<ActiveRecording> start_recording(const std::string& dir, std::uint64_t generation, const CaptureEnv& env);

}  // namespace quor::audio
