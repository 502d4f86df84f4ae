// PulseAudio backend: one threaded main loop and context per device handle.
// Callbacks run on the main loop's thread with its lock held, which gives the
// one-at-a-time guarantee; the stream's destructor takes that lock, detaches
// the callbacks and disconnects, so no callback runs once it has returned.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/audio_input/audio_input.hpp"

namespace quor::audio_input {
namespace {

using Clock = std::chrono::steady_clock;

// Owns the server connection and the thread that drives it. A device and its streams share it
// through shared_ptr, so a stream can outlive its device, and the last holder to go closes the
// connection.
class Loop {
 public:
  explicit Loop(int timeout_ms) : timeout_(timeout_ms) {}
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  ~Loop() {
    if (mainloop_ == nullptr) return;
    // The lock matters only once the thread runs. It must be released again before the stop below,
    // which joins a thread that may itself be waiting for the lock.
    if (started_) pa_threaded_mainloop_lock(mainloop_);
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (started_) {
      pa_threaded_mainloop_unlock(mainloop_);
      pa_threaded_mainloop_stop(mainloop_);
    }
    pa_threaded_mainloop_free(mainloop_);
  }

  Status connect(const std::string& client_name) {
    // An early return leaves whatever was created so far in the members, and the destructor frees
    // it, so a Loop whose connect failed can simply be dropped.
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) return err("could not create the sound server main loop");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), client_name.c_str());
    if (context_ == nullptr) return err("could not create a sound server context");
    // The thread has not started yet, so the context can be used here without the lock. With
    // NOAUTOSPAWN the attempt fails when no server is running, instead of launching one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return err(context_error());
    }
    if (pa_threaded_mainloop_start(mainloop_) < 0) return err("could not start the sound server main loop");
    started_ = true;
    Guard guard(*this);
    // The predicate also ends on a failed or terminated context, so a refused connection is
    // reported at once rather than after the whole time-out.
    bool done = wait_until([&] {
      pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!done) return err("timed out connecting to the sound server");
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return err(context_error());
    return ok();
  }

  // Waits with the lock held; the main loop runs while we sleep unlocked.
  template <class Pred>
  bool wait_until(Pred done) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // time-out of 0. The lock is held during each test and on both returns. Callers must hold it
    // exactly once: a nested Guard would keep the loop thread blocked through the sleep, and
    // nothing could progress. At 2 ms per round, a time-out of 10000 ms allows about 5000 tests at
    // most.
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      pa_threaded_mainloop_unlock(mainloop_);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pa_threaded_mainloop_lock(mainloop_);
    }
    return true;
  }

  // Runs an operation to its end; false on time-out (the operation is cancelled).
  bool finish(pa_operation* op) {
    // libpulse returns null when it cannot issue a request. That counts as finished, and the
    // caller finds its result struct still in its initial state.
    if (op == nullptr) return true;
    bool done = wait_until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    // After the cancel the callback can no longer run, which matters because it writes to a struct
    // on the caller's stack.
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
  }

  std::string context_error() const {
    return pa_strerror(context_ != nullptr ? pa_context_errno(context_) : PA_ERR_UNKNOWN);
  }

  // Holds the main loop lock for one scope. Use it only from threads outside the loop: callbacks
  // already run with the lock held, and libpulse forbids taking it on the loop's own thread.
  struct Guard {
    explicit Guard(Loop& loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_.mainloop_); }
    ~Guard() { pa_threaded_mainloop_unlock(loop_.mainloop_); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Loop& loop_;
  };

  pa_context* context() const { return context_; }

 private:
  int timeout_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  // Set once the thread runs; tells the destructor whether there is a thread to lock against and
  // stop.
  bool started_ = false;
};

// Covers the same four formats that supported_input_configs() lists, in the machine's native byte
// order, so callbacks can read samples as plain integers or floats.
std::optional<pa_sample_format_t> to_pulse(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::U8: return PA_SAMPLE_U8;
    default: return std::nullopt;
  }
}

// Byte order is dropped because streams are opened in native order and the server converts. A-law
// and mu-law expand to 16 bits, and 24-bit samples held in 32-bit words count as I32.
std::optional<SampleFormat> from_pulse(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8: return SampleFormat::U8;
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE: return SampleFormat::I16;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE: return SampleFormat::F32;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE: return SampleFormat::I32;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE: return SampleFormat::I24;
    default: return std::nullopt;
  }
}

