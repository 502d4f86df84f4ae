// List and transfer state machines.
#include <gtest/gtest.h>

#include "ble/session/sessions.hpp"

namespace quor::ble {
namespace {

// The helpers build frames as sequence, type, command and body. Type 2 is the file family used
// here: command 3 starts a transfer, 4 carries data and 5 ends it with a status byte.
DeviceFrame started() { return {0, 2, 3, {}}; }
DeviceFrame chunk(std::size_t n, std::uint8_t fill = 0xAA) { return {0, 2, 4, Bytes(n, fill)}; }
DeviceFrame end_status(std::uint8_t s) { return {0, 2, 5, {s}}; }
IdleTick idle(std::uint64_t ms) { return {ms}; }

// Turns a step into short text so that scripts can compare answers as plain strings. A step type
// without a branch of its own reads as "continue".
std::string describe(const SessionStep& s) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, step::SendRequest>) {
          return "send " + v.request.name + "@" + std::to_string(v.request.offset);
        } else if constexpr (std::is_same_v<T, step::Complete>) {
          return "complete";
        } else if constexpr (std::is_same_v<T, step::Failed>) {
          return "failed " + v.text;
        } else if constexpr (std::is_same_v<T, step::Progress>) {
          return "progress " + std::to_string(v.received) + "/" + std::to_string(v.expected);
        } else {
          return "continue";
        }
      },
      s);
}

