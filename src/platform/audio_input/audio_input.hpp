#pragma once
// Microphone input behind a small interface: a host, its default input
// device, the device's configurations, and an input stream that calls a data
// callback with interleaved samples in the stream's format.
//
// What callers rely on from every backend:
//  - the callbacks of one stream are called one at a time, from one thread;
//  - once an InputStream's destructor has returned, none of its callbacks runs
//    or is still running;
//  - every blocking step (connecting, starting) ends within a bounded time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.hpp"

namespace quor::audio_input {

enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I16", "F32", ...
const char* upper_name(SampleFormat format);
// "i16", "f32", ...
const char* lower_name(SampleFormat format);
// Bytes of one sample (I24 is packed into 3 bytes).
std::size_t sample_bytes(SampleFormat format);

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  SampleFormat format = SampleFormat::I16;
};

struct SupportedConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::I16;
};

// Narrows a range to one rate; nullopt when the rate lies outside it.
std::optional<StreamConfig> with_sample_rate(const SupportedConfigRange& range, std::uint32_t rate);

// `samples` points at `count` interleaved samples in the stream's format.
using DataCallback = std::function<void(const void* samples, std::size_t count)>;
using ErrorCallback = std::function<void(const std::string& description)>;

class InputStream {
 public:
  virtual ~InputStream() = default;  // stops capture; no callback runs after it returns
  virtual Status start() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual Result<std::string> name() = 0;
  virtual Result<StreamConfig> default_input_config() = 0;
  virtual Result<std::vector<SupportedConfigRange>> supported_input_configs() = 0;
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                                  ErrorCallback on_error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // nullptr when there is no usable default input device; an error when the
  // sound system itself cannot be reached.
  virtual Result<std::unique_ptr<InputDevice>> default_input_device() = 0;
};

struct PulseOptions {
  // Bound on connecting to the server, querying it, and starting a stream.
  int timeout_ms = 10000;
  std::string client_name = "Quor";
};

// The PulseAudio host (libpulse threaded main loop). Each call to
// default_input_device() opens its own connection to the server.
std::unique_ptr<AudioHost> pulse_host(PulseOptions options = {});

}  // namespace quor::audio_input
