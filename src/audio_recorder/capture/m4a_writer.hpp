#pragma once
// The M4A writer: 16-bit mono samples at 32 kHz in, one AAC track in an
// MPEG-4 audio file out (FFmpeg's native aac encoder and ipod muxer). The file
// is written through a descriptor the caller opened, never reopened by name.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/result.hpp"

namespace quor::audio {

struct FormatPreset {
  std::uint32_t rate = 0;
  std::uint32_t bit_rate = 0;
  bool operator==(const FormatPreset&) const = default;
};

inline constexpr FormatPreset kContractPreset{32000, 48000};

// What the recorder thread and the publishing step use of an encoder.
// Destroying a writer without finish() abandons the file unfinalized.
class RecordingWriter {
 public:
  virtual ~RecordingWriter() = default;
  virtual Status write(std::span<const std::int16_t> samples) = 0;
  // Finalizes the file; the writer is spent afterwards.
  virtual Status finish() = 0;
  virtual std::optional<FormatPreset> format() const = 0;
};

// The encoder offers no list of rate/bit-rate pairs; an empty list is the
// answer when the encoder exists, an error ("Could not enumerate AAC
// encoders: {}") when it does not.
Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>> list_aac_encoder_formats();

// 1 to 6 presets, the contract preset 32000/48000 first.
std::vector<FormatPreset> build_format_presets(std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs);

enum class CreateFailure { FormatRejected, WriterFailed };

struct CreateError {
  CreateFailure kind;
  std::string text;
};

// A writer on `fd` (which it duplicates; the caller keeps its own descriptor),
// positioned at its start, with the header written; or why not.
struct CreateResult {
  std::unique_ptr<RecordingWriter> writer;
  std::optional<CreateError> error;
};
CreateResult create_m4a_writer(int fd, FormatPreset preset);

using CreateWriterFn = std::function<CreateResult(int fd, FormatPreset preset)>;

// Tries every preset in order on the same descriptor (truncated and rewound
// before each attempt). Error: "Could not configure PCM input for AAC; ..." .
Result<std::unique_ptr<RecordingWriter>> open_recording_writer(int fd);
Result<std::unique_ptr<RecordingWriter>> open_recording_writer_with(int fd, const std::vector<FormatPreset>& presets,
                                                                    const CreateWriterFn& create);

}  // namespace quor::audio
