#pragma once
// Ready-made input lines for the runtime process (the live-transcription audio
// lines). Any thread may send; a send never waits. One writer task, started on
// the first send, hands each line to whichever runtime process is current when
// the line is taken from the channel; while no process runs, lines are dropped.

#include <string>

namespace quor::runtime {

// `line` must already end with its line feed; it is written unchanged.
// Returns false only when the line could not be queued (never in practice).
bool send_runtime_line(std::string line);

}  // namespace quor::runtime
