/*
 * Opens the default input device and turns each block it delivers into mono 16-bit samples at the
 * recording rate, then passes them to the writer queue. Stream configurations are tried in order,
 * and each attempt gets its own callback state, kept alive by the shared pointers the callbacks
 * capture. The data callback converts, mixes, resamples and queues, in that order. The error
 * callback stores a message, closes the queue and raises the same stop flag that queuing checks.
 */
#include "audio_recorder/capture/recording_input.hpp"

#include <algorithm>
#include <cstring>

#include "audio_recorder/capture/capture_log.hpp"

namespace quor::audio {
namespace {

using audio_input::SampleFormat;

// The buffer arrives untyped, so memcpy avoids the alignment and aliasing trouble of reading
// through a cast pointer. The index counts elements of T, not bytes.
template <class T>
T load(const void* base, std::size_t index) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(base) + index * sizeof(T), sizeof(T));
  return v;
}

float convert(SampleFormat format, const void* data, std::size_t i) {
  switch (format) {
    case SampleFormat::I8: return static_cast<float>(load<std::int8_t>(data, i)) * 0x1p-7f;
    case SampleFormat::I16: return static_cast<float>(load<std::int16_t>(data, i)) * 0x1p-15f;
    case SampleFormat::I32: return static_cast<float>(load<std::int32_t>(data, i)) * 0x1p-31f;
    case SampleFormat::U8: return (static_cast<float>(load<std::uint8_t>(data, i)) - 128.0f) * 0x1p-7f;
    case SampleFormat::U16: return (static_cast<float>(load<std::uint16_t>(data, i)) - 32768.0f) * 0x1p-15f;
    case SampleFormat::F32: return load<float>(data, i);
    case SampleFormat::F64: return static_cast<float>(load<double>(data, i));
    default: return 0.0f;
  }
}

// Keep this list in step with convert: a format accepted here but not handled there would be
// recorded as silence.
bool readable(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::I16:
    case SampleFormat::I32:
    case SampleFormat::U8:
    case SampleFormat::U16:
    case SampleFormat::F32:
    case SampleFormat::F64: return true;
    default: return false;
  }
}

}  // namespace

void on_input_samples(InputCallbackState& state, SampleFormat format, const void* samples, std::size_t count) {
  state.mono.clear();
  // At least 1, because a step of 0 would keep the loop below from advancing.
  const std::size_t channels = std::max<std::size_t>(state.channels, 1);
  for (std::size_t start = 0; start < count; start += channels) {
    // count is in single samples, not frames, and the last frame may be short. With 2 channels and
    // 5 samples, the frame at index 4 has width 1 and is divided by 1, so it keeps its level.
    std::size_t width = std::min(channels, count - start);
    float sum = 0.0f;
    for (std::size_t c = 0; c < width; ++c) sum += convert(format, samples, start + c);
    state.mono.push_back(sum / static_cast<float>(width));
  }
  state.resampled.clear();
  // The resampler carries its position from block to block, so blocks must arrive in order. It
  // also advances while paused, since the pause is only tested when queuing.
  resample_to_recording_rate(state.resampler, state.mono, state.resampled);
  queue_recording_samples(*state.commands, *state.paused, *state.writer_error, *state.stop, state.resampled);
}

void on_input_error(ErrorCallbackState& state, const std::string& description) {
  {
    // This lock is released before the queue's lock is taken, so the two are not nested against
    // the documented lock order.
    auto guard = state.input_error->mu.lock();
    if (!guard.poisoned() && !state.input_error->text) {
      state.input_error->text = "the microphone stopped working: " + description;
    }
  }
  {
    // Set under the lock that queuing holds, so a chunk is either queued whole before the close or
    // discarded after it.
    auto guard = state.commands->mu.lock();
    state.commands->closed = true;
  }
  // Raised last, so a thread that sees the flag finds the error step and the queue close already
  // done.
  state.stop->store(true);
}

