// The recorder state, its commands and the recorder thread, with an in-process
// microphone and encoder.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "audio_recorder/capture/capture_log.hpp"
#include "audio_recorder/fakes.hpp"
#include "audio_recorder/recorder_commands.hpp"
#include "audio_recorder/recorder_core.hpp"
#include "audio_recorder/recording_files.hpp"
#include "audio_recorder/recording_record.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"
#include "support/wait.hpp"

namespace quor::audio {
namespace {

using namespace std::chrono_literals;
using testing::FakeEncoder;
using testing::FakeMic;
using quor::testing::eventually;

// Runs the whole recorder, from its commands down to the recorder thread, against a fake
// microphone and a fake encoder in a new temporary folder for each test. Samples given to
// FakeMic::deliver pass through the bounded queue to the thread, which writes them to FakeEncoder;
// the tests then compare the status, the files on disk, the stored record and what the encoder
// received. Because the thread runs on its own, tests poll with eventually, or hold the encoder
// with set_hold to stop the thread at a known point. The record folder and the capture logger are
// set outside the fixture, so tests that change them set them back.
std::vector<std::int16_t> tone(std::size_t n, std::int16_t v = 16384) { return std::vector<std::int16_t>(n, v); }

// The fakes are shared with the environment given to RecorderState, which lets a test steer the
// microphone and read the encoder while a recording runs. Tests that need other fakes replace mic_
// and enc_ first and then build a new state_ from them.
class Recorder : public ::testing::Test {
 protected:
  // mkdtemp fills in the X characters inside pattern and returns a pointer into it, so pattern has
  // to be a writable string that lives until root_ is assigned. dir_ is named but not created:
  // making the folder is part of what a start has to do.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quor-rec-test-XXXXXX").native();
    root_ = ::mkdtemp(pattern.data());
    dir_ = (root_ / "recordings").native();
    // The preferred configuration: mono 16-bit at 32 kHz, passed through unchanged.
    mic_->default_config = {1, 32000, audio_input::SampleFormat::I16};
    state_ = std::make_unique<RecorderState>(testing::fake_env(mic_, enc_));
  }
  // Ends a recording the test left running before its folder is removed. The result is ignored
  // because a test that already stopped or cancelled gets "not recording" here.
  void TearDown() override {
    if (state_) (void)stop_recording_blocking(core());
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  RecorderCore& core() { return state_->core(); }
  RecordingStatus status() { return recording_status(core()); }
  Result<RecordingStatus> start() { return start_recording_blocking(core(), dir_); }
  // Directory order is unspecified, hence the sort. With the error_code overload a missing folder
  // yields an empty list instead of an exception, so this also works before the first start.
  std::vector<fs::path> files() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir_, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Waits until at least n samples have been written, worked out from the reported seconds. n
  // counts samples at the output rate of 32,000 per second, not at the microphone's rate: for n =
  // 32000 the status has to reach 1.0 seconds.
  bool wait_written(std::uint64_t n) {
    return eventually([&] { return status().seconds * 32000.0 >= static_cast<double>(n); });
  }

  fs::path root_;
  std::string dir_;
  std::shared_ptr<FakeMic> mic_ = std::make_shared<FakeMic>();
  std::shared_ptr<FakeEncoder> enc_ = std::make_shared<FakeEncoder>();
  std::unique_ptr<RecorderState> state_;
};

TEST_F(Recorder, StartStatusStopPublishesOnceAndAnswersTheRecord) {
  auto started = start();
  ASSERT_TRUE(started.ok()) << started.error();
  // Compares the entire text, so a renamed, added or reordered field fails here. The folder is
  // reported in canonical form, which matters where the temporary directory is reached through a
  // symbolic link.
  EXPECT_EQ(json::dump(recording_status_json(*started)),
            R"({"recording":true,"paused":false,"seconds":0.0,"path":null,"retained_path":null,"warning":null,"notice":null,"owner":null,"dir":")" +
                fs::canonical(dir_).native() + R"(","kept_for_owner":false})");
  ASSERT_TRUE(fs::exists(dir_));
  EXPECT_EQ(mic_->live_config.rate, 32000u);
  EXPECT_EQ(mic_->live_config.channels, 1);
  // Two chunks of 16,000 samples make 32,000, one second at the output rate. Waiting for them
  // before reading the status keeps the exact 1.0 below from depending on thread timing.
  ASSERT_TRUE(mic_->deliver(tone(16000)));
  ASSERT_TRUE(mic_->deliver(tone(16000)));
  ASSERT_TRUE(wait_written(32000));
  EXPECT_TRUE(status().recording);
  EXPECT_DOUBLE_EQ(status().seconds, 1.0);

  auto stopped = stop_recording_blocking(core());
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  ASSERT_TRUE(stopped->path);
  EXPECT_FALSE(stopped->recording);
  EXPECT_DOUBLE_EQ(stopped->seconds, 1.0);
  EXPECT_TRUE(fs::exists(*stopped->path));
  EXPECT_TRUE(fs::path(*stopped->path).filename().native().starts_with("local "));
  EXPECT_EQ(files().size(), 1u);  // no temporary file left
  // A sample of 16384 reaches the encoder as 16383, so expected values in this file use 16383
  // wherever tone's default went in.
  EXPECT_EQ(enc_->written_copy(), tone(32000, 16383));
  EXPECT_FALSE(mic_->is_live());

  // The first stop hands the outcome over and clears it, so a second stop finds nothing and the
  // status is back to its default value.
  EXPECT_EQ(stop_recording_blocking(core()).error(), "not recording");
  EXPECT_EQ(status(), RecordingStatus{});
}