class PulseStream final : public InputStream {
 public:
  PulseStream(std::shared_ptr<Loop> loop, pa_stream* stream, std::string source, std::size_t bytes_per_sample,
              std::uint32_t fragment_bytes, DataCallback on_data, ErrorCallback on_error)
      : loop_(std::move(loop)),
        stream_(stream),
        source_(std::move(source)),
        bytes_per_sample_(bytes_per_sample),
        fragment_bytes_(fragment_bytes),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {
    // libpulse keeps the raw `this`, so the object must stay at one address until the destructor
    // detaches it. The caller holds the loop lock here, and the stream is not connected yet, so no
    // event is missed.
    pa_stream_set_read_callback(stream_, &PulseStream::read_cb, this);
    pa_stream_set_state_callback(stream_, &PulseStream::state_cb, this);
  }

  ~PulseStream() override {
    // Taking the lock waits for a running callback to finish, so a stream must not be destroyed
    // from inside its own callbacks. The guard ends with this body, before loop_ is released, so a
    // final ~Loop starts with the lock free.
    Loop::Guard guard(*loop_);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (connected_ && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  Status start() override {
    Loop::Guard guard(*loop_);
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server; tlength, prebuf and minreq matter only for
    // playback.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // Sets how much audio arrives at a time: 40 ms of mono I16 at 48000 Hz is 1920 samples, or
    // 3840 bytes.
    attr.fragsize = fragment_bytes_;
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      return err(loop_->context_error());
    }
    // Set before the wait, so that a start that times out is still disconnected by the destructor.
    connected_ = true;
    bool done = loop_->wait_until([&] {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!done) return err("timed out waiting for the sound server to start the stream");
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return err(loop_->context_error());
    // Until this point read_cb discards audio and state_cb stays silent, so a failed start is
    // reported through the returned status alone and not through on_error_ as well.
    running_ = true;
    return ok();
  }

 private:
  static void read_cb(pa_stream* s, std::size_t, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0) {
        self->report(self->loop_->context_error());
        return;
      }
      // Nothing is buffered, so there is no fragment to drop.
      if (bytes == 0) break;
      // Null data with a non-zero size is a gap in the recording. It is not passed on, but it
      // still has to be dropped below or the loop would meet it again.
      if (data != nullptr && self->running_) {
        try {
          // The count covers all channels together: 3840 bytes of I16 are 1920 samples, which is
          // 960 frames in stereo. Exceptions are caught here because they must not unwind through
          // libpulse's C code; the fragment is then dropped as usual and capture goes on.
          self->on_data_(data, bytes / self->bytes_per_sample_);
        } catch (const std::exception& e) {
          self->report(e.what());
        } catch (...) {
          self->report("unexpected failure in the capture callback");
        }
      }
      pa_stream_drop(s);
    }
  }

  static void state_cb(pa_stream* s, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    pa_stream_state_t state = pa_stream_get_state(s);
    if (self->running_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
      // Cleared before reporting, so the loss of a stream is reported only once.
      self->running_ = false;
      self->report(state == PA_STREAM_FAILED ? self->loop_->context_error() : "the input stream was closed");
    }
  }

  // Runs on the loop's thread with the lock held, so a slow handler holds up capture. Whatever the
  // handler throws is swallowed.
  void report(const std::string& text) {
    try {
      if (on_error_) on_error_(text);
    } catch (...) {
    }
  }

  std::shared_ptr<Loop> loop_;
  pa_stream* stream_;
  std::string source_;
  std::size_t bytes_per_sample_;
  std::uint32_t fragment_bytes_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  bool connected_ = false;
  bool running_ = false;  // touched only with the main loop lock held
};

// Describes the source as it was when the host queried it; later changes on the server are not
// picked up.
class PulseDevice final : public InputDevice {
 public:
  PulseDevice(std::shared_ptr<Loop> loop, std::string source, std::string description, pa_sample_spec spec)
      : loop_(std::move(loop)), source_(std::move(source)), description_(std::move(description)), spec_(spec) {}

  Result<std::string> name() override {
    if (!description_.empty()) return description_;
    return source_;
  }

  Result<StreamConfig> default_input_config() override {
    auto format = from_pulse(spec_.format);
    if (!format || spec_.rate == 0) return err("the sound server reports an unusable sample format");
    return StreamConfig{spec_.channels, spec_.rate, *format};
  }

