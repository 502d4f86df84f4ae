/*
 * Runs one recording from start to end on its own thread. RecorderThread carries the body and its
 * outcome. Capture::run() opens the writer and then the microphone, checks the temporary file,
 * reports ready and applies queued commands until the stop flag is set. It then closes the stream
 * before it drains the queue, so the queue gets no new samples from callbacks, and finalizes the
 * file. Writer errors end in the fatal path, while an input error is passed on to
 * finalize_recording.
 */
#include "audio_recorder/capture/recorder_thread.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <variant>
#include <vector>

#include "audio_recorder/capture/capture_log.hpp"
#include "audio_recorder/capture/recording_input.hpp"
#include "audio_recorder/pcm_tap.hpp"
#include "audio_recorder/recording_files.hpp"

namespace quor::audio {

RecorderThread::RecorderThread(std::function<RecordingOutcome()> body) : state_(std::make_shared<State>()) {
  // The thread shares ownership of the state, so it can still store its outcome after a detached
  // RecorderThread is gone.
  thread_ = std::thread([state = state_, body = std::move(body)]() mutable {
    try {
      state->outcome.emplace(body());
    } catch (...) {
      // An exception leaving the thread function would terminate the process. It is turned into an
      // empty outcome, which join() returns.
      state->outcome.reset();
    }
    body = nullptr;  // release what the body holds before reporting the end
    // Set last, so a true is_finished() means the outcome is stored and the body released.
    state->finished.store(true);
  });
}

RecorderThread::~RecorderThread() {
  // Destroying a std::thread that is still joinable terminates the process; detaching lets the
  // capture end by itself.
  if (thread_.joinable()) thread_.detach();
}

bool RecorderThread::is_finished() const { return state_->finished.load(); }

// Blocks until the body has ended. The outcome is moved out, so it can be collected once.
std::optional<RecordingOutcome> RecorderThread::join() {
  if (thread_.joinable()) thread_.join();
  return std::move(state_->outcome);
}

namespace {

class Capture {
 public:
  Capture(CaptureInputs& in, const CaptureEnv& env) : in_(in), env_(env) {}

