// The real encoder checked with ffprobe/ffmpeg, and real recordings through
// the PulseAudio server of the test harness (default source: a sine).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "audio_recorder/capture/m4a_writer.hpp"
#include "audio_recorder/fakes.hpp"
#include "audio_recorder/recorder_core.hpp"
#include "audio_recorder/recording_files.hpp"
#include "audio_recorder/recording_record.hpp"
#include "support/temp_dir.hpp"

namespace quor::audio {
namespace {

using namespace std::chrono_literals;
using quor::testing::TempDir;

// Makes a string one shell word. A single quote closes the quoted part, adds an escaped quote and
// opens a new part: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Returns what the command wrote to standard output, binary data included. The exit status is
// dropped, so a command that fails looks like one with little or no output, and the callers'
// expectations catch it.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Turns ffprobe's key=value lines into a map; tags of the container come back with a "TAG:"
// prefix. A file that cannot be read yields an empty map, and looking up a missing key gives an
// empty string, so the comparison fails visibly.
std::map<std::string, std::string> probe(const fs::path& file) {
  std::map<std::string, std::string> out;
  std::string text = run("ffprobe -v error -select_streams a:0 -show_entries "
                         "stream=codec_name,sample_rate,channels,duration_ts,time_base:format=format_name:format_tags=major_brand "
                         "-of default=nw=1 " + quote(file.native()));
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // Covers a last line without a newline; pos then ends up past the text and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    pos = end + 1;
  }
  return out;
}

// Decodes to raw 16-bit mono without changing the rate, so two bytes are one sample: 128174 bytes
// mean 64087 samples.
std::size_t decoded_samples(const fs::path& file) {
  std::string raw = run("ffmpeg -v error -i " + quote(file.native()) + " -f s16le -ac 1 -");
  return raw.size() / 2;
}

// What libavformat finds in a file: whether it holds an audio stream.
bool has_audio_stream(const fs::path& file) {
  AVFormatContext* ctx = nullptr;
  // On failure avformat_open_input leaves no context behind, so there is nothing to close on this
  // path.
  if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0) return false;
  const bool found = avformat_find_stream_info(ctx, nullptr) >= 0 &&
                     av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  avformat_close_input(&ctx);
  return found;
}

// A 440 Hz tone at 32000 samples per second, the rate in which the writers are fed. The peak of
// 12000 stays well inside the 16-bit range.
std::vector<std::int16_t> sine(std::size_t n) {
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * i / 32000.0));
  return out;
}

// The last chunk may be shorter: 64087 samples in chunks of 777 make 82 full writes and one of
// 373. An empty vector causes no write at all. A failed ASSERT leaves this helper but not the test
// that called it.
void write_in_chunks(RecordingWriter& w, const std::vector<std::int16_t>& samples, std::size_t chunk) {
  for (std::size_t i = 0; i < samples.size(); i += chunk) {
    std::size_t n = std::min(chunk, samples.size() - i);
    ASSERT_TRUE(w.write(std::span<const std::int16_t>(samples.data() + i, n)).ok());
  }
}

TEST(M4aWriter, ContractPresetGivesAacMono32kWithExactDuration) {
  TempDir t;
  fs::path file = t.path() / "out.m4a";
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
  auto w = open_recording_writer(fd.get());
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ((*w)->format(), kContractPreset);
  write_in_chunks(**w, sine(64087), 777);  // not a whole number of milliseconds or AAC frames
  ASSERT_TRUE((*w)->finish().ok());
  auto info = probe(file);
  EXPECT_EQ(info["codec_name"], "aac");
  EXPECT_EQ(info["sample_rate"], "32000");
  EXPECT_EQ(info["channels"], "1");
  EXPECT_EQ(info["time_base"], "1/32000");
  // Counted in time_base units of 1/32000 s, so this is the exact number of samples written, with
  // no rounding to AAC frames.
  EXPECT_EQ(info["duration_ts"], "64087");
  // ffprobe lists several names for this container in one string, so the test looks for one of
  // them.
  EXPECT_NE(info["format_name"].find("mp4"), std::string::npos);
  EXPECT_EQ(info["TAG:major_brand"], "M4A ");
  std::size_t decoded = decoded_samples(file);
  EXPECT_GE(decoded, 64087u);
  // AAC carries 1024 samples per frame. The sound needs 63 frames, which hold 64512, so a decoder
  // that plays the padding of the last frame returns somewhat more than was written, but less than
  // one extra frame.
  EXPECT_LT(decoded, 64087u + 1024u);
}

