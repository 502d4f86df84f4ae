/*
 * Stands in for sound hardware and the encoder, with the behaviour steered through two shared
 * state objects. The host hands out a device, the device stores the caller's callbacks in FakeMic,
 * and starting the stream makes them reachable; captured samples then arrive at a FakeWriter,
 * which logs them in FakeEncoder. Tests hold the same two objects, so they can push buffers or
 * errors, block or fail the writer, and inspect what arrived. A setting has to be in place before
 * the step that reads it, and each object has its own mutex.
 */
#pragma once
// In-process stand-ins for the microphone and the encoder.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <unistd.h>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio_recorder/capture/m4a_writer.hpp"
#include "audio_recorder/recording_types.hpp"
#include "platform/audio_input/audio_input.hpp"

namespace quor::audio::testing {

// What the test controls of the fake microphone, and what it observed.
struct FakeMic {
  std::mutex mu;
  // False makes default_input_device succeed with a null device, which callers must tell apart
  // from the failure that host_error produces.
  bool present = true;
  std::optional<std::string> host_error;
  std::string name = "Fake Mic";
  bool name_fails = false;
  audio_input::StreamConfig default_config{2, 48000, audio_input::SampleFormat::F32};
  std::vector<audio_input::SupportedConfigRange> ranges{{1, 8000, 96000, audio_input::SampleFormat::I16}};
  std::vector<audio_input::StreamConfig> fail_build_for;  // configs whose build fails
  std::optional<std::string> start_error;
  std::vector<audio_input::StreamConfig> built;  // every build attempted
  // The live stream's callbacks; cleared when the stream is dropped.
  audio_input::DataCallback on_data;
  audio_input::ErrorCallback on_error;
  audio_input::StreamConfig live_config;
  // Set by start(), not by building the stream, so deliver() and fail() return false between the
  // two.
  bool live = false;
  int streams_dropped = 0;

  // Delivers one buffer, as the audio thread would; false when no stream is live.
  template <class T>
  bool deliver(const std::vector<T>& samples) {
    // Held through the callback, so the stream's destructor, which takes the same mutex, cannot
    // clear on_data in mid-call. The callback must not drop the stream or query the device itself:
    // std::mutex is not recursive and the thread would deadlock.
    std::lock_guard<std::mutex> g(mu);
    if (!live) return false;
    on_data(samples.data(), samples.size());
    return true;
  }
  // Reports a stream error through the stored callback. It leaves live set, so buffers can still
  // be delivered after the error until the stream is dropped.
  bool fail(const std::string& what) {
    std::lock_guard<std::mutex> g(mu);
    if (!live) return false;
    on_error(what);
    return true;
  }
  bool is_live() {
    std::lock_guard<std::mutex> g(mu);
    return live;
  }
};

class FakeStream final : public audio_input::InputStream {
 public:
  explicit FakeStream(std::shared_ptr<FakeMic> mic) : mic_(std::move(mic)) {}
  // Clearing the callbacks also releases whatever they captured. FakeMic has room for one stream,
  // so the old one must go before the next is built; streams that were built but not started are
  // counted as dropped too.
  ~FakeStream() override {
    std::lock_guard<std::mutex> g(mic_->mu);
    mic_->live = false;
    mic_->on_data = nullptr;
    mic_->on_error = nullptr;
    ++mic_->streams_dropped;
  }
  Status start() override {
    std::lock_guard<std::mutex> g(mic_->mu);
    if (mic_->start_error) return err(*mic_->start_error);
    mic_->live = true;
    return ok();
  }

 private:
  std::shared_ptr<FakeMic> mic_;
};

class FakeDevice final : public audio_input::InputDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeMic> mic) : mic_(std::move(mic)) {}
  Result<std::string> name() override {
    std::lock_guard<std::mutex> g(mic_->mu);
    if (mic_->name_fails) return err("no name");
    return mic_->name;
  }
  Result<audio_input::StreamConfig> default_input_config() override {
    std::lock_guard<std::mutex> g(mic_->mu);
    return mic_->default_config;
  }
  Result<std::vector<audio_input::SupportedConfigRange>> supported_input_configs() override {
    std::lock_guard<std::mutex> g(mic_->mu);
    return mic_->ranges;
  }
  Result<std::unique_ptr<audio_input::InputStream>> build_input_stream(const audio_input::StreamConfig& config,
                                                                       audio_input::DataCallback on_data,
                                                                       audio_input::ErrorCallback on_error) override {
    std::lock_guard<std::mutex> g(mic_->mu);
    // Logged before the failure check, so a test sees refused configs and the order in which they
    // were tried.
    mic_->built.push_back(config);
    for (const auto& c : mic_->fail_build_for) {
      if (c.rate == config.rate && c.channels == config.channels && c.format == config.format) {
        return err("device busy");
      }
    }
    mic_->on_data = std::move(on_data);
    mic_->on_error = std::move(on_error);
    mic_->live_config = config;
    return std::unique_ptr<audio_input::InputStream>(new FakeStream(mic_));
  }

 private:
  std::shared_ptr<FakeMic> mic_;
};