// Gives nullopt both for a missing record and for one that does not parse. The path is
// dereferenced unchecked, so a record folder has to be set before this is called.
std::optional<json::Json> read_record() {
  auto path = recording_record_path();
  std::ifstream in(*path);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

TEST_F(Recorder, ExitPublishesTheRunningRecordingAndTheNextStartReportsIt) {
  // Turns the stored record on for this test. The setting lives outside the fixture, so it is
  // cleared at the end to keep later tests from writing a record.
  set_recording_record_folder(root_ / "data");
  ASSERT_TRUE(start().ok());
  EXPECT_TRUE(recording_in_progress(*state_));
  auto running = read_record();
  ASSERT_TRUE(running);
  ASSERT_TRUE((*running)["running"].is_object()) << json::dump(*running);
  // The record names the temporary file from the moment the recording starts, and that file is
  // already the one entry in the folder.
  const fs::path temp = (*running)["running"]["temp_path"].get<std::string>();
  EXPECT_EQ(files(), std::vector<fs::path>{temp}) << "a crash now leaves the file on record";
  ASSERT_TRUE(mic_->deliver(tone(48000)));
  ASSERT_TRUE(wait_written(48000));

  // Leaving the program finishes the recording as a stop would: the microphone is released, the
  // encoder finishes once and the temporary file gives way to a published one.
  async::block_on(finish_recording_for_exit(*state_));
  EXPECT_FALSE(recording_in_progress(*state_));
  EXPECT_FALSE(mic_->is_live());
  ASSERT_EQ(files().size(), 1u);
  const fs::path published = files().front();
  EXPECT_TRUE(published.filename().native().starts_with("local ")) << published;
  EXPECT_EQ(enc_->finished.load(), 1);
  auto finished = read_record();
  ASSERT_TRUE(finished);
  // 48,000 samples at 32,000 per second give the 1.5 seconds. A recording started without an owner
  // is stored with an empty string, whereas the status shows null for it. collected is false
  // because no stop has handed the outcome over yet.
  EXPECT_EQ(json::dump(*finished), R"({"outcomes":[{"collected":false,"dir":")" + fs::canonical(dir_).native() +
                                       R"(","notice":null,"owner":"","path":")" + published.native() +
                                       R"(","retained_path":null,"seconds":1.5,"warning":null}],"running":null,"version":2})");

  // The next process reports it like a recording that ended on its own.
  RecorderState next(testing::fake_env(mic_, enc_));
  async::block_on(restore_recorded_outcome(next));
  RecordingStatus s = recording_status(next.core());
  EXPECT_EQ(s.path, published.native());
  EXPECT_DOUBLE_EQ(s.seconds, 1.5);
  EXPECT_FALSE(s.recording);
  // A new recording replaces the record; a cancelled one leaves none.
  ASSERT_TRUE(start_recording_blocking(next.core(), dir_).ok());
  EXPECT_TRUE((*read_record())["running"].is_object());
  EXPECT_EQ((*read_record())["outcomes"], json::Json::array());
  ASSERT_TRUE(cancel_recording_blocking(next.core()).ok());
  EXPECT_FALSE(read_record());
  set_recording_record_folder(std::nullopt);
}

// Covers two exits: one after a recording that ended by itself, and one that begins while a stop
// is still finishing its file.
TEST_F(Recorder, ExitKeepsAnOutcomeNoStopCollectedAndWaitsForACommandUnderWay) {
  set_recording_record_folder(root_ / "data");
  // The microphone failed: the recording ended on its own, nobody stopped it.
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(mic_->deliver(tone(32000)));
  ASSERT_TRUE(wait_written(32000));
  ASSERT_TRUE(mic_->fail("unplugged"));
  // Polling the status is also what takes in the ended thread's outcome, so the recording has
  // become an uncollected outcome by the time the exit runs.
  ASSERT_TRUE(eventually([&] { return !status().recording; }));
  async::block_on(finish_recording_for_exit(*state_));
  auto record = read_record();
  ASSERT_TRUE(record);
  // The exit has no running recording to finish here, yet it must keep the waiting outcome in the
  // record and leave it in the status as well.
  ASSERT_EQ((*record)["outcomes"].size(), 1u) << json::dump(*record);
  EXPECT_TRUE((*record)["running"].is_null());
  EXPECT_EQ((*record)["outcomes"][0]["path"], *status().path) << "still reported here too";
  EXPECT_EQ((*record)["outcomes"][0]["warning"],
            "录音中途出错，已保存出错前的部分：the microphone stopped working: unplugged");

  // A stop under way when the exit begins: the exit waits for it and the
  // stop keeps its outcome.
  (void)stop_recording_blocking(core());
  ASSERT_TRUE(start().ok());
  // The first argument of set_hold holds the encoder in write, the second in finish. Holding
  // finish freezes the stop after the samples are written but before the file is published.
  enc_->set_hold(false, true);
  auto stopping = std::async(std::launch::async, [&] { return stop_recording_blocking(core()); });
  // One waiter means the stop has reached finish. Starting the exit earlier could let it run first
  // and finish the recording itself.
  ASSERT_TRUE(eventually([&] { return enc_->waiting.load() == 1; }));
  auto exiting = std::async(std::launch::async, [&] { async::block_on(finish_recording_for_exit(*state_)); });
  // The timeout is the expected result: while the stop is held, the exit must not return.
  EXPECT_EQ(exiting.wait_for(200ms), std::future_status::timeout);
  enc_->set_hold(false, false);
  exiting.get();
  auto stopped = stopping.get();
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  // The record names the same file that the stop answered, so the exit neither replaced the stop's
  // outcome nor published a second one.
  EXPECT_EQ((*read_record())["outcomes"][0]["path"], *stopped->path);
  set_recording_record_folder(std::nullopt);
}