// What a crash leaves: the writer's file without the index it writes last.
// `cut` more bytes of audio are lost at the end, mid-frame.
void write_unfinished_recording(const fs::path& file, std::size_t samples, std::size_t cut) {
  {
    // The inner scope destroys the writer and closes the descriptor before the file is read back
    // and cut.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
    auto w = open_recording_writer(fd.get());
    ASSERT_TRUE(w.ok()) << w.error();
    write_in_chunks(**w, sine(samples), 1000);
    ASSERT_TRUE((*w)->finish().ok());
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searched from the end because the index is the last thing written, and the same four letters
  // could turn up by chance in the audio before it.
  const std::size_t moov = bytes.rfind("moov");
  ASSERT_NE(moov, std::string::npos);
  // A box starts with a four-byte size in front of its type, so the cut begins 4 bytes before the
  // name. With "moov" at 50004 and cut at 100, the file keeps 49900 bytes.
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(moov - 4 - cut)), 0);
  ASSERT_FALSE(has_audio_stream(file)) << "the fixture is unplayable";
}

TEST(RecordingRecovery, UnfinishedFileIsPublishedFromItsAudioUnderTheStartTimeName) {
  TempDir t;
  const fs::path temp = t.path() / ".recording-1765760000-3.m4a.tmp";
  // Three seconds of sound, with the last 100 bytes of audio lost as well as the index.
  write_unfinished_recording(temp, 3 * 32000, 100);
  FinishedRecording f = recover_recording_file(temp, default_capture_env());
  ASSERT_TRUE(f.outcome.ok()) << f.outcome.error();
  // The published name comes from the number in the temporary name, 1765760000, and not from the
  // time of the recovery.
  EXPECT_EQ(f.outcome->path, t.path() / final_file_name(1765760000));
  EXPECT_FALSE(f.outcome->warning);
  EXPECT_FALSE(f.retained_path);
  EXPECT_FALSE(fs::exists(temp));
  std::vector<fs::path> left;
  for (auto& e : fs::directory_iterator(t.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{final_file_name(1765760000)}) << "no temporary file is left";
  auto info = probe(f.outcome->path);
  EXPECT_EQ(info["codec_name"], "aac");
  EXPECT_EQ(info["sample_rate"], "32000");
  // All but the cut-off last frame or two.
  EXPECT_GT(f.seconds, 2.85);
  // One frame lasts 32 ms at 32 kHz, so the lower bound of 2.85 s tolerates the loss of four whole
  // frames.
  EXPECT_LE(f.seconds, 3.0);
  // The length reported to the caller has to agree with the one stored in the recovered file, to
  // within a millisecond.
  EXPECT_NEAR(std::stod(info["duration_ts"]) / 32000.0, f.seconds, 0.001);
}

TEST(RecordingRecovery, WriterThatNeverFinishedLeavesItsAudioToRecover) {
  // A process that dies mid-recording: the writer is never finished.
  TempDir t;
  const fs::path temp = t.path() / ".recording-1765760000-2.m4a.tmp";
  {
    // w is declared after fd and so is destroyed first, while the descriptor is still open. Nobody
    // calls finish(), so no index is written.
    UniqueFd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
    auto w = open_recording_writer(fd.get());
    ASSERT_TRUE(w.ok()) << w.error();
    write_in_chunks(**w, sine(5 * 32000), 640);
  }
  ASSERT_FALSE(has_audio_stream(temp));
  FinishedRecording f = recover_recording_file(temp, default_capture_env());
  ASSERT_TRUE(f.outcome.ok()) << f.outcome.error();
  // Up to 1.1 s of the 5 s may be missing, since samples the writer had not yet put into the file
  // are lost with it.
  EXPECT_GE(f.seconds, 3.9);
  EXPECT_LE(f.seconds, 5.0);
  EXPECT_TRUE(has_audio_stream(f.outcome->path));
}

// The bytes a recording killed in its first moments leaves: the writer's
// first frames, which hold nothing past the encoder's priming, and no index.
std::string early_crash_bytes() {
  TempDir t;
  const fs::path file = t.path() / "early.m4a.tmp";
  {
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
    auto w = open_recording_writer(fd.get());
    // ASSERT needs a function returning void, so this uses EXPECT and tests w again before using
    // it.
    EXPECT_TRUE(w.ok()) << w.error();
    if (w.ok()) write_in_chunks(**w, sine(2048), 320);
  }
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RecordingRecovery, FileWithoutAudioIsRemovedAndUnreadableAudioIsKept) {
  // A crash before the first frame leaves at most a header, one in the first moments frames that
  // decode to no sound: removed, reported without a kept file. Bytes after a media header that the
  // decoder refuses may still be someone's audio: kept and reported.
  struct Case {
    // When kept is set, the error is the reason behind a prefix that names the retained file;
    // otherwise it is the bare reason and the folder ends up empty.
    const char* name;
    std::string bytes;
    const char* reason;
    bool kept;
  };
  // One 16-byte box: size, type, brand and a zero version. The length is passed because the text
  // contains zero bytes. The literal is split after \x10 because the "f" that follows is a hex
  // digit and would be read as part of the escape.
  const std::string ftyp("\0\0\0\x10" "ftypM4A \0\0\0\0", 16);
  // A box size of 8 covers just its own header, so that media data is empty. A size of 0 means the
  // box runs to the end of the file, which places the 4000 noise bytes inside the media data.
  const std::vector<Case> cases = {
      {"empty", "", "the recording file holds no audio", false},
      {"header only", ftyp, "the recording file holds no audio", false},
      {"empty media data", ftyp + std::string("\0\0\0\x08mdat", 8), "the recording file holds no audio", false},
      {"frames with no sound past the priming", early_crash_bytes(), "the recording file holds no audio", false},
      {"noise", ftyp + std::string("\0\0\0\0mdat", 8) + std::string(4000, '\xff'),
       "no audio could be recovered from the recording file", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const fs::path temp = t.path() / ".recording-1765760000-1.m4a.tmp";
    std::ofstream(temp, std::ios::binary) << c.bytes;
    FinishedRecording f = recover_recording_file(temp, default_capture_env());
    ASSERT_FALSE(f.outcome.ok());
    EXPECT_EQ(f.seconds, 0.0);
    if (c.kept) {
      EXPECT_EQ(f.outcome.error(), "录音已保留在 " + temp.native() + "：" + c.reason);
      EXPECT_EQ(f.retained_path, temp);
      EXPECT_TRUE(fs::exists(temp));
      // One entry, the kept file itself, so a failed recovery leaves no half-written output beside
      // it.
      EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 1);
    } else {
      EXPECT_EQ(f.outcome.error(), c.reason);
      EXPECT_FALSE(f.retained_path);
      EXPECT_TRUE(fs::is_empty(t.path())) << "nothing is left behind";
    }
  }
}

TEST(RecordingRecovery, CrashBeforeTheFirstFrameReportsAnUnsavedRecordingOnce) {
  TempDir t;
  const fs::path raw = t.path() / "raw";
  fs::create_directories(raw);
  // This setting outlives the test body, so it is put back to nullopt at the end to keep later
  // tests from using a deleted folder.
  set_recording_record_folder(t.path() / "data");
  const fs::path temp = raw / ".recording-1797478079-1.m4a.tmp";
  std::ofstream(temp, std::ios::binary) << std::string("\0\0\0\x10" "ftypM4A \0\0\0\0", 16);
  // Leaves the note a running recording would leave, with "u1" as the key under which its outcome
  // is looked up after the restart.
  record_running_recording(temp, "u1");
  {
    // A fresh RecorderState plays the part of a new process; what it knows about the recording
    // comes from the disk.
    RecorderState state;
    async::block_on(restore_recorded_outcome(state));
    ASSERT_EQ(state.core().outcomes.count("u1"), 1u);
    // Built from the stored outcome as a stop would report it: the failure text arrives as a
    // warning and not as an error.
    RecordingStatus s = build_stopped_status(state.core().outcomes.at("u1").finished.outcome,
                                             state.core().outcomes.at("u1").finished.retained_path,
                                             state.core().outcomes.at("u1").finished.seconds);
    EXPECT_FALSE(s.path);
    EXPECT_FALSE(s.retained_path) << "no hidden temporary path is reported";
    EXPECT_EQ(s.warning, "the recording file holds no audio");
    EXPECT_EQ(s.seconds, 0.0);
    EXPECT_FALSE(fs::exists(temp));
  }
  // With no file left, the next start has nothing to report.
  RecorderState state;
  async::block_on(restore_recorded_outcome(state));
  EXPECT_TRUE(state.core().outcomes.empty());
  set_recording_record_folder(std::nullopt);
}

TEST(RecordingRecovery, NextStartReportsTheCrashedRecordingOnceRecoveredAndUntilANewOneStarts) {
  TempDir t;
  const fs::path raw = t.path() / "raw";
  fs::create_directories(raw);
  set_recording_record_folder(t.path() / "data");
  const fs::path temp = raw / ".recording-1765760000-1.m4a.tmp";
  // Nothing is cut besides the index, so close to the full two seconds must come back.
  write_unfinished_recording(temp, 2 * 32000, 0);
  record_running_recording(temp, "");

  // The first pass recovers and publishes the file. The second begins with the temporary file
  // already gone and has to report the same path and length again.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    RecorderState state;
    async::block_on(restore_recorded_outcome(state));
    RecordingStatus s = recording_status(state.core());
    EXPECT_FALSE(s.recording);
    ASSERT_TRUE(s.path);
    EXPECT_EQ(*s.path, (raw / final_file_name(1765760000)).native());
    EXPECT_NEAR(s.seconds, 2.0, 0.05);
    EXPECT_FALSE(s.retained_path);
  }
  // Once the file is gone there is nothing left to report.
  fs::remove(raw / final_file_name(1765760000));
  RecorderState state;
  async::block_on(restore_recorded_outcome(state));
  // With the published file removed, the status is the default one and the record itself is
  // deleted, so later starts do not look for the file again.
  EXPECT_EQ(recording_status(state.core()), RecordingStatus{});
  EXPECT_FALSE(fs::exists(*recording_record_path()));
  set_recording_record_folder(std::nullopt);
}

