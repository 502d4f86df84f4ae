#pragma once
// Opens the default microphone and turns what it delivers into mono 16-bit
// samples at 32 kHz for the sample queue.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio_recorder/capture/resampler.hpp"
#include "audio_recorder/capture/sync.hpp"
#include "audio_recorder/capture/writer_commands.hpp"
#include "platform/audio_input/audio_input.hpp"
#include "platform/core/result.hpp"

namespace quor::audio {

inline constexpr const char* kCaptureLogTarget = "quor_client_lib::audio_recorder::capture";


struct InputCallbackState {
  LinearResampler resampler;
  std::vector<float> mono;
  std::vector<std::int16_t> resampled;
  std::shared_ptr<WriterCommands> commands;
  std::shared_ptr<std::atomic<bool>> paused;
  std::shared_ptr<ErrorSlot> writer_error;
  std::shared_ptr<std::atomic<bool>> stop;
  std::size_t channels = 1;
};

struct ErrorCallbackState {
  std::shared_ptr<ErrorSlot> input_error;
  std::shared_ptr<WriterCommands> commands;
  std::shared_ptr<std::atomic<bool>> stop;
};

// The data callback for one sample format: mix each frame to mono, resample to
// 32 kHz, queue.
void on_input_samples(InputCallbackState& state, audio_input::SampleFormat format, const void* samples,
                      std::size_t count);
void on_input_error(ErrorCallbackState& state, const std::string& description);

Result<std::unique_ptr<audio_input::InputStream>> open_recording_input(
    audio_input::AudioHost& host, std::shared_ptr<WriterCommands> commands, std::shared_ptr<std::atomic<bool>> stop,
    std::shared_ptr<std::atomic<bool>> paused, std::shared_ptr<ErrorSlot> input_error,
    std::shared_ptr<ErrorSlot> writer_error);

}  // namespace quor::audio