Result<std::unique_ptr<audio_input::InputStream>> open_recording_input(
    audio_input::AudioHost& host, std::shared_ptr<WriterCommands> commands, std::shared_ptr<std::atomic<bool>> stop,
    std::shared_ptr<std::atomic<bool>> paused, std::shared_ptr<ErrorSlot> input_error,
    std::shared_ptr<ErrorSlot> writer_error) {
  constexpr const char* kNoMicrophone = "No microphone found. Check the input device in System Settings.";
  auto device_r = host.default_input_device();
  if (!device_r) {
    // No sound server means no input device for the user; the reason goes to the log.
    if (capture_log_enabled(LogLevel::Error)) {
      capture_log(LogLevel::Error, "recording input: the sound server cannot be reached: " + device_r.error());
    }
    return err(kNoMicrophone);
  }
  std::unique_ptr<audio_input::InputDevice> device = std::move(*device_r);
  // The lookup can succeed and still hold no device; the user gets the same message as for a
  // failed lookup.
  if (!device) return err(kNoMicrophone);

  std::string name = "the microphone";
  if (auto n = device->name(); n) name = *n;

  // Needed even when a better configuration turns up below, because it is the fallback.
  auto default_config = device->default_input_config();
  if (!default_config) return err("Could not read the settings of " + name + ": " + default_config.error());

  std::vector<audio_input::StreamConfig> candidates;
  if (auto ranges = device->supported_input_configs(); ranges) {
    for (const auto& range : *ranges) {
      // Mono 16-bit at the recording rate needs no mixing or rate change, so the first such range
      // is tried before the default. A failure to list the ranges is ignored and leaves just the
      // default.
      if (range.channels == 1 && range.format == SampleFormat::I16 && range.min_rate <= kRecordingRate &&
          range.max_rate >= kRecordingRate) {
        if (auto narrowed = audio_input::with_sample_rate(range, kRecordingRate)) {
          candidates.push_back(*narrowed);
          break;
        }
      }
    }
  }
  // Added unconditionally, so there is at least one candidate and last_error is set whenever no
  // stream gets built.
  candidates.push_back(*default_config);

  std::string last_error;
  std::unique_ptr<audio_input::InputStream> stream;
  for (const auto& config : candidates) {
    if (capture_log_enabled(LogLevel::Info)) {
      capture_log(LogLevel::Info, "recording input: device=" + name + " rate=" + std::to_string(config.rate) +
                                      " channels=" + std::to_string(config.channels) +
                                      " format=" + audio_input::upper_name(config.format));
    }
    if (!readable(config.format)) {
      last_error = std::string("This microphone records in a format the app cannot read (") +
                   audio_input::lower_name(config.format) + ").";
      continue;
    }
    auto resampler = LinearResampler::create(config.rate, kRecordingRate);
    if (!resampler) {
      // A device reporting a rate of 0 cannot be opened.
      last_error = "Could not open the microphone: " + resampler.error();
      continue;
    }
    // Fresh for each attempt, so a candidate that fails to open leaves no resampler position or
    // callback sharing behind.
    auto data_state = std::make_shared<InputCallbackState>();
    data_state->resampler = *resampler;
    data_state->commands = commands;
    data_state->paused = paused;
    data_state->writer_error = writer_error;
    data_state->stop = stop;
    data_state->channels = std::max<std::size_t>(config.channels, 1);
    auto error_state = std::make_shared<ErrorCallbackState>(ErrorCallbackState{input_error, commands, stop});
    const SampleFormat format = config.format;
    auto built = device->build_input_stream(
        config,
        [data_state, format](const void* samples, std::size_t count) {
          on_input_samples(*data_state, format, samples, count);
        },
        [error_state](const std::string& description) { on_input_error(*error_state, description); });
    if (!built) {
      last_error = "Could not open the microphone: " + built.error();
      continue;
    }
    stream = std::move(*built);
    break;
  }
  // When both candidates fail, the message comes from the default configuration, which was tried
  // last.
  if (!stream) return err(last_error);

  // Falling back covers building only: a stream that was built but does not start ends the
  // attempt.
  if (auto st = stream->start(); !st) {
    stream.reset();
    return err("Could not start recording from " + name + ": " + st.error());
  }
  return stream;
}

}  // namespace quor::audio