TEST(M4aWriter, FallbackPresetResamplesAndKeepsTheDuration) {
  TempDir t;
  fs::path file = t.path() / "out.m4a";
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
  // The preset gives sample rate and bit rate. Input stays at 32000 Hz, so one second goes in as
  // 32000 samples and has to come out as 48000.
  CreateResult r = create_m4a_writer(fd.get(), {48000, 96000});
  ASSERT_FALSE(r.error) << r.error->text;
  write_in_chunks(*r.writer, sine(32000), 1000);
  ASSERT_TRUE(r.writer->finish().ok());
  // A second finish() reports an error and leaves the completed file as it was, which the probe
  // below relies on.
  EXPECT_EQ(r.writer->finish().error(), "M4A writer is already closed");
  auto info = probe(file);
  EXPECT_EQ(info["sample_rate"], "48000");
  EXPECT_EQ(info["duration_ts"], "48000");
}

TEST(M4aWriter, RefusedPresetIsAFormatRefusalAndTheNextOneIsTried) {
  TempDir t;
  fs::path file = t.path() / "out.m4a";
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
  // 33000 Hz is not among the sample rates AAC defines, so the encoder turns it down whatever the
  // bit rate.
  CreateResult refused = create_m4a_writer(fd.get(), {33000, 48000});
  ASSERT_TRUE(refused.error);
  // The kind matters to the caller: a refused format is a reason to go on to the next preset in
  // the list.
  EXPECT_EQ(refused.error->kind, CreateFailure::FormatRejected);
  EXPECT_EQ(refused.error->text.rfind("Could not add the AAC output stream: ", 0), 0u);

  auto all_refused = open_recording_writer_with(fd.get(), {{33000, 48000}, {34000, 48000}}, create_m4a_writer);
  ASSERT_FALSE(all_refused.ok());
  // When no preset works, the message lists each attempt with its rate, bit rate and cause, in the
  // order tried.
  EXPECT_EQ(all_refused.error(), "Could not configure PCM input for AAC; 33000Hz 48000bps: " + refused.error->text +
                                     "; 34000Hz 48000bps: " + refused.error->text);

  { std::ofstream(file) << std::string(100000, 'x'); }  // leftovers are truncated away
  auto second = open_recording_writer_with(fd.get(), {{33000, 48000}, {44100, 96000}}, create_m4a_writer);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ((*second)->format(), (FormatPreset{44100, 96000}));
  write_in_chunks(**second, sine(3200), 3200);
  ASSERT_TRUE((*second)->finish().ok());
  // 3200 samples at 32000 Hz are 0.1 s, which is 4410 samples at 44100 Hz.
  EXPECT_EQ(probe(file)["duration_ts"], "4410");
  EXPECT_LT(fs::file_size(file), 100000u);
}