TEST_F(Recorder, TheRecordAndTheStatusNameWhoRecordedAcrossARestart) {
  set_recording_record_folder(root_ / "data");
  // The owner is passed as one string that happens to hold JSON. The record and the status must
  // give back exactly this text.
  const std::string owner = R"(["dep-1","user-a"])";
  ASSERT_TRUE(start_recording_blocking(core(), dir_, owner).ok());
  EXPECT_EQ((*read_record())["running"]["owner"], owner) << "a crash now still names who recorded";
  // Asked for by a different account while the recording runs. The finished outcome is treated
  // differently further down, where the same account gets an idle status.
  EXPECT_EQ(recording_status_command(*state_, R"(["dep-1","user-b"])")["owner"], owner)
      << "a running recording is shown with its owner to anyone";
  ASSERT_TRUE(mic_->deliver(tone(32000)));
  ASSERT_TRUE(wait_written(32000));
  async::block_on(finish_recording_for_exit(*state_));
  EXPECT_EQ((*read_record())["outcomes"][0]["owner"], owner);

  // A second state on the same fakes plays the restarted program; all it learns about the
  // recording comes from the stored record.
  RecorderState next(testing::fake_env(mic_, enc_));
  async::block_on(restore_recorded_outcome(next));
  json::OrderedJson restored = recording_status_command(next, owner);
  EXPECT_TRUE(restored["path"].is_string());
  EXPECT_EQ(restored["owner"], owner);
  EXPECT_EQ(restored["dir"], fs::canonical(dir_).native());
  // Nobody else sees it, nor collects or cancels it.
  EXPECT_EQ(json::dump(recording_status_command(next, R"(["dep-1","user-b"])")),
            R"({"recording":false,"paused":false,"seconds":0.0,"path":null,"retained_path":null,"warning":null,"notice":null,"owner":null,"dir":null,"kept_for_owner":false})");
  // To the other account the outcome looks like no recording at all: stop and cancel give the
  // errors they give when there is nothing to act on.
  EXPECT_EQ(stop_recording_blocking(next.core(), R"(["dep-1","user-b"])").error(), "not recording");
  EXPECT_EQ(cancel_recording_blocking(next.core(), R"(["dep-1","user-b"])").error(), "录音未能取消，请重试。");
  // The refused stop and cancel must not have used up the outcome, so the owner still gets the
  // same path.
  EXPECT_EQ(recording_status_command(next, owner)["path"], restored["path"]);
  set_recording_record_folder(std::nullopt);
}

TEST_F(Recorder, AnotherAccountsStopEndsTheRecordingAndKeepsItForItsOwner) {
  const std::string owner = R"(["dep-1","user-a"])";
  const std::string other = R"(["dep-1","user-b"])";
  ASSERT_TRUE(start_recording_blocking(core(), dir_, owner).ok());
  ASSERT_TRUE(mic_->deliver(tone(32000)));
  ASSERT_TRUE(wait_written(32000));
  // Not the owner: the recording is not cancelled, and a stop ends it without handing it over.
  EXPECT_EQ(cancel_recording_blocking(core(), other).error(), "录音未能取消，请重试。");
  EXPECT_TRUE(status().recording);
  // Unlike cancel, a stop from another account takes effect. The answer carries the owner and the
  // kept_for_owner mark but no path, so the caller learns that the file exists without learning
  // where.
  auto ended = stop_recording_blocking(core(), other);
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_FALSE(ended->recording);
  EXPECT_FALSE(ended->path);
  EXPECT_EQ(ended->owner, owner);
  EXPECT_TRUE(ended->kept_for_owner) << "the answer says the outcome is not lost but kept for its owner";
  // The kept outcome does not count as something this account can stop, so a repeat gets "not
  // recording" while the outcome goes on waiting for its owner.
  EXPECT_EQ(stop_recording_blocking(core(), other).error(), "not recording");
  // The owner's stop comes after the recording has ended and merely collects it: 32,000 samples,
  // reported as 1.0 seconds.
  auto collected = stop_recording_blocking(core(), owner);
  ASSERT_TRUE(collected.ok()) << collected.error();
  EXPECT_FALSE(collected->kept_for_owner);
  ASSERT_TRUE(collected->path);
  EXPECT_TRUE(fs::exists(*collected->path));
  EXPECT_DOUBLE_EQ(collected->seconds, 1.0);
}

TEST_F(Recorder, StatusWaitsForTheStartUpRestoreOfTheLastRecording) {
  set_recording_record_folder(root_ / "data");
  fs::create_directories(dir_);
  // Builds a finished recording by hand, a file plus its record entry, so the restore has
  // something to find without the recorder having run.
  const fs::path published = fs::path(dir_) / "local 2026-12-15_10-00-00.m4a";
  std::ofstream(published) << "m4a";
  record_finished_recording({PublishedRecording{published, std::nullopt, std::nullopt}, std::nullopt, 2.5}, "",
                            fs::path(dir_));
  // A restore marked as under way, as start-up marks it before it runs.
  core().restoring.store(true);
  // The read runs on another thread because it is meant to block while restoring is set; on this
  // thread it would keep the test from clearing the flag.
  auto read = std::async(std::launch::async, [&] { return async::block_on(recording_status_settled(*state_)); });
  EXPECT_EQ(read.wait_for(200ms), std::future_status::timeout) << "no idle answer while the restore runs";
  core().restoring.store(false);
  async::block_on(restore_recorded_outcome(*state_));
  EXPECT_EQ(read.get()["path"], published.native());
  // A restore that never ends holds a status read only up to its limit.
  core().restoring.store(true);
  // The flag stays set throughout this call, so the answer comes from the 100 ms limit running
  // out. The path is there because the restore above has already filled the state.
  EXPECT_EQ(async::block_on(recording_status_settled(*state_, 100ms))["path"], published.native());
  core().restoring.store(false);
  set_recording_record_folder(std::nullopt);
}