  RecordingOutcome run() {
    auto& shared = in_.shared;
    // 2. The writer, on the reserved descriptor.
    auto writer_r = env_.open_writer(in_.temp_fd.get());
    if (!writer_r) return fail_recording_start(writer_r.error());
    writer_ = std::move(*writer_r);

    // 3. The microphone.
    auto stream_r = open_recording_input(*env_.host, shared.commands, shared.stop, shared.paused, input_error_,
                                         writer_error_);
    if (!stream_r) {
      // Dropped without finish(), so the file is abandoned before fail_recording_start removes its
      // name.
      writer_.reset();
      return fail_recording_start(stream_r.error());
    }
    auto stream = std::move(*stream_r);

    // 4. The temporary file must still be the plain file we created.
    auto identity = check_temp_file();
    if (!identity) {
      stream.reset();
      writer_.reset();
      return fail_recording_start(identity.error());
    }

    // 5. Ready.
    if (!in_.ready.send(*identity)) {
      // The send failed, so nobody is waiting for this recording. The queue is closed and the
      // stream ended first, then waiting flushes are answered, and the writer is dropped before
      // its file is deleted.
      close_writer_commands(*shared.commands);
      shared.stop->store(true);
      stream.reset();
      fail_writer_commands("recording start was cancelled");
      writer_.reset();
      (void)delete_recording_file(in_.generation, in_.generation, in_.folder, in_.temp_path, *identity);
      return err("recording start was cancelled");
    }
    if (capture_log_enabled(LogLevel::Info)) {
      capture_log(LogLevel::Info, "recording ready: input opened and temporary file identity verified");
    }

    // 7. The write loop.
    while (!shared.stop->load()) {
      WriterCommand cmd;
      // The timeout bounds how long a stop goes unnoticed on an idle queue to about 50 ms.
      RecvStatus got = in_.commands_rx.recv_timeout(std::chrono::milliseconds(50), cmd);
      if (got == RecvStatus::Timeout || got == RecvStatus::Empty) continue;
      if (got == RecvStatus::Disconnected) {
        record_first_error(*writer_error_, "recording writer command channel closed");
        shared.stop->store(true);
        continue;
      }
      if (auto st = apply(cmd); !st) {
        record_first_error(*writer_error_, st.error());
        {
          // The queue is closed under its own lock, then the stop flag ends the loop. Commands
          // still queued are answered with the error in step 10.
          auto guard = shared.commands->mu.lock();
          shared.commands->closed = true;
        }
        shared.stop->store(true);
      }
    }

    // 8. No callback runs after this.
    stream.reset();

    // 9. Cancelled: the file stays for the cancel command to delete.
    if (shared.cancel->load()) {
      fail_writer_commands("recording cancelled");
      writer_.reset();
      return err("recording cancelled");
    }

    // 10.
    if (auto out = fatal_if_error()) return std::move(*out);
    // 11.
    drain_writer_commands();
    // 12.
    if (auto out = fatal_if_error()) return std::move(*out);

    // 13. Drops that no later chunk carried become silence at the end.
    {
      auto guard = shared.commands->mu.lock();
      // exchange takes the count and zeroes it in one step, so the same drop is never filled
      // twice. At 32 kHz, 1600 dropped samples become 0.05 seconds of silence.
      std::uint64_t pending = shared.commands->pending_dropped_samples->exchange(0);
      if (auto st = insert_recording_silence(pending); !st) return finish_after_fatal_error(st.error());
    }
    // 14.
    {
      auto guard = shared.commands->mu.lock();
      if (capture_log_enabled(LogLevel::Info)) {
        char seconds[64];
        // Samples at 32 kHz become seconds: 16000 dropped samples print as 0.500.
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      static_cast<double>(shared.commands->dropped_samples->load()) / 32000.0);
        capture_log(LogLevel::Info, "recording ended: queue_peak_samples=" +
                                        std::to_string(shared.commands->queue_peak_samples->load()) +
                                        " dropped_seconds=" + seconds);
      }
    }
    // 15, 16.
    std::optional<std::string> input_error;
    {
      auto guard = input_error_->mu.lock();
      input_error = std::move(input_error_->text);
      // A moved-from optional still counts as holding a value, so it is cleared explicitly.
      input_error_->text.reset();
    }
    return finalize_recording(in_.temp_path, in_.final_path, std::move(writer_), std::move(input_error), env_);
  }

 private:
  Result<FileIdentity> check_temp_file() {
    struct stat st;
    // lstat does not follow a symbolic link, so a link put in place of the file fails the
    // regular-file test.
    if (::lstat(in_.temp_path.c_str(), &st) != 0) return err("录音文件不可用");
    if (!S_ISREG(st.st_mode)) return err("录音文件不可用");
    auto identity = read_fd_identity(in_.temp_fd.get());
    if (!identity) return identity;
    // The name must still lead to the descriptor's file.
    if (identity->device != static_cast<std::uint64_t>(st.st_dev) ||
        identity->inode != static_cast<std::uint64_t>(st.st_ino)) {
      return err("录音文件不可用");
    }
    return identity;
  }

  RecordingOutcome fail_recording_start(const std::string& text) {
    // Removed before the reply, so the starter hears of the failure only after the cleanup was
    // attempted.
    remove_own_temp_file();
    (void)in_.ready.send(err(text));
    return err(text);
  }

  // Removes the temporary name only while it still names our descriptor's file.
  void remove_own_temp_file() {
    struct stat by_name, by_fd;
    if (::lstat(in_.temp_path.c_str(), &by_name) != 0) return;
    if (in_.temp_fd.get() >= 0 && ::fstat(in_.temp_fd.get(), &by_fd) == 0 &&
        (by_name.st_dev != by_fd.st_dev || by_name.st_ino != by_fd.st_ino)) {
      return;
    }
    (void)::unlink(in_.temp_path.c_str());
  }

