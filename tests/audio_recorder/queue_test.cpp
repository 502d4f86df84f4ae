// The bounded sample queue between the capture callback and the recorder thread.

#include <gtest/gtest.h>

#include <vector>

#include "audio_recorder/capture/writer_commands.hpp"

namespace quor::audio {
namespace {

// Drives queue_recording_samples from the test's own thread to pin the limit of 320,000 queued
// samples, the counting of dropped chunks and the ways the queue shuts. push stands in for the
// capture callback; take_all empties the channel but leaves queued_samples alone, so a test that
// needs room again has to subtract the taken samples itself. pending_dropped_samples is handed
// over with the next accepted chunk and falls to zero, while dropped_samples keeps the total.
struct Queue {
  std::shared_ptr<WriterCommands> commands;
  Receiver<WriterCommand> rx;
  std::atomic<bool> paused{false};
  std::atomic<bool> stop{false};
  ErrorSlot writer_error;

  Queue() {
    auto [c, r] = make_writer_commands();
    commands = c;
    rx = std::move(r);
  }
  void push(std::size_t n) {
    std::vector<std::int16_t> chunk(n, 1);
    queue_recording_samples(*commands, paused, writer_error, stop, chunk);
  }
  // push sends nothing but sample chunks, so std::get cannot meet another kind of command here; a
  // queued flush would make it throw.
  std::vector<SamplesCommand> take_all() {
    std::vector<SamplesCommand> out;
    WriterCommand cmd;
    while (rx.try_recv(cmd) == RecvStatus::Item) out.push_back(std::move(std::get<SamplesCommand>(cmd)));
    return out;
  }
};

TEST(SampleQueue, AcceptsUpToTheLimitAndDropsWholeChunksBeyondIt) {
  Queue q;
  q.push(320000);
  EXPECT_EQ(q.commands->queued_samples->load(), 320000u);
  EXPECT_EQ(q.commands->queue_peak_samples->load(), 320000u);
  q.push(1);  // would make 320,001
  EXPECT_EQ(q.commands->queued_samples->load(), 320000u);
  EXPECT_EQ(q.commands->pending_dropped_samples->load(), 1u);
  EXPECT_EQ(q.commands->dropped_samples->load(), 1u);
  // The refused chunk was counted but not sent, so the channel holds the first chunk alone.
  EXPECT_EQ(q.take_all().size(), 1u);
}

TEST(SampleQueue, DroppedChunkIsCarriedByTheNextAcceptedOne) {
  Queue q;
  q.push(319000);
  q.push(1600);  // 1,000 would still fit, but the chunk goes whole
  EXPECT_EQ(q.commands->pending_dropped_samples->load(), 1600u);
  EXPECT_EQ(q.commands->dropped_samples->load(), 1600u);
  auto first = q.take_all();
  ASSERT_EQ(first.size(), 1u);
  // The thread takes the chunk and frees its room.
  first[0].queued->fetch_sub(first[0].samples.size());
  q.push(100);
  auto next = q.take_all();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].dropped_before, 1600u);
  EXPECT_EQ(next[0].samples.size(), 100u);
  EXPECT_EQ(q.commands->pending_dropped_samples->load(), 0u);
  EXPECT_EQ(q.commands->dropped_samples->load(), 1600u);
}

TEST(SampleQueue, PausedStoppedOrClosedDiscardsWithoutTrace) {
  // 500 samples would fit an empty queue, so what turns them away is the state. Each round takes a
  // new Queue, because the flags and the closed mark would carry over.
  for (int which = 0; which < 3; ++which) {
    Queue q;
    if (which == 0) q.paused = true;
    if (which == 1) q.stop = true;
    if (which == 2) close_writer_commands(*q.commands);
    q.push(500);
    EXPECT_TRUE(q.take_all().empty());
    EXPECT_EQ(q.commands->pending_dropped_samples->load(), 0u);
    EXPECT_EQ(q.commands->dropped_samples->load(), 0u);
  }
}

TEST(SampleQueue, PoisonedLockEndsTheRecording) {
  Queue q;
  q.commands->mu.poison_for_test();
  q.push(10);
  EXPECT_TRUE(q.stop.load());
  EXPECT_EQ(q.writer_error.text.value_or(""), "recording writer command lock failed");
}

TEST(SampleQueue, GoneReceiverClosesTheQueueAndRestoresCounters) {
  Queue q;
  // Seven earlier drops wait to be carried. The failed send has to put them back: 7 remains, not 0
  // and not 17, since the ten samples of the lost chunk are not counted as dropped.
  q.commands->pending_dropped_samples->store(7);
  q.rx = Receiver<WriterCommand>();  // drops the receiving end
  q.push(10);
  EXPECT_TRUE(q.commands->closed);
  EXPECT_TRUE(q.stop.load());
  EXPECT_EQ(q.commands->queued_samples->load(), 0u);
  EXPECT_EQ(q.commands->pending_dropped_samples->load(), 7u);
  EXPECT_EQ(q.writer_error.text.value_or(""), "recording writer command channel closed");
  // The first error stays.
  record_first_error(q.writer_error, "later");
  EXPECT_EQ(q.writer_error.text.value_or(""), "recording writer command channel closed");
}

}  // namespace
}  // namespace quor::audio