TEST_F(Recorder, RefusesSecondStartAndBusyCommands) {
  ASSERT_TRUE(start().ok());
  // The generation counts starts that were let through. The refused second start must leave it at
  // 1, since the number also goes into the temporary file name.
  EXPECT_EQ(core().start_generation.load(), 1u);
  EXPECT_EQ(start().error(), "already recording");
  EXPECT_EQ(core().start_generation.load(), 1u);

  // Sets the flag by hand to look like another command under way, which avoids having to time two
  // real ones against each other.
  core().command_in_progress = true;
  EXPECT_EQ(start().error(), "recording command in progress");
  EXPECT_EQ(stop_recording_blocking(core()).error(), "recording command in progress");
  EXPECT_EQ(set_recording_paused(core(), true).error(), "recording command in progress");
  // Cancel answers with its own general text instead of the busy message the other commands give.
  EXPECT_EQ(cancel_recording_blocking(core()).error(), "录音未能取消，请重试。");
  EXPECT_TRUE(status().recording);  // status is not serialised
  // A refused command must not clear a flag it did not set, or the command under way would lose
  // its protection against others.
  EXPECT_TRUE(core().command_in_progress.load());
  // Cleared by hand because no real command will do it; otherwise the stop in TearDown would be
  // refused too.
  core().command_in_progress = false;
}

TEST_F(Recorder, PauseAndResume) {
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(mic_->deliver(tone(3200)));
  // No wait for the thread is needed after deliver: pausing queues a flush behind the samples and
  // returns once it is answered, so the 3,200 samples already count as 0.1 seconds.
  auto paused = set_recording_paused(core(), true);
  ASSERT_TRUE(paused.ok()) << paused.error();
  EXPECT_TRUE(paused->paused);
  EXPECT_DOUBLE_EQ(paused->seconds, 0.1);  // the flush wrote what was queued
  // Pausing twice, or resuming a recording that runs, is an error and not a silent success.
  EXPECT_EQ(set_recording_paused(core(), true).error(), "already paused");
  EXPECT_TRUE(status().paused);
  ASSERT_TRUE(mic_->deliver(tone(3200)));  // discarded while paused
  auto resumed = set_recording_paused(core(), false);
  ASSERT_TRUE(resumed.ok());
  EXPECT_FALSE(resumed->paused);
  EXPECT_EQ(set_recording_paused(core(), false).error(), "recording is not paused");
  EXPECT_FALSE(status().paused);
  auto stopped = stop_recording_blocking(core());
  ASSERT_TRUE(stopped.ok());
  // Still 0.1 seconds: the chunk delivered during the pause adds neither sound nor silence.
  EXPECT_DOUBLE_EQ(stopped->seconds, 0.1);
}

TEST_F(Recorder, PauseFailsWhileTheQueueIsClosedAndKeepsTheFlag) {
  ASSERT_TRUE(start().ok());
  enc_->set_hold(true, false);
  ASSERT_TRUE(mic_->deliver(tone(100)));
  ASSERT_TRUE(eventually([&] { return enc_->waiting.load() == 1; }));
  ASSERT_TRUE(mic_->fail("unplugged"));  // closes the queue; the thread is still busy writing
  // A pause needs its flush to go through the queue. With the queue closed it fails, and the
  // paused flag must not stay set, as the next check shows.
  EXPECT_EQ(set_recording_paused(core(), true).error(), "recording writer is unavailable");
  EXPECT_FALSE(status().paused);
  // Lets the held thread go on. The fixture stops the recorder after this, and the thread cannot
  // end while the encoder holds it.
  enc_->set_hold(false, false);
}

TEST_F(Recorder, FlushIsAnsweredAfterEverythingQueuedBeforeIt) {
  ASSERT_TRUE(start().ok());
  enc_->set_hold(true, false);
  ASSERT_TRUE(mic_->deliver(tone(100)));
  // One waiter shows that the thread has taken the first chunk and sits in the encoder, so the
  // next two chunks are sure to be queued.
  ASSERT_TRUE(eventually([&] { return enc_->waiting.load() == 1; }));
  ASSERT_TRUE(mic_->deliver(tone(200)));
  ASSERT_TRUE(mic_->deliver(tone(300)));
  auto pause = std::async(std::launch::async, [&] { return set_recording_paused(core(), true); });
  // The flush stands behind the chunks of 200 and 300 samples, so the pause cannot return while
  // the first write is held.
  EXPECT_EQ(pause.wait_for(50ms), std::future_status::timeout);
  enc_->set_hold(false, false);
  auto answer = pause.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  // 100 + 200 + 300 samples are all written by the time the pause answers, so its seconds include
  // everything captured before it.
  EXPECT_EQ(enc_->written_copy().size(), 600u);
  EXPECT_DOUBLE_EQ(answer->seconds, 600.0 / 32000.0);
}

TEST_F(Recorder, DroppedSamplesBecomeSilenceInTheirPlace) {
  ASSERT_TRUE(start().ok());
  enc_->set_hold(true, false);
  ASSERT_TRUE(mic_->deliver(tone(1600)));  // taken by the thread, which then blocks
  ASSERT_TRUE(eventually([&] { return enc_->waiting.load() == 1; }));
  // Ten chunks of 32,000 fill the queue to exactly 320,000. That works only because the first
  // 1,600 samples stopped counting once the thread took them.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(mic_->deliver(tone(32000)));
  ASSERT_TRUE(mic_->deliver(tone(1600)));  // over the limit: dropped whole
  enc_->set_hold(false, false);
  // Waiting until 321,600 samples are written makes sure there is room again, so the next chunk is
  // accepted and carries the 1,600 dropped before it.
  ASSERT_TRUE(wait_written(1600 + 320000));
  ASSERT_TRUE(mic_->deliver(tone(100)));
  auto stopped = stop_recording_blocking(core());
  ASSERT_TRUE(stopped.ok());
  auto written = enc_->written_copy();
  // In order: the held chunk, the ten queued ones, silence for the dropped chunk, then the last
  // 100. Silence keeps later sound at its proper time.
  ASSERT_EQ(written.size(), 1600u + 320000u + 1600u + 100u);
  // 1,600 + 320,000 = 321,600, so index 321599 is the last real sample before the gap. The silence
  // covers 321600 to 323199 and sound resumes at 323200.
  EXPECT_EQ(written[321599], 16383);
  EXPECT_EQ(written[321600], 0);
  EXPECT_EQ(written[323199], 0);
  EXPECT_EQ(written[323200], 16383);
  // Silence counts towards the length: 323,300 / 32,000 is a little over 10.1 seconds.
  EXPECT_DOUBLE_EQ(stopped->seconds, 323300.0 / 32000.0);
}

