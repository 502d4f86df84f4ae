#pragma once
// The microphone recorder's managed state: at most one recording at a time.
// Created once, idle, at start-up and handed to the recorder commands.

#include <memory>

namespace quor::audio {

struct CaptureEnv;
struct RecorderCore;

class RecorderState {
 public:
  RecorderState();                         // PulseAudio microphone, FFmpeg writer
  explicit RecorderState(CaptureEnv env);  // tests: fake input, writer, clock
  ~RecorderState();
  RecorderState(const RecorderState&) = delete;
  RecorderState& operator=(const RecorderState&) = delete;

  RecorderCore& core() { return *core_; }

 private:
  std::unique_ptr<RecorderCore> core_;
};

}  // namespace quor::audio