class FakeHost final : public audio_input::AudioHost {
 public:
  explicit FakeHost(std::shared_ptr<FakeMic> mic) : mic_(std::move(mic)) {}
  Result<std::unique_ptr<audio_input::InputDevice>> default_input_device() override {
    std::lock_guard<std::mutex> g(mic_->mu);
    if (mic_->host_error) return err(*mic_->host_error);
    if (!mic_->present) return std::unique_ptr<audio_input::InputDevice>();
    return std::unique_ptr<audio_input::InputDevice>(new FakeDevice(mic_));
  }

 private:
  std::shared_ptr<FakeMic> mic_;
};

// What the fake encoder received, and how it should misbehave.
struct FakeEncoder {
  std::mutex mu;
  std::vector<std::int16_t> written;
  std::vector<std::size_t> block_sizes;
  std::optional<FormatPreset> preset = kContractPreset;
  std::optional<std::string> open_error;
  std::optional<std::size_t> fail_write_at;   // index of the write call that fails
  std::optional<std::size_t> throw_write_at;  // index of the write call that throws
  std::optional<std::string> finish_error;
  // Counts finish() calls that got past the gate, including those that then return finish_error.
  std::atomic<int> finished{0};
  std::atomic<int> dropped{0};
  // Slows every write down (a slow encoder).
  std::chrono::milliseconds write_delay{0};
  // Numbers the write calls of all writers sharing this object, from 0. A call that fails or
  // throws uses up its index, so with fail_write_at = 0 the second call succeeds.
  std::size_t writes = 0;
  // Gates: while set, write() / finish() wait (the encoder is stuck).
  std::condition_variable cv;
  bool hold_writes = false;
  bool hold_finish = false;
  // Atomic, so a test can poll it without the mutex to learn that the writer has reached a gate.
  std::atomic<int> waiting{0};

  void set_hold(bool writes_, bool finish_) {
    {
      // Changing the flags under the mutex keeps a waiter from checking the old value and then
      // sleeping through the notification. Both gates share one condition variable, hence
      // notify_all.
      std::lock_guard<std::mutex> g(mu);
      hold_writes = writes_;
      hold_finish = finish_;
    }
    cv.notify_all();
  }
  std::vector<std::int16_t> written_copy() {
    std::lock_guard<std::mutex> g(mu);
    return written;
  }
};

class FakeWriter final : public RecordingWriter {
 public:
  FakeWriter(std::shared_ptr<FakeEncoder> enc, int fd) : enc_(std::move(enc)), fd_(fd) {}
  ~FakeWriter() override {
    if (!finished_) ++enc_->dropped;
  }
  Status write(std::span<const std::int16_t> samples) override {
    std::chrono::milliseconds delay;
    {
      std::unique_lock<std::mutex> g(enc_->mu);
      ++enc_->waiting;
      enc_->cv.wait(g, [&] { return !enc_->hold_writes; });
      --enc_->waiting;
      // Taken after the gate, so a held call has no index yet. The failing and throwing paths
      // leave before the insert and add nothing to written.
      std::size_t index = enc_->writes++;
      if (enc_->throw_write_at && *enc_->throw_write_at == index) throw std::runtime_error("encoder crashed");
      if (enc_->fail_write_at && *enc_->fail_write_at == index) return err("Could not encode M4A audio: disk full");
      enc_->written.insert(enc_->written.end(), samples.begin(), samples.end());
      enc_->block_sizes.push_back(samples.size());
      delay = enc_->write_delay;
    }
    // Sleeps with the mutex released, so a test can read the samples or move the gates while a
    // slow write is under way.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return ok();
  }
  Status finish() override {
    // Set before the gate and the error check: a writer whose finish() fails counts as finished,
    // not as dropped.
    finished_ = true;
    std::unique_lock<std::mutex> g(enc_->mu);
    ++enc_->waiting;
    enc_->cv.wait(g, [&] { return !enc_->hold_finish; });
    --enc_->waiting;
    ++enc_->finished;
    if (enc_->finish_error) return err(*enc_->finish_error);
    // Nine bytes with the terminating zero. The result of the write is ignored, so finish()
    // succeeds even on an unusable descriptor.
    const char bytes[] = "fake m4a";
    (void)!::pwrite(fd_, bytes, sizeof bytes, 0);
    return ok();
  }
  std::optional<FormatPreset> format() const override { return enc_->preset; }

 private:
  std::shared_ptr<FakeEncoder> enc_;
  int fd_;
  bool finished_ = false;
};

inline CaptureEnv fake_env(std::shared_ptr<FakeMic> mic, std::shared_ptr<FakeEncoder> enc,
                           std::shared_ptr<std::vector<int>> sleeps = nullptr) {
  // Starts from the real environment and replaces three entries; the others, such as
  // rename_noreplace, keep working on real files.
  CaptureEnv env = default_capture_env();
  env.host = std::make_shared<FakeHost>(mic);
  env.open_writer = [enc](int fd) -> Result<std::unique_ptr<RecordingWriter>> {
    {
      std::lock_guard<std::mutex> g(enc->mu);
      if (enc->open_error) return err(*enc->open_error);
    }
    return std::unique_ptr<RecordingWriter>(new FakeWriter(enc, fd));
  };
  // Notes the requested delay instead of waiting, so retry schedules can be checked without
  // spending the time. Without a sleeps vector the delay is discarded.
  env.sleep = [sleeps](std::chrono::milliseconds d) {
    if (sleeps) sleeps->push_back(static_cast<int>(d.count()));
  };
  return env;
}

}  // namespace quor::audio::testing