TEST_F(Recorder, DropsWithoutALaterChunkAreWrittenAtTheEnd) {
  std::vector<std::string> lines;
  std::mutex lines_mu;
  // Messages can come from the recorder thread, so the list has its own lock. The callback refers
  // to local variables, which is why the logger is reset before the test reads them and returns.
  set_capture_logger({nullptr, [&](LogLevel, const std::string&, const std::string& m) {
                        std::lock_guard<std::mutex> g(lines_mu);
                        lines.push_back(m);
                      }});
  ASSERT_TRUE(start().ok());
  enc_->set_hold(true, false);
  ASSERT_TRUE(mic_->deliver(tone(10)));
  ASSERT_TRUE(eventually([&] { return enc_->waiting.load() == 1; }));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(mic_->deliver(tone(32000)));
  // Refused whole because the queue is full. No chunk follows to carry the count, so the thread
  // has to add the 70,000 samples of silence when the recording ends.
  ASSERT_TRUE(mic_->deliver(tone(70000)));
  enc_->set_hold(false, false);
  auto stopped = stop_recording_blocking(core());
  set_capture_logger({});
  ASSERT_TRUE(stopped.ok());
  auto written = enc_->written_copy();
  ASSERT_EQ(written.size(), 10u + 320000u + 70000u);
  EXPECT_EQ(written.back(), 0);
  // Silence goes out in blocks of at most one second.
  auto blocks = enc_->block_sizes;
  ASSERT_GE(blocks.size(), 3u);
  // 70,000 splits into 32,000 + 32,000 + 6,000. Only the last three blocks are compared, since the
  // ones before them hold sound.
  EXPECT_EQ(std::vector<std::size_t>(blocks.end() - 3, blocks.end()), (std::vector<std::size_t>{32000, 32000, 6000}));
  std::lock_guard<std::mutex> g(lines_mu);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "recording samples dropped; inserting silence: 70000"), lines.end());
  // 70,000 / 32,000 = 2.1875, printed as 2.188. The peak is 320,000 and not 320,010 because the
  // ten samples held in the encoder had already left the queue.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "recording ended: queue_peak_samples=320000 dropped_seconds=2.188"),
            lines.end());
}

TEST_F(Recorder, CancelDeletesTheTemporaryFileAndPublishesNothing) {
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(mic_->deliver(tone(3200)));
  auto cancelled = cancel_recording_blocking(core());
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_EQ(*cancelled, RecordingStatus{});
  EXPECT_TRUE(files().empty());
  // The encoder is not asked to finish a cancelled recording, as its file is deleted anyway.
  EXPECT_EQ(enc_->finished.load(), 0);
  EXPECT_EQ(status(), RecordingStatus{});
  EXPECT_EQ(cancel_recording_blocking(core()).error(), "录音未能取消，请重试。");
  EXPECT_TRUE(start().ok());  // nothing left over
}

// A flush queued behind the chunk being written when the recording ends is
// answered with the reason it ended.
TEST_F(Recorder, QueuedFlushesFailWithTheEndingReason) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "encoder error");
    mic_ = std::make_shared<FakeMic>();
    mic_->default_config = {1, 32000, audio_input::SampleFormat::I16};
    enc_ = std::make_shared<FakeEncoder>();
    // Index 0 makes the very first write fail, and that is the write held below, so the second
    // chunk and the flush are both still queued when the error strikes.
    if (!cancel) enc_->fail_write_at = 0;
    state_ = std::make_unique<RecorderState>(testing::fake_env(mic_, enc_));
    ASSERT_TRUE(start().ok());
    enc_->set_hold(true, false);
    ASSERT_TRUE(mic_->deliver(tone(100)));
    ASSERT_TRUE(eventually([&] { return enc_->waiting.load() == 1; }));
    ASSERT_TRUE(mic_->deliver(tone(100)));
    std::shared_ptr<WriterCommands> commands;
    {
      // The slot is shared with the recorder's commands, so it is read under slot_mu. Copying the
      // shared pointer keeps the queue reachable after the recording has left the slot.
      std::lock_guard<std::mutex> g(core().slot_mu);
      commands = std::get<ActiveRecording>(core().slot).shared.commands;
    }
    auto [tx, rx] = make_oneshot<Status>();
    // The flush is sent straight to the queue instead of through set_recording_paused: a waiting
    // pause would be the command in progress, and the cancel would be refused.
    ASSERT_TRUE(commands->sender.send(FlushCommand{std::move(tx), commands->pending_dropped_samples}));
    std::future<Result<RecordingStatus>> ended;
    if (cancel) {
      ended = std::async(std::launch::async, [&] { return cancel_recording_blocking(core()); });
      // A warning appears in the status once the cancel has taken hold. Releasing the encoder
      // before that could let the thread write the second chunk and answer the flush with success.
      ASSERT_TRUE(eventually([&] { return status().warning.has_value(); }));
    }
    enc_->set_hold(false, false);
    auto reply = rx.recv();
    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->ok());
    // The reply carries the reason for the end, so a waiting pause can tell a cancel from an
    // encoder error.
    EXPECT_EQ(reply->error(), cancel ? "recording cancelled" : "Could not encode M4A audio: disk full");
    if (cancel) {
      EXPECT_TRUE(ended.get().ok());
    } else {
      ASSERT_TRUE(eventually([&] { return !status().recording; }));
      EXPECT_TRUE(enc_->written_copy().empty());  // nothing after the failed chunk was written
    }
  }
}

