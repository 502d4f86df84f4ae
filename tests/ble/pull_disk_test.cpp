// The pull's disk step, its publishing and the reply reader of status queries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "ble/fake_central.hpp"
#include "ble/mod/pull.hpp"

namespace quor::testing {
namespace {

using namespace std::chrono_literals;

// Gives each test a scratch directory of its own as the staging folder, so a test that checks the
// whole directory listing sees only files it caused itself.
class DiskStep : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tq19-disk-XXXXXX";
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    staging = tmpl;
    temp = pull_temp_path(staging, "R.opus");
  }
  void TearDown() override { fs::remove_all(staging); }
  // Directory iteration has no defined order, so the names are sorted before comparison. Dot files
  // are included, which is how a leftover temporary file would show up.
  std::vector<std::string> listing() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(staging)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path staging;
  fs::path temp;
};

TEST_F(DiskStep, IntegrityAndNames) {
  EXPECT_EQ(temp.filename().string(), ".R.opus.ble-pull-" + std::to_string(::getpid()) + ".tmp");
  // `received` is the number of bytes really handed over and `expected` the size announced for the
  // recording. 62440 is 1561 times 40, so the first case is aligned but 40 bytes short; 62464
  // matches its announced size but leaves a remainder of 24. The name with an embedded NUL needs
  // the explicit length 7, or the string would end after "R".
  struct Case {
    std::string name;
    std::size_t received;
    std::uint64_t expected;
    std::string error;
  } cases[] = {
      {"R.opus", 62440, 62480, "TQ19 录音完整性检查失败：收到 62440 / 62480 字节，40 字节对齐=true。"},
      {"R.opus", 62464, 62464, "TQ19 录音完整性检查失败：收到 62464 / 62464 字节，40 字节对齐=false。"},
      {"R.OPUS", 40, 40, "TQ19 录音文件名不安全，已拒绝拉取。"},
      {".R.opus", 40, 40, "TQ19 录音文件名不安全，已拒绝拉取。"},
      {"a/R.opus", 40, 40, "TQ19 录音文件名不安全，已拒绝拉取。"},
      {std::string("R\0.opus", 7), 40, 40, "TQ19 录音文件名不安全，已拒绝拉取。"},
  };
  for (const auto& c : cases) {
    // A file already at the temporary name lets the integrity cases prove that a failure removes
    // it. For the name cases only the error is checked, and the loop clears the file itself.
    std::ofstream(temp) << "stale";
    auto r = write_pulled_recording(staging.string(), c.name, temp, Bytes(c.received, 7), c.expected, nullptr);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error);
    if (c.error.find("完整性") != std::string::npos) {
      EXPECT_FALSE(fs::exists(temp));
    }
    fs::remove(temp);
  }
  // An empty recording passes (0 is a multiple of 40).
  auto empty = write_pulled_recording(staging.string(), "R.opus", temp, {}, 0, nullptr);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->bytes, 0u);
  EXPECT_EQ(listing(), std::vector<std::string>{"R.opus"});
}

TEST_F(DiskStep, CancelAndExistingDestination) {
  // The flag is set before the call and the 80 bytes are otherwise valid, so cancellation is the
  // only reason left to fail. The empty listing then shows that neither a temporary nor a final
  // file stays behind.
  auto flag = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(write_pulled_recording(staging.string(), "R.opus", temp, Bytes(80, 1), 80, flag).error(),
            "已取消 TQ19 文件拉取。");
  EXPECT_TRUE(listing().empty());

  auto first = write_pulled_recording(staging.string(), "R.opus", temp, Bytes(80, 1), 80, nullptr);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->path, (staging / "R.opus").string());
  EXPECT_FALSE(first->skipped);
  // Different content and length are offered on purpose: the result reports 80 bytes, the size of
  // the file already there, and not the 40 just passed in.
  auto second = write_pulled_recording(staging.string(), "R.opus", temp, Bytes(40, 2), 40, nullptr);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->skipped);
  EXPECT_EQ(second->bytes, 80u);
  EXPECT_EQ(second->warning, "这条录音已经拉过了，已跳过。");

  // A destination that appears between the check and the move is kept; the newer temp goes.
  std::ofstream(temp) << "newer";
  // Publishing is called directly because the full write already reports this destination as
  // skipped. The 5 is the length of "newer".
  auto raced = publish_pulled_recording(temp, staging / "R.opus", 5);
  ASSERT_TRUE(raced.ok());
  EXPECT_TRUE(raced->skipped);
  EXPECT_EQ(fs::file_size(staging / "R.opus"), 80u);
  EXPECT_EQ(listing(), std::vector<std::string>{"R.opus"});
}

