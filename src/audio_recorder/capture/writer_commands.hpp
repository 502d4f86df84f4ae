#pragma once
// The bounded sample queue between the capture callback and the recorder
// thread. The callback never waits: past 320,000 queued samples whole chunks
// are dropped and counted, and the recorder thread later writes as many zero
// samples in their place.
//
// Lock order: WriterCommands::mu, then an ErrorSlot's lock (never the reverse).

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "audio_recorder/capture/sync.hpp"
#include "platform/core/result.hpp"

namespace quor::audio {

inline constexpr std::uint64_t kQueueLimitSamples = 320000;
inline constexpr std::uint64_t kSilenceBlockSamples = 32000;
inline constexpr std::uint32_t kRecordingRate = 32000;

using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

struct SamplesCommand {
  std::vector<std::int16_t> samples;
  Counter queued;
  std::uint64_t dropped_before = 0;
};

struct FlushCommand {
  OneshotSender<Status> reply;
  Counter pending_dropped;
};

using WriterCommand = std::variant<SamplesCommand, FlushCommand>;

struct WriterCommands {
  PoisonMutex mu;
  Sender<WriterCommand> sender;
  Counter queued_samples = std::make_shared<std::atomic<std::uint64_t>>(0);
  Counter pending_dropped_samples = std::make_shared<std::atomic<std::uint64_t>>(0);
  Counter dropped_samples = std::make_shared<std::atomic<std::uint64_t>>(0);
  Counter queue_peak_samples = std::make_shared<std::atomic<std::uint64_t>>(0);
  bool closed = false;
};

// A fresh queue and the recorder thread's receiving end.
std::pair<std::shared_ptr<WriterCommands>, Receiver<WriterCommand>> make_writer_commands();

void close_writer_commands(WriterCommands& commands);

void queue_recording_samples(WriterCommands& commands, const std::atomic<bool>& paused, ErrorSlot& writer_error,
                             std::atomic<bool>& stop, std::span<const std::int16_t> chunk);

}  // namespace quor::audio