// The start gave up waiting before the thread was ready: the thread deletes
// its own temporary file and ends.
TEST_F(Recorder, ThreadWhoseReadyMessageFindsNoListenerCleansUp) {
  fs::create_directories(dir_);
  fs::path folder = fs::canonical(dir_);
  fs::path temp = folder / temp_file_name(1, 9, 0);
  CaptureInputs in;
  auto [commands, commands_rx] = make_writer_commands();
  in.commands_rx = std::move(commands_rx);
  in.shared.commands = commands;
  {
    // ready_rx lives only in this block. Once it is gone, the ready message has no receiver, just
    // as when a start stops waiting.
    auto [ready_tx, ready_rx] = make_oneshot<Result<FileIdentity>>();
    in.ready = std::move(ready_tx);
  }  // nobody waits any more
  in.folder = folder;
  in.temp_path = temp;
  // run_capture receives a file that already exists and is open. O_EXCL makes the open fail if the
  // name is taken, so the file deleted later is the one created here.
  in.temp_fd.reset(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
  in.final_path = folder / "local x.m4a";
  in.generation = 9;
  // A copy taken before in is moved away, so the stop flag can still be read afterwards.
  RecordingShared shared = in.shared;
  // Called on the test's own thread, which makes the outcome and the cleanup visible as soon as it
  // returns.
  RecordingOutcome out = run_capture(std::move(in), core().env);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "recording start was cancelled");
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(shared.stop->load());
  EXPECT_TRUE(commands->closed);
  EXPECT_FALSE(mic_->is_live());
  // One dropped stream shows that the microphone had been opened by then and was released again.
  EXPECT_EQ(mic_->streams_dropped, 1);
}

TEST_F(Recorder, EncoderErrorEndsTheRecordingButPublishesWhatWasWritten) {
  // Counting starts at 0, so the first 3,200 samples are written and the second chunk fails. That
  // is where the 0.1 seconds below come from.
  enc_->fail_write_at = 1;
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(mic_->deliver(tone(3200)));
  ASSERT_TRUE(mic_->deliver(tone(3200)));
  // Looks at the thread directly, under the lock, and avoids status(): a status call would take in
  // the ended recording and spoil the next check.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> g(core().slot_mu);
    auto* active = std::get_if<ActiveRecording>(&core().slot);
    return active != nullptr && active->thread->is_finished();
  }));
  EXPECT_EQ(start().error(), "already recording") << "start does not reap";
  // Here the status call takes in the finished thread, after which the recording shows as an
  // outcome with a path and a warning.
  ASSERT_TRUE(eventually([&] { return !status().recording; }));
  RecordingStatus s = status();
  ASSERT_TRUE(s.path);
  EXPECT_EQ(s.warning.value_or(""), "录音中途出错，已保存出错前的部分：Could not encode M4A audio: disk full");
  EXPECT_DOUBLE_EQ(s.seconds, 0.1);
  EXPECT_EQ(set_recording_paused(core(), true).error(), "not recording");
  auto stopped = stop_recording_blocking(core());
  ASSERT_TRUE(stopped.ok());
  // The stop answers exactly what the status showed and then clears it, so the warning is not lost
  // by having been read before.
  EXPECT_EQ(*stopped, s);
  EXPECT_EQ(status(), RecordingStatus{});
}

TEST_F(Recorder, MicrophoneFailureEndsTheRecordingWithAWarning) {
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(mic_->deliver(tone(3200)));
  ASSERT_TRUE(mic_->fail("unplugged"));
  ASSERT_TRUE(eventually([&] { return !status().recording; }));
  auto stopped = stop_recording_blocking(core());
  ASSERT_TRUE(stopped.ok());
  ASSERT_TRUE(stopped->path);
  EXPECT_EQ(stopped->warning.value_or(""),
            "录音中途出错，已保存出错前的部分：the microphone stopped working: unplugged");
  // The chunk delivered before the failure is still written, so 3,200 samples or 0.1 seconds are
  // kept.
  EXPECT_DOUBLE_EQ(stopped->seconds, 0.1);
}

TEST_F(Recorder, ThreadThatEndsAbnormallyLosesTheRecordingAndKeepsTheFile) {
  // The write throws instead of returning an error, so the thread ends without an outcome of its
  // own. Nothing can be published, and the status has to name the leftover file as retained_path.
  enc_->throw_write_at = 0;
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(mic_->deliver(tone(3200)));
  ASSERT_TRUE(eventually([&] { return !status().recording; }));
  RecordingStatus s = status();
  EXPECT_EQ(s.warning.value_or(""), "The recorder stopped unexpectedly and the recording was lost.");
  ASSERT_TRUE(s.retained_path);
  EXPECT_TRUE(fs::exists(*s.retained_path));
  EXPECT_FALSE(s.path);
}

TEST_F(Recorder, CancelRacingTheRecordingsOwnEndKeepsTheOutcome) {
  enc_->set_hold(false, true);
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(mic_->deliver(tone(3200)));
  ASSERT_TRUE(mic_->fail("unplugged"));  // the thread heads for publishing and waits in finish
  ASSERT_TRUE(eventually([&] { return enc_->waiting.load() == 1; }));
  // Runs on another thread because the cancel has to wait for a recorder thread that is held in
  // finish.
  auto cancel = std::async(std::launch::async, [&] { return cancel_recording_blocking(core()); });
  // While the cancel waits, the status shows the failed-delete text for the time being. Seeing it
  // proves that the cancel arrived before the encoder was released.
  ASSERT_TRUE(eventually([&] { return status().warning.value_or("") == "录音已停止，但未能删除。请重试。"; }));
  enc_->set_hold(false, false);
  EXPECT_EQ(cancel.get().error(), "录音未能取消，请重试。");
  RecordingStatus s = status();
  ASSERT_TRUE(s.path) << s.warning.value_or("");
  EXPECT_TRUE(fs::exists(*s.path));
  // The text shown in the meantime is replaced by the recording's own warning, because the file
  // was published after all.
  EXPECT_EQ(s.warning.value_or(""), "录音中途出错，已保存出错前的部分：the microphone stopped working: unplugged");
  // The published file is not a pending delete: the next stop reports it and
  // a new recording can start.
  auto stopped = stop_recording_blocking(core());
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(*stopped->path, *s.path);
  EXPECT_TRUE(start().ok());
}