// Each case feeds a script of inputs to a fresh transfer and checks every answer.
TEST(Transfer, Table) {
  // `data_after` is the number of buffered bytes once the script has run, which shows truncation
  // as well as growth.
  struct Case {
    const char* what;
    std::uint64_t expected;
    std::vector<std::pair<SessionInput, std::string>> script;
    std::size_t data_after = 0;
  };
  // A continuation restarts at the last multiple of 40, and the buffer is cut back to match: 1234
  // bytes become 1200, so the resent bytes are not stored twice. Silence counts as a stall at
  // 10,000 ms, not at 9,999. After each new request, chunks are dropped until another start frame
  // arrives. The unrelated frame shares command 4 with data chunks and differs only in its type.
  const std::vector<Case> cases = {
      {"four chunks then end",
       800,
       {{started(), "continue"},
        {chunk(200), "progress 200/800"},
        {chunk(200), "progress 400/800"},
        {chunk(200), "progress 600/800"},
        {chunk(200), "progress 800/800"},
        {end_status(0), "complete"}},
       800},
      {"end before the last chunk",
       800,
       {{started(), "continue"}, {chunk(600), "progress 600/800"}, {end_status(0), "send R.opus@600"},
        {started(), "continue"}, {chunk(200), "progress 800/800"}, {end_status(0), "complete"}},
       800},
      {"stall after 1234 bytes",
       2000,
       {{started(), "continue"}, {chunk(1234), "progress 1234/2000"}, {idle(9'999), "continue"},
        {idle(10'000), "send R.opus@1200"}},
       1200},
      {"chunks before the start are dropped",
       100,
       {{chunk(40), "continue"}, {started(), "continue"}, {chunk(40), "progress 40/100"},
        {idle(10'000), "send R.opus@40"}, {chunk(40), "continue"}, {started(), "continue"},
        {chunk(60), "progress 100/100"}},
       100},
      {"bad end status", 800, {{started(), "continue"}, {end_status(3), "failed TQ19 ended the recording transfer with status 3."}}},
      {"too many bytes",
       800,
       {{started(), "continue"}, {chunk(900), "failed TQ19 sent 900 bytes for a 800-byte recording."}},
       900},
      {"empty file", 0, {{started(), "continue"}, {end_status(0), "complete"}}, 0},
      {"end without start counts", 0, {{end_status(0), "complete"}}, 0},
      {"short end without start continues", 80, {{end_status(0), "send R.opus@0"}}, 0},
      {"unrelated frames", 80, {{DeviceFrame{0, 0, 4, {50}}, "continue"}}, 0},
  };
  for (const auto& c : cases) {
    auto start = start_recording_transfer("R.opus", c.expected);
    EXPECT_EQ(start.first_request, DeviceRequest::file("R.opus", 0));
    auto& t = start.transfer;
    // The whole script runs on one transfer, so each expected answer depends on the inputs before
    // it.
    for (const auto& [input, want] : c.script) {
      EXPECT_EQ(describe(recording_transfer_step(t, input)), want) << c.what;
    }
    EXPECT_EQ(t.data.size(), c.data_after) << c.what;
  }
}

TEST(Transfer, ContinuationLimitAbandons) {
  auto start = start_recording_transfer("R.opus", 400);
  auto& t = start.transfer;
  recording_transfer_step(t, started());
  recording_transfer_step(t, chunk(95));
  // The 95 bytes received are cut to 80 at the first stall. No data arrives between the stalls, so
  // the offset stays at 80 for all five continuations, and the sixth stall gives up.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(describe(recording_transfer_step(t, idle(10'000))), "send R.opus@80");
  EXPECT_EQ(describe(recording_transfer_step(t, idle(10'000))),
            "failed TQ19 transfer was abandoned after 5 continuation attempts.");
  EXPECT_TRUE(t.abandoned);
  EXPECT_EQ(describe(recording_transfer_step(t, started())), "continue");
  // These 320 bytes would bring the total to exactly 400, so the unchanged count proves that an
  // abandoned transfer takes no more data.
  EXPECT_EQ(describe(recording_transfer_step(t, chunk(320))), "continue");
  EXPECT_EQ(t.received, 80u);
}

TEST(Transfer, HugeAnnouncedSizeDoesNotReserveIt) {
  // The announced size comes from the device, so it must not decide how much memory is set aside
  // up front. Progress still reports the full number.
  auto start = start_recording_transfer("R.opus", 0xFFFFFFFFull);
  EXPECT_LE(start.transfer.data.capacity(), kTransferReserveCap);
  auto& t = start.transfer;
  recording_transfer_step(t, started());
  EXPECT_EQ(describe(recording_transfer_step(t, chunk(100))), "progress 100/4294967295");
}

TEST(FileList, Steps) {
  // Builds a list page: a four-byte count with the low byte last, then records of 24 bytes. Each
  // record has two four-byte numbers, here 1 and 40, and a name padded with zeros, which leaves 16
  // bytes for the name.
  auto page = [](std::vector<std::string> names) {
    Bytes b{0, 0, 0, static_cast<std::uint8_t>(names.size())};
    for (const auto& n : names) {
      Bytes rec{0, 0, 0, 1, 0, 0, 0, 40};
      rec.insert(rec.end(), n.begin(), n.end());
      rec.resize(24, 0);
      b.insert(b.end(), rec.begin(), rec.end());
    }
    return DeviceFrame{0, 2, 1, b};
  };
  FileListSession s;
  EXPECT_EQ(describe(file_list_step(s, page({"a.opus", "b.opus"}))), "continue");
  EXPECT_EQ(describe(file_list_step(s, idle(9'999))), "continue");
  EXPECT_EQ(describe(file_list_step(s, idle(10'000))), "send @0");
  // The resend request keeps the entries collected so far; duplicates are dealt with when the
  // pages come again.
  EXPECT_EQ(s.entries.size(), 2u);
  // The recorder starts over after the resend: repeated names are kept once.
  EXPECT_EQ(describe(file_list_step(s, page({"a.opus", "b.opus"}))), "continue");
  EXPECT_EQ(describe(file_list_step(s, page({"c.opus"}))), "continue");
  EXPECT_EQ(describe(file_list_step(s, DeviceFrame{0, 0, 4, {1}})), "continue");
  // There is nothing to publish until the end frame, type 2 command 18, has been seen.
  EXPECT_FALSE(finish_file_list(s));
  EXPECT_EQ(describe(file_list_step(s, DeviceFrame{0, 2, 18, {}})), "complete");
  // A completed session ignores silence and further pages alike, so "d.opus" is missing from the
  // three entries below.
  EXPECT_EQ(describe(file_list_step(s, idle(60'000))), "continue");
  EXPECT_EQ(describe(file_list_step(s, page({"d.opus"}))), "continue");
  auto entries = file_list_result(finish_file_list(s));
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[2].name, "c.opus");
  // Finishing without a list becomes an error rather than an empty result, so callers can tell it
  // from a recorder with no files.
  EXPECT_EQ(file_list_result(std::nullopt).error(), "TQ19 文件列表结束但没有可发布的列表。");
}

}  // namespace
}  // namespace quor::ble