  Status apply(WriterCommand& cmd) {
    if (auto* s = std::get_if<SamplesCommand>(&cmd)) {
      s->queued->fetch_sub(s->samples.size());
      // Silence for samples lost before this chunk goes in first, which keeps the later audio at
      // its place in time. The counter and the tap are updated only after the write succeeded.
      QUOR_TRY_STATUS(insert_recording_silence(s->dropped_before));
      QUOR_TRY_STATUS(writer_->write(s->samples));
      in_.shared.written_samples->fetch_add(s->samples.size());
      feed_recording_pcm_tap(s->samples);
      return ok();
    }
    auto& f = std::get<FlushCommand>(cmd);
    // Commands are applied in queue order, so the reply below tells the sender that everything
    // queued ahead, and the drops pending now, reached the writer.
    std::uint64_t pending = f.pending_dropped->exchange(0);
    QUOR_TRY_STATUS(insert_recording_silence(pending));
    (void)f.reply.send(ok());
    return ok();
  }

  Status insert_recording_silence(std::uint64_t count) {
    if (count == 0) return ok();
    if (capture_log_enabled(LogLevel::Warn)) {
      capture_log(LogLevel::Warn, "recording samples dropped; inserting silence: " + std::to_string(count));
    }
    // One block of zeros serves the whole gap. A gap of two blocks and 10 samples is written as
    // two full blocks and then 10 samples, so memory use does not grow with its length.
    std::vector<std::int16_t> zeros(kSilenceBlockSamples, 0);
    while (count > 0) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kSilenceBlockSamples));
      std::span<const std::int16_t> block(zeros.data(), n);
      QUOR_TRY_STATUS(writer_->write(block));
      in_.shared.written_samples->fetch_add(n);
      feed_recording_pcm_tap(block);
      count -= n;
    }
    return ok();
  }

  void drain_writer_commands() {
    WriterCommand cmd;
    while (in_.commands_rx.try_recv(cmd) == RecvStatus::Item) {
      if (auto st = apply(cmd); !st) {
        // The error is left in the slot for step 12 to pick up. The commands behind the failed one
        // are discarded, since writing them would leave a hole.
        record_first_error(*writer_error_, st.error());
        fail_writer_commands("recording writer failed");
        return;
      }
    }
  }

  void fail_writer_commands(const std::string& text) {
    WriterCommand cmd;
    while (in_.commands_rx.try_recv(cmd) == RecvStatus::Item) {
      // Queued samples are dropped, but a flush has someone waiting for its reply, so it gets the
      // error.
      if (auto* f = std::get_if<FlushCommand>(&cmd)) (void)f->reply.send(err(text));
    }
  }

  // Steps 10 and 12: a recorded writer error ends the recording through the
  // fatal path; the slot stays locked until that returns.
  std::optional<RecordingOutcome> fatal_if_error() {
    auto guard = writer_error_->mu.lock();
    if (!writer_error_->text) return std::nullopt;
    std::string text = std::move(*writer_error_->text);
    writer_error_->text.reset();
    fail_writer_commands(text);
    return finish_after_fatal_error(text);
  }

  RecordingOutcome finish_after_fatal_error(const std::string& error) {
    if (capture_log_enabled(LogLevel::Error)) {
      capture_log(LogLevel::Error, "recording fatal error after ready: " + error);
    }
    auto outcome = finalize_recording(in_.temp_path, in_.final_path, std::move(writer_), error, env_);
    // Reached only if the part recorded before the error could be saved; otherwise the finalizing
    // error is returned as it is.
    if (outcome) outcome->warning = "录音中途出错，已保存出错前的部分：" + error;
    return outcome;
  }

  CaptureInputs& in_;
  const CaptureEnv& env_;
  std::shared_ptr<ErrorSlot> input_error_ = std::make_shared<ErrorSlot>();
  std::shared_ptr<ErrorSlot> writer_error_ = std::make_shared<ErrorSlot>();
  std::unique_ptr<RecordingWriter> writer_;
};

}  // namespace

RecordingOutcome run_capture(CaptureInputs inputs, const CaptureEnv& env) {
  // `inputs` was taken by value and outlives the Capture, which holds only references to it and to
  // `env`.
  Capture capture(inputs, env);
  return capture.run();
}

}  // namespace quor::audio
