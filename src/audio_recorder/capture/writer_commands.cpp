/*
 * Feeds captured chunks to the recorder thread within a fixed sample budget. Space is reserved in
 * a shared counter before a chunk is sent, and the count of samples lost beforehand travels with
 * the next accepted chunk. Failures close the path by recording an error and raising the stop
 * flag.
 */
#include "audio_recorder/capture/writer_commands.hpp"

#include <limits>

namespace quor::audio {

void record_first_error(ErrorSlot& slot, const std::string& text) {
  auto guard = slot.mu.lock();
  // A poisoned slot is left as it is, and the new text is discarded.
  if (guard.poisoned()) return;
  if (!slot.text) slot.text = text;
}

std::pair<std::shared_ptr<WriterCommands>, Receiver<WriterCommand>> make_writer_commands() {
  auto [tx, rx] = make_channel<WriterCommand>();
  auto commands = std::make_shared<WriterCommands>();
  commands->sender = std::move(tx);
  return {commands, std::move(rx)};
}

void close_writer_commands(WriterCommands& commands) {
  auto guard = commands.mu.lock();
  commands.closed = true;
}

void queue_recording_samples(WriterCommands& commands, const std::atomic<bool>& paused, ErrorSlot& writer_error,
                             std::atomic<bool>& stop, std::span<const std::int16_t> chunk) {
  if (chunk.empty()) return;
  auto guard = commands.mu.lock();
  if (guard.poisoned()) {
    record_first_error(writer_error, "recording writer command lock failed");
    stop.store(true);
    return;
  }
  // Chunks refused here are not counted as dropped.
  if (commands.closed || paused.load() || stop.load()) return;

  const std::uint64_t len = chunk.size();
  std::uint64_t q = commands.queued_samples->load();
  std::uint64_t n = 0;
  for (;;) {
    // Saturates instead of wrapping, so an overflowing sum still fails the limit test. With
    // 319,000 queued, a chunk of 1,000 fits exactly and one of 1,001 is dropped whole.
    n = q > std::numeric_limits<std::uint64_t>::max() - len ? std::numeric_limits<std::uint64_t>::max() : q + len;
    if (n > kQueueLimitSamples) {
      commands.pending_dropped_samples->fetch_add(len);
      commands.dropped_samples->fetch_add(len);
      return;
    }
    // On failure q is reloaded, so the limit is tested again against the current count.
    if (commands.queued_samples->compare_exchange_weak(q, n)) break;
  }
  if (commands.queue_peak_samples->load() < n) commands.queue_peak_samples->store(n);
  std::uint64_t dropped_before = commands.pending_dropped_samples->exchange(0);
  SamplesCommand cmd{std::vector<std::int16_t>(chunk.begin(), chunk.end()), commands.queued_samples, dropped_before};
  if (!commands.sender.send(std::move(cmd))) {
    // Undoes the reservation and puts back the earlier loss count taken above.
    commands.queued_samples->fetch_sub(len);
    commands.pending_dropped_samples->fetch_add(dropped_before);
    commands.closed = true;
    record_first_error(writer_error, "recording writer command channel closed");
    stop.store(true);
  }
}

}  // namespace quor::audio