  Result<std::vector<SupportedConfigRange>> supported_input_configs() override {
    // The server converts to any of its formats, rates and channel counts.
    std::vector<SupportedConfigRange> out;
    for (SampleFormat f : {SampleFormat::I16, SampleFormat::F32, SampleFormat::I32, SampleFormat::U8}) {
      // Mono is offered for each format, and the source's own channel count only when it is above
      // 1, which avoids duplicates. A stereo source gives 8 entries, a mono one 4.
      out.push_back({1, 1, PA_RATE_MAX, f});
      if (spec_.channels > 1) out.push_back({spec_.channels, 1, PA_RATE_MAX, f});
    }
    return out;
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                          ErrorCallback on_error) override {
    auto format = to_pulse(config.format);
    if (!format) return err(std::string("sample format ") + lower_name(config.format) + " is not offered by the sound server");
    pa_sample_spec spec{*format, config.rate, static_cast<std::uint8_t>(config.channels)};
    // The check uses the original 16-bit channel count, because the cast above can wrap: 257 would
    // become a valid-looking 1.
    if (config.channels == 0 || config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
      return err("invalid stream configuration");
    }
    pa_channel_map map;
    // The extend variant fills in auxiliary positions for channel counts that have no standard
    // layout, so every accepted count gets a usable map.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    Loop::Guard guard(*loop_);
    pa_stream* stream = pa_stream_new(loop_->context(), "Quor recording", &spec, &map);
    if (stream == nullptr) return err(loop_->context_error());
    // About 40 ms per callback.
    auto fragment = static_cast<std::uint32_t>(pa_usec_to_bytes(40000, &spec));
    return std::unique_ptr<InputStream>(new PulseStream(loop_, stream, source_, sample_bytes(config.format), fragment,
                                                        std::move(on_data), std::move(on_error)));
  }

 private:
  std::shared_ptr<Loop> loop_;
  std::string source_;
  std::string description_;
  pa_sample_spec spec_;
};

class PulseHost final : public AudioHost {
 public:
  explicit PulseHost(PulseOptions options) : options_(std::move(options)) {}

  Result<std::unique_ptr<InputDevice>> default_input_device() override {
    auto loop = std::make_shared<Loop>(options_.timeout_ms);
    if (auto st = loop->connect(options_.client_name); !st) return err(st.error());
    // Taken only after connect() has released its own guard. Being declared after `loop`, it is
    // released first on every return, so ~Loop never runs with the lock still held.
    Loop::Guard guard(*loop);

    struct ServerQuery {
      std::string default_source;
    } server;
    auto server_cb = [](pa_context*, const pa_server_info* info, void* userdata) {
      auto* q = static_cast<ServerQuery*>(userdata);
      // The info is valid only during the callback, so the name is copied.
      if (info != nullptr && info->default_source_name != nullptr) q->default_source = info->default_source_name;
    };
    if (!loop->finish(pa_context_get_server_info(loop->context(), server_cb, &server))) {
      return err("timed out querying the sound server");
    }
    // Having no default source is a success with a null device, not an error.
    if (server.default_source.empty()) return std::unique_ptr<InputDevice>();

    struct SourceQuery {
      bool found = false;
      bool monitor = false;
      std::string description;
      pa_sample_spec spec{};
    } source;
    auto source_cb = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
      auto* q = static_cast<SourceQuery*>(userdata);
      // libpulse calls this once per match and then once more with eol set and no data; that last
      // call must not disturb the result.
      if (eol != 0 || info == nullptr) return;
      q->found = true;
      // For a real input this index is invalid; a monitor source carries the index of the output
      // it listens to.
      q->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
      q->description = info->description != nullptr ? info->description : "";
      q->spec = info->sample_spec;
    };
    if (!loop->finish(pa_context_get_source_info_by_name(loop->context(), server.default_source.c_str(), source_cb,
                                                         &source))) {
      return err("timed out querying the sound server");
    }
    // A monitor of an output is not a microphone.
    if (!source.found || source.monitor) return std::unique_ptr<InputDevice>();
    return std::unique_ptr<InputDevice>(
        new PulseDevice(loop, server.default_source, source.description, source.spec));
  }

 private:
  PulseOptions options_;
};

}  // namespace

// Only stores the options; nothing connects until default_input_device() is called.
std::unique_ptr<AudioHost> pulse_host(PulseOptions options) {
  return std::make_unique<PulseHost>(std::move(options));
}

}  // namespace quor::audio_input