TEST_F(Recorder, FailedDeleteOfACancelledRecordingBlocksStartsUntilRetried) {
  ASSERT_TRUE(start().ok());
  fs::path temp;
  {
    std::lock_guard<std::mutex> g(core().slot_mu);
    temp = std::get<ActiveRecording>(core().slot).temp_path;
  }
  // Another file takes the temporary name: the delete must not touch it.
  { std::ofstream(root_ / "impostor") << "keep"; }
  // The rename puts a different file under the temporary name. The name still matches but the
  // file's identity does not, so the delete has to refuse.
  fs::rename(root_ / "impostor", temp);
  EXPECT_EQ(cancel_recording_blocking(core()).error(), "录音已停止，但未能删除。请重试。");
  EXPECT_TRUE(fs::exists(temp));
  // The failed delete stays on the books: start, stop and cancel all answer with the same text,
  // and each attempt must leave the other file in place.
  EXPECT_EQ(start().error(), "录音已停止，但未能删除。请重试。");
  EXPECT_EQ(status().warning.value_or(""), "录音已停止，但未能删除。请重试。");
  EXPECT_EQ(stop_recording_blocking(core()).error(), "录音已停止，但未能删除。请重试。");
  EXPECT_EQ(cancel_recording_blocking(core()).error(), "录音已停止，但未能删除。请重试。");
  EXPECT_TRUE(fs::exists(temp));
  // The recorder does not count as recording any more, even though the outstanding delete still
  // blocks a start.
  EXPECT_FALSE(core().recording_active.load());
}

TEST_F(Recorder, StartAfterAnUncollectedRecordingDropsIt) {
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(mic_->fail("gone"));
  ASSERT_TRUE(eventually([&] { return !status().recording; }));
  // The ended recording was seen by the status but collected by no stop. Its outcome must not
  // block the next start, unlike a delete that is still outstanding.
  ASSERT_TRUE(start().ok());
  EXPECT_TRUE(status().recording);
  // Both starts were let through, so the generation is 2.
  EXPECT_EQ(core().start_generation.load(), 2u);
}

TEST_F(Recorder, StartFailuresRemoveTheTemporaryFileAndReleaseTheRecorder) {
  using F = audio_input::SampleFormat;
  // arrange breaks one thing in otherwise working fakes, want is the error the start must return,
  // and logged stays empty where the log is not checked.
  struct Case {
    const char* name;
    std::function<void(FakeMic&, FakeEncoder&)> arrange;
    std::string want;
    std::string logged = {};  // an error line the log must carry
  };
  std::vector<Case> cases{
      {"no microphone", [](FakeMic& m, FakeEncoder&) { m.present = false; },
       "No microphone found. Check the input device in System Settings."},
      {"sound server unreachable", [](FakeMic& m, FakeEncoder&) { m.host_error = "Connection refused"; },
       "No microphone found. Check the input device in System Settings.",
       "recording input: the sound server cannot be reached: Connection refused"},
      {"unreadable format", [](FakeMic& m, FakeEncoder&) {
         // Without any ranges there is no preferred configuration to pick, which leaves the
         // default one in i24.
         m.ranges.clear();
         m.default_config = {2, 48000, F::I24};
       },
       "This microphone records in a format the app cannot read (i24)."},
      {"build fails", [](FakeMic& m, FakeEncoder&) {
         // The configuration that fails is also the default, so there is nothing different to fall
         // back to and the start reports the error.
         m.fail_build_for = {{1, 32000, F::I16}};
         m.default_config = {1, 32000, F::I16};
       },
       "Could not open the microphone: device busy"},
      {"start fails", [](FakeMic& m, FakeEncoder&) { m.start_error = "timed out"; },
       "Could not start recording from Fake Mic: timed out"},
      {"start fails without a name", [](FakeMic& m, FakeEncoder&) {
         // With the device name unavailable, the message has to say "the microphone" where the
         // case above has "Fake Mic".
         m.start_error = "timed out";
         m.name_fails = true;
       },
       "Could not start recording from the microphone: timed out"},
      {"writer", [](FakeMic&, FakeEncoder& e) { e.open_error = "Could not configure PCM input for AAC; x"; },
       "Could not configure PCM input for AAC; x"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The arranged faults stay in the fakes, so each case starts with new ones and a state built
    // on them.
    mic_ = std::make_shared<FakeMic>();
    enc_ = std::make_shared<FakeEncoder>();
    c.arrange(*mic_, *enc_);
    state_ = std::make_unique<RecorderState>(testing::fake_env(mic_, enc_));
    std::vector<std::string> errors;
    // The filter lets error messages alone through, so errors can be compared as a whole. The
    // logger is reset before this list goes out of scope.
    set_capture_logger({[](LogLevel l) { return l == LogLevel::Error; },
                        [&](LogLevel, const std::string&, const std::string& m) { errors.push_back(m); }});
    EXPECT_EQ(start().error(), c.want);
    set_capture_logger({});
    if (!c.logged.empty()) {
      EXPECT_EQ(errors, std::vector<std::string>{c.logged});
    }
    // Whatever step failed, the temporary file is gone, both flags are down and no stream is open,
    // so another start could follow.
    EXPECT_TRUE(files().empty());
    EXPECT_FALSE(core().recording_active.load());
    EXPECT_FALSE(core().command_in_progress.load());
    EXPECT_FALSE(mic_->is_live());
  }
}

TEST_F(Recorder, FallsBackToTheDefaultConfigurationWhenThePreferredOneFails) {
  std::vector<std::string> lines;
  set_capture_logger({[](LogLevel l) { return l == LogLevel::Info; },
                      [&](LogLevel, const std::string& target, const std::string& m) {
                        EXPECT_EQ(target, "quor_client_lib::audio_recorder::capture");
                        if (m.starts_with("recording input:")) lines.push_back(m);
                      }});
  mic_->default_config = {2, 48000, audio_input::SampleFormat::F32};
  // Fails the preferred mono 32 kHz build and nothing else, so the stereo 48 kHz default succeeds
  // on the second attempt.
  mic_->fail_build_for = {{1, 32000, audio_input::SampleFormat::I16}};
  auto started = start();
  set_capture_logger({});
  ASSERT_TRUE(started.ok()) << started.error();
  // Each attempt is logged before its result is known, so the configuration that failed is listed
  // first.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "recording input: device=Fake Mic rate=32000 channels=1 format=I16",
                       "recording input: device=Fake Mic rate=48000 channels=2 format=F32"}));
  // Stereo 48 kHz: frames averaged, two outputs for every three inputs after the first.
  ASSERT_TRUE(mic_->deliver(std::vector<float>(2 * 4801, 0.5f)));
  // 9,602 floats are 4,801 stereo frames. The first frame gives one output sample and the other
  // 4,800 give 3,200, together 3,201.
  ASSERT_TRUE(wait_written(3201));
  EXPECT_DOUBLE_EQ(status().seconds, 3201.0 / 32000.0);
}