// A writer that never got a sample would finalize a file without its AAC
// track; it refuses to, and one sample is enough for a real track.
TEST(M4aWriter, FinishNeedsAtLeastOneSample) {
  for (std::size_t samples : {0u, 1u}) {
    SCOPED_TRACE(samples);
    TempDir t;
    fs::path file = t.path() / "out.m4a";
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
    auto w = open_recording_writer(fd.get());
    ASSERT_TRUE(w.ok()) << w.error();
    // An empty write is accepted but does not count as a sample, as the case with 0 shows.
    ASSERT_TRUE((*w)->write({}).ok());
    // For 0 the vector is empty and nothing more is written. For 1 the single sample has the value
    // 0, so even silence is enough for a track.
    write_in_chunks(**w, sine(samples), 1);
    Status finished = (*w)->finish();
    if (samples == 0) {
      EXPECT_EQ(finished.error(), "recording resampler has no final sample");
    } else {
      ASSERT_TRUE(finished.ok()) << finished.error();
      EXPECT_TRUE(has_audio_stream(file));
    }
  }
}

// A recording stopped before the microphone delivered anything keeps its
// temporary file and publishes nothing.
TEST(M4aWriter, RecordingWithoutSamplesIsRetainedNotPublished) {
  TempDir t;
  const fs::path dir = t.path() / "rec";
  auto mic = std::make_shared<testing::FakeMic>();
  mic->default_config = {1, 32000, audio_input::SampleFormat::I16};
  // Pairs the fake microphone with the real encoder. The FakeEncoder passed here goes unused once
  // open_writer is replaced.
  CaptureEnv env = testing::fake_env(mic, std::make_shared<testing::FakeEncoder>());
  env.open_writer = default_capture_env().open_writer;  // the real encoder
  RecorderState state(env);
  ASSERT_TRUE(start_recording_blocking(state.core(), dir.native()).ok());
  // Nothing was delivered between start and stop, so finishing the file fails. The stop still
  // succeeds and passes the failure on as a warning together with the retained path.
  auto stopped = stop_recording_blocking(state.core());
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_FALSE(stopped->path);
  ASSERT_TRUE(stopped->retained_path);
  EXPECT_EQ(stopped->warning, "录音已保留在 " + *stopped->retained_path + "：recording resampler has no final sample");
  // Whatever is in the folder must be the retained file, so nothing was published next to it.
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(e.path().native(), *stopped->retained_path);
    EXPECT_FALSE(has_audio_stream(e.path()));
  }
}

