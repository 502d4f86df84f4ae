#pragma once
// The two managed states registered at start-up.

#include "ble/ble_state.hpp"

namespace quor::lib {

// The microphone recorder's state: the recorder slot idle, no recorder
// command in progress, start generation 0. Stands in until the recorder's
// own state type is registered in its place.
struct RecorderState {
  bool recording = false;
  bool command_in_progress = false;
  unsigned long long start_generation = 0;
};

}  // namespace quor::lib