// The temporary file is always a fresh file of the pull's own: a link or a
// leftover at its name is replaced, never written through.
TEST_F(DiskStep, TemporaryNameIsCreatedAfresh) {
  // The victim lives outside the staging folder, so a write that followed the planted link would
  // change a file the listing cannot show.
  char outside_tmpl[] = "/tmp/tq19-victim-XXXXXX";
  ASSERT_NE(::mkdtemp(outside_tmpl), nullptr);
  const fs::path victim = fs::path(outside_tmpl) / "victim";
  std::ofstream(victim) << "keep me";
  struct Case {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"link to a file elsewhere", [&] { fs::create_symlink(victim, temp); }},
      {"dangling link", [&] { fs::create_symlink(fs::path(outside_tmpl) / "new", temp); }},
      {"leftover file", [&] { std::ofstream(temp) << std::string(500, 'x'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second round would find the result of the first and be skipped before the
    // temporary name mattered.
    fs::remove_all(staging / "R.opus");
    c.plant();
    auto r = write_pulled_recording(staging.string(), "R.opus", temp, Bytes(80, 1), 80, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->skipped);
    // The planted leftover holds 500 bytes, so a size of exactly 80 rules out an old tail
    // surviving behind the new data.
    EXPECT_EQ(fs::file_size(staging / "R.opus"), 80u);
    EXPECT_FALSE(fs::is_symlink(staging / "R.opus"));
    EXPECT_EQ(listing(), std::vector<std::string>{"R.opus"});
  }
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  EXPECT_FALSE(fs::exists(fs::path(outside_tmpl) / "new"));
  fs::remove_all(outside_tmpl);
}

// Progress reporting must not disturb a pull: a null callback is accepted, and a callback that
// returns an error is called once, without a retry. The last check covers the JSON form, where a
// missing path becomes null and a quote in the warning is escaped.
TEST(Emitter, FailuresOnlyLog) {
  emit_pull_progress(nullptr, pull_started("a", 1));
  int calls = 0;
  emit_pull_progress([&](std::string_view, std::string_view) -> Status {
    ++calls;
    return err("refused");
  }, pull_progress(1, 2));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(to_json_text(pull_finished(5, 9, PullOutcome{std::nullopt, std::string("w\"x"), 5, false})),
            R"({"event":"Finished","data":{"got":5,"total":9,"path":null,"warning":"w\"x"}})");
}

TEST(ReplyReader, SequenceAndLeftovers) {
  ManualClock clock;
  FakeStream stream;
  stream.clock = &clock;
  FrameParser parser;
  parser.notify_characteristic = tq19_uuid(0xAE22);
  auto frame = [](std::uint8_t seq, std::uint8_t type, std::uint8_t cmd, Bytes body) {
    return encode_frame(seq, type, cmd, body).value();
  };
  // Another characteristic, a late battery reply, a serial reply with the right
  // sequence byte, then the firmware reply packed with a further frame.
  stream.queue.push_back({tq19_uuid(0xAE21), {0x5A}});
  stream.queue.push_back({tq19_uuid(0xAE22), frame(3, 0, 4, {64})});
  stream.queue.push_back({tq19_uuid(0xAE22), frame(4, 0, 13, {'S'})});
  Bytes packed = frame(4, 0, 11, {'1'});
  const Bytes extra = frame(5, 3, 20, {2});
  packed.insert(packed.end(), extra.begin(), extra.end());
  stream.queue.push_back({tq19_uuid(0xAE22), packed});
  DeviceInfo info;
  bool timed_out = false;
  // The wait is for sequence 4 and the firmware command. The serial reply also carries 4 but has
  // command 13 instead of 11, so it fills in its field without ending the wait.
  auto r = await_tq19_notification(clock, stream, parser, DeviceRequest::firmware(), 4, info, clock.now() + 3s,
                                   timed_out);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(info.battery_percent, 64);
  EXPECT_EQ(info.serial, "S");
  EXPECT_EQ(info.firmware, "1");
  EXPECT_FALSE(info.recording);                // still in the buffer
  // Reading stops at the matching reply, and the frame packed behind it has to stay buffered whole
  // for a later call.
  EXPECT_EQ(parser.buffer.size(), extra.size());
  // Nothing more: the wait runs out; the stream ending fails at once.
  r = await_tq19_notification(clock, stream, parser, DeviceRequest::battery(), 6, info, clock.now() + 3s, timed_out);
  EXPECT_TRUE(timed_out);
  stream.ended = true;
  r = await_tq19_notification(clock, stream, parser, DeviceRequest::battery(), 6, info, clock.now() + 3s, timed_out);
  EXPECT_EQ(r.error(), "TQ19 通知流意外结束。");
  // The previous call left this variable true, so the reader has to write it on each outcome and
  // not just on a timeout.
  EXPECT_FALSE(timed_out);
}

}  // namespace
}  // namespace quor::testing
