#pragma once
// Types shared by the recorder's commands, its thread and its file steps.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio_recorder/capture/m4a_writer.hpp"
#include "audio_recorder/capture/writer_commands.hpp"
#include "platform/audio_input/audio_input.hpp"
#include "platform/core/result.hpp"

namespace quor::audio {

namespace fs = std::filesystem;

// Which file a path named when it was checked: device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct PublishedRecording {
  fs::path path;
  std::optional<std::string> warning;
  std::optional<std::string> notice;
};

// Published, or failed with an error text.
using RecordingOutcome = Result<PublishedRecording>;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// What the recorder needs from the machine; tests replace parts of it.
struct CaptureEnv {
  std::shared_ptr<audio_input::AudioHost> host;
  std::function<Result<std::unique_ptr<RecordingWriter>>(int fd)> open_writer;
  // Waits between rename attempts.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Moves `from` to `to` without replacing an existing `to`; 0 or an errno value.
  std::function<int(const fs::path& from, const fs::path& to)> rename_noreplace;
};

// PulseAudio, the FFmpeg writer, real sleeps and renames.
CaptureEnv default_capture_env();

}  // namespace quor::audio