TEST(M4aWriter, ContainerFailureIsAWriterFailure) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  // This is the reading end of the pipe, so writing the container header to it fails. The preset
  // itself is fine, hence WriterFailed and not FormatRejected.
  CreateResult r = create_m4a_writer(pipefd[0], kContractPreset);  // not writable
  ::close(pipefd[0]);
  ::close(pipefd[1]);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind, CreateFailure::WriterFailed);
}

bool pulse_available() { return std::system("pactl info >/dev/null 2>&1") == 0; }

// Polls about every 20 ms. The condition is tested before the deadline, so it runs at least once
// and a result that is already there returns immediately. The steady clock keeps changes of the
// system time out of the limit.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Records through the real sound server and encoder into a folder of its own. When no server
// answers, the test is skipped and state_ stays null.
class LiveRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pulse_available()) GTEST_SKIP() << "no PulseAudio server (run inside tests/harness/desktop-run)";
    dir_ = (t_.path() / "rec").native();
    state_ = std::make_unique<RecorderState>();
  }
  void TearDown() override {
    // Ends a recording that a failed assertion left running. TearDown also runs after a skipped
    // SetUp, hence the null check.
    if (state_) (void)stop_recording_blocking(state_->core());
  }
  RecorderCore& core() { return state_->core(); }
  double seconds() { return recording_status(core()).seconds; }

  // Declared before state_, so the folder is removed after the recorder has been destroyed.
  TempDir t_;
  std::string dir_;
  std::unique_ptr<RecorderState> state_;
};