TEST_F(Recorder, FolderChecksAndTemporaryNames) {
  fs::create_directories(root_ / "real");
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  // A symbolic link is refused even though it points to a real folder.
  EXPECT_EQ(start_recording_blocking(core(), (root_ / "link").native()).error(), "录音目录不可用");
  { std::ofstream(root_ / "plain") << "x"; }
  // rfind with position 0 tests for a prefix. The system's own error text after the colon is left
  // out of the comparison.
  EXPECT_EQ(start_recording_blocking(core(), (root_ / "plain").native()).error().rfind("Could not create the recording folder " + (root_ / "plain").native() + ": ", 0), 0u);
  // A NUL in the folder is refused, and the folder named before it is not made.
  const std::string with_nul = (root_ / "cut").native() + std::string("\0/x", 3);
  // The string was built with an explicit length so that the NUL stays in it. Cut at the NUL it
  // would name the folder "cut", and the check below makes sure that was not created.
  EXPECT_EQ(start_recording_blocking(core(), with_nul).error(),
            "Could not create the recording folder " + with_nul + ": " + text::os_error_text(EINVAL));
  EXPECT_FALSE(fs::exists(root_ / "cut"));

  // Taken temporary names get the suffixes -1, -2, ...
  fs::create_directories(dir_);
  // The temporary name contains the second of the start, the generation and a counter. The names
  // for this second and the next two are taken in advance, so the start still collides if the
  // clock ticks on meanwhile.
  auto now = static_cast<std::int64_t>(std::time(nullptr));
  std::uint64_t next = core().start_generation.load() + 1;
  for (std::int64_t s = now; s <= now + 2; ++s) std::ofstream(fs::path(dir_) / temp_file_name(s, next, 0)) << "x";
  ASSERT_TRUE(start().ok());
  fs::path temp;
  {
    std::lock_guard<std::mutex> g(core().slot_mu);
    temp = std::get<ActiveRecording>(core().slot).temp_path;
  }
  // Counter 0 is taken for that second, so the start has to move on to -1 instead of failing or
  // overwriting the file.
  EXPECT_TRUE(temp.filename().native().ends_with("-" + std::to_string(next) + "-1.m4a.tmp")) << temp;
}

TEST_F(Recorder, AsyncCommandsAnswerJson) {
  // Nobody is signed in here: the start command refuses, whatever the folder.
  EXPECT_EQ(async::block_on(start_recording_command(*state_, dir_)).error(), "录音目录不可用");
  // The refusal comes before any work on disk, so the folder must not appear. The recordings below
  // are therefore started with the blocking call, which asks for no account.
  EXPECT_FALSE(fs::exists(dir_));
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(mic_->deliver(tone(3200)));
  auto paused = async::block_on(pause_recording_command(*state_));
  ASSERT_TRUE(paused.ok());
  // The pause command waits for its flush like the blocking call, so the status already shows 0.1
  // seconds without further waiting.
  EXPECT_EQ(json::dump(recording_status_command(*state_)),
            R"({"recording":true,"paused":true,"seconds":0.1,"path":null,"retained_path":null,"warning":null,"notice":null,"owner":null,"dir":")" +
                fs::canonical(dir_).native() + R"(","kept_for_owner":false})");
  ASSERT_TRUE(async::block_on(resume_recording_command(*state_)).ok());
  auto stopped = async::block_on(stop_recording_command(*state_));
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_TRUE((*stopped)["path"].is_string());
  // The command passes on the blocking call's error unchanged.
  EXPECT_EQ(async::block_on(stop_recording_command(*state_)).error(), "not recording");
  ASSERT_TRUE(start().ok());
  auto cancelled = async::block_on(cancel_recording_command(*state_));
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  // A cancelled recording answers with the idle status, and dir is null again as well.
  EXPECT_EQ(json::dump(*cancelled),
            R"({"recording":false,"paused":false,"seconds":0.0,"path":null,"retained_path":null,"warning":null,"notice":null,"owner":null,"dir":null,"kept_for_owner":false})");
}

}  // namespace
}  // namespace quor::audio
