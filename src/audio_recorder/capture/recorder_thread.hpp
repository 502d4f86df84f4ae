#pragma once
// The recorder thread: opens the writer and the microphone, reports ready,
// writes what the capture callback queues, and publishes the file at the end.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "audio_recorder/capture/sync.hpp"
#include "audio_recorder/capture/writer_commands.hpp"
#include "audio_recorder/recording_types.hpp"

namespace quor::audio {

inline constexpr const char* kPanicOutcome = "The recorder stopped unexpectedly and the recording was lost.";

// A thread whose body's result (or its abnormal end) can be collected once.
class RecorderThread {
 public:
  // Throws std::system_error when the thread cannot be created.
  explicit RecorderThread(std::function<RecordingOutcome()> body);
  RecorderThread(const RecorderThread&) = delete;
  RecorderThread& operator=(const RecorderThread&) = delete;
  ~RecorderThread();

  bool is_finished() const;
  // Waits for the end; nullopt when the body ended by an exception.
  std::optional<RecordingOutcome> join();

 private:
  struct State {
    std::atomic<bool> finished{false};
    std::optional<RecordingOutcome> outcome;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The pieces a recording shares between the commands, the thread and the
// capture callbacks.
struct RecordingShared {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<WriterCommands> commands;
  Counter written_samples = std::make_shared<std::atomic<std::uint64_t>>(0);
};

struct ActiveRecording {
  fs::path folder;
  fs::path temp_path;
  RecordingShared shared;
  std::unique_ptr<RecorderThread> thread;
  FileIdentity identity;
  std::uint64_t start_generation = 0;
};

struct CaptureInputs {
  Receiver<WriterCommand> commands_rx;
  OneshotSender<Result<FileIdentity>> ready;
  fs::path folder;
  fs::path temp_path;
  UniqueFd temp_fd;  // the reserved temporary file, open for writing
  fs::path final_path;
  RecordingShared shared;
  std::uint64_t generation = 0;
};

RecordingOutcome run_capture(CaptureInputs inputs, const CaptureEnv& env);

}  // namespace quor::audio