TEST_F(LiveRecording, RecordsPausesResumesAndPublishesAPlayableFile) {
  // Taken before the start call, so the measured time includes the set-up and is an upper bound
  // for the sound that can have been recorded.
  const auto asked = std::chrono::steady_clock::now();
  auto started = start_recording_blocking(core(), dir_);
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(wait_until([&] { return seconds() >= 1.0; }, 20s));
  auto paused = set_recording_paused(core(), true);
  ASSERT_TRUE(paused.ok()) << paused.error();
  double at_pause = paused->seconds;
  std::this_thread::sleep_for(300ms);
  // Compared exactly: the count must stand still during the pause, not merely slow down.
  EXPECT_DOUBLE_EQ(seconds(), at_pause);  // nothing is written while paused
  ASSERT_TRUE(set_recording_paused(core(), false).ok());
  // Shows that sound flows again after the pause, by waiting for half a second more than was there
  // before.
  ASSERT_TRUE(wait_until([&] { return seconds() >= at_pause + 0.5; }, 20s));
  auto stopped = stop_recording_blocking(core());
  const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  ASSERT_TRUE(stopped->path);
  EXPECT_FALSE(stopped->warning) << *stopped->warning;
  // No more sound than the time the recording ran (less the pause), give or take one fragment.
  EXPECT_LE(stopped->seconds, ran.count() - 0.3 + 0.05);
  auto info = probe(*stopped->path);
  EXPECT_EQ(info["codec_name"], "aac");
  EXPECT_EQ(info["sample_rate"], "32000");
  EXPECT_EQ(info["channels"], "1");
  // Turns the reported seconds back into samples, so the status and the file have to agree to the
  // sample.
  EXPECT_EQ(info["duration_ts"], std::to_string(std::llround(stopped->seconds * 32000.0)));
  std::size_t decoded = decoded_samples(*stopped->path);
  EXPECT_GE(decoded, static_cast<std::size_t>(std::llround(stopped->seconds * 32000.0)));
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++entries;
  // One entry means that the temporary file was renamed and not copied or left behind.
  EXPECT_EQ(entries, 1u);
}

TEST_F(LiveRecording, CancelLeavesNoFiles) {
  ASSERT_TRUE(start_recording_blocking(core(), dir_).ok());
  // Waits for some sound first, so that cancelling has a file with audio in it to remove.
  ASSERT_TRUE(wait_until([&] { return seconds() > 0.0; }, 20s));
  auto cancelled = cancel_recording_blocking(core());
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A sound server of our own, so that killing it does not disturb other tests.
class PrivatePulse {
 public:
  // Starts a daemon with -n, which skips the default configuration, so it loads just the socket
  // module and the given source module. Runtime and state paths point into dir, which keeps its
  // pid file and socket apart from those of the harness.
  explicit PrivatePulse(const fs::path& dir,
                        const std::string& source_module = "module-sine-source source_name=doomed_sine rate=48000")
      : dir_(dir) {
    socket_ = (dir_ / "native").native();
    // Off the session bus: the harness's server already holds its D-Bus name.
    std::string cmd = "DBUS_SESSION_BUS_ADDRESS=disabled: PULSE_RUNTIME_PATH=" + quote(dir_.native()) + " PULSE_STATE_PATH=" + quote(dir_.native()) +
                      " pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit --use-pid-file=yes"
                      " -L " + quote("module-native-protocol-unix auth-anonymous=1 socket=" + socket_) +
                      " -L " + quote(source_module) + " >/dev/null 2>&1";
    // The command returning 0 is not enough: the socket must also answer, which is given up to 5
    // s.
    started_ = std::system(cmd.c_str()) == 0 &&
               wait_until([&] { return std::system(("pactl -s unix:" + quote(socket_) + " info >/dev/null 2>&1").c_str()) == 0; },
                          5s);
  }
  ~PrivatePulse() { kill(); }
  bool started() const { return started_; }
  std::string server() const { return "unix:" + socket_; }
  // The daemon is not a child of this process, so its number is read from the pid file. SIGKILL
  // gives it no chance to close connections in order, as in a real crash. Removing the file makes
  // a second call do nothing, so the destructor does not signal a number that may have been
  // reused.
  void kill() {
    std::ifstream in(dir_ / "pid");
    pid_t pid = 0;
    if (in >> pid && pid > 0) ::kill(pid, SIGKILL);
    std::error_code ec;
    fs::remove(dir_ / "pid", ec);
  }

 private:
  fs::path dir_;
  std::string socket_;
  bool started_ = false;
};

TEST_F(LiveRecording, KilledSoundServerPublishesWhatWasRecordedWithAWarning) {
  TempDir pulse_dir;
  // Declared after pulse_dir and so destroyed first; the pid file it needs for the kill is still
  // there.
  PrivatePulse pulse(pulse_dir.path());
  ASSERT_TRUE(pulse.started());
  ::setenv("PULSE_SERVER", pulse.server().c_str(), 1);
  // PULSE_SERVER is set just around the start, where the connection is made. The stream stays on
  // the private server, and later code in the process finds the normal one again.
  auto started = start_recording_blocking(core(), dir_);
  ::unsetenv("PULSE_SERVER");
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(wait_until([&] { return seconds() >= 0.5; }, 20s));
  pulse.kill();
  // The recording has to end by itself once the server is gone. The stop that follows then fetches
  // the outcome already reached.
  ASSERT_TRUE(wait_until([&] { return !recording_status(core()).recording; }, 10s));
  auto stopped = stop_recording_blocking(core());
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  ASSERT_TRUE(stopped->path);
  // Compares the beginning only, since the rest of the message is the cause reported for the lost
  // connection.
  EXPECT_EQ(stopped->warning.value_or("").rfind("录音中途出错，已保存出错前的部分：the microphone stopped working: ", 0), 0u)
      << stopped->warning.value_or("");
  EXPECT_EQ(probe(*stopped->path)["duration_ts"], std::to_string(std::llround(stopped->seconds * 32000.0)));
}

TEST(LiveInput, MonitorOfAnOutputIsNoMicrophone) {
  if (!pulse_available()) GTEST_SKIP() << "no PulseAudio server";
  TempDir pulse_dir, t;
  PrivatePulse pulse(pulse_dir.path(), "module-null-sink sink_name=speakers");  // its monitor is the only source
  ASSERT_TRUE(pulse.started());
  ::setenv("PULSE_SERVER", pulse.server().c_str(), 1);
  RecorderState state;
  auto started = start_recording_blocking(state.core(), (t.path() / "rec").native());
  ::unsetenv("PULSE_SERVER");
  EXPECT_EQ(started.error(), "No microphone found. Check the input device in System Settings.");
  // The folder is created even though the start fails, but no temporary file may remain in it.
  EXPECT_TRUE(fs::is_empty(t.path() / "rec"));
}

TEST(LiveInput, UnreachableServerFailsTheStartQuickly) {
  TempDir t;
  ::setenv("PULSE_SERVER", ("unix:" + (t.path() / "nothing").native()).c_str(), 1);
  RecorderState state;
  auto started = start_recording_blocking(state.core(), (t.path() / "rec").native());
  ::unsetenv("PULSE_SERVER");
  // A server that cannot be reached gives the user the same message as one without a microphone.
  EXPECT_EQ(started.error(), "No microphone found. Check the input device in System Settings.");
  EXPECT_TRUE(fs::is_empty(t.path() / "rec"));
}


}  // namespace
}  // namespace quor::audio

