// Frames, parser, body rules, requests and messages of the recorder protocol.
#include <gtest/gtest.h>

#include "ble/protocol/frame.hpp"
#include "ble/protocol/messages.hpp"

namespace quor::ble {
namespace {

const std::string kAe22 = "0000ae22-0000-1000-8000-00805f9b34fb";

// Uses EXPECT because ASSERT needs a function that returns void.
Bytes frame(std::uint8_t seq, std::uint8_t type, std::uint8_t cmd, Bytes body = {}) {
  auto r = encode_frame(seq, type, cmd, body);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

// Builds the body of a file-list page: a four-byte count, then records of r bytes with seconds and
// size high byte first and a zero-padded name. Only the last count byte is filled, so it takes at
// most 255 records, and r must be at least 8.
Bytes page(const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>& records, std::size_t r) {
  Bytes b{0, 0, 0, static_cast<std::uint8_t>(records.size())};
  for (const auto& [secs, size, name] : records) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(secs >> (8 * i)));
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    Bytes n(name.begin(), name.end());
    n.resize(r - 8, 0);
    b.insert(b.end(), n.begin(), n.end());
  }
  return b;
}

// Collects results until parse_frame() has nothing complete to give; an unfinished frame stays in
// the buffer.
std::vector<FrameResult> parse_all(FrameParser& p) {
  std::vector<FrameResult> out;
  while (auto r = parse_frame(p)) out.push_back(std::move(*r));
  return out;
}

// Throws std::bad_variant_access when the result is a frame, which fails the test at once.
const FrameError& error_of(const FrameResult& r) { return std::get<FrameError>(r); }

// Pins the wire format to fixed bytes. In the battery frame, 02 00 is the length, low byte first,
// and counts just type and command. 0B DD is the CRC 0xDD0B, also low byte first.
TEST(Frame, GoldenRequestFrames) {
  struct Case {
    std::uint8_t seq;
    DeviceRequest req;
    Bytes expected;
  } cases[] = {
      {1, DeviceRequest::battery(), {0x5A, 0x01, 0x0B, 0xDD, 0x02, 0x00, 0x00, 0x03}},
      {2, DeviceRequest::file_list(), {0x5A, 0x02, 0x0A, 0x8B, 0x02, 0x00, 0x02, 0x00}},
      {3, DeviceRequest::file("REC.opus", 80),
       {0x5A, 0x03, 0x23, 0x28, 0x0E, 0x00, 0x02, 0x02, 0x50, 0x00, 0x00, 0x00, 0x52, 0x45, 0x43, 0x2E, 0x6F, 0x70,
        0x75, 0x73}},
  };
  for (const auto& c : cases) {
    auto r = encode_request(c.seq, c.req);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(format_raw_hex(*r), format_raw_hex(c.expected));
  }
  // The battery frame from its length field on: the start and sequence bytes are not covered by
  // the CRC.
  const std::uint8_t crc_input[] = {0x02, 0x00, 0x00, 0x03};
  EXPECT_EQ(crc16_xmodem(crc_input, 4), 0xDD0B);
  // The standard check value of CRC-16/XMODEM.
  EXPECT_EQ(crc16_xmodem(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0x31C3);
}

// The 16-bit length counts type and command as well as the body, so 65,533 + 2 = 65,535 is the
// most it can hold. The six bytes before them bring the frame to 65,541. One more body byte must
// be refused rather than wrap the length.
TEST(Frame, BodyLimit) {
  auto max = encode_frame(0, 2, 4, Bytes(65533, 0xAB));
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(max->size(), 65541u);
  EXPECT_EQ((*max)[4] | ((*max)[5] << 8), 65535);
  auto over = encode_frame(0, 2, 4, Bytes(65534, 0));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "A TQ19 frame payload cannot exceed 65,535 bytes.");
}

TEST(Parser, SplitAndPackedNotifications) {
  FrameParser p{kAe22, {}, {}, 0, 0, 0};
  const Bytes f = frame(7, 0, 13, {'S', 'N', '1'});
  // The frame has 11 bytes. The first cut falls between the two CRC bytes and the second after the
  // first body byte, so both the header and the body arrive in pieces.
  const std::size_t cut1 = 3, cut2 = 9;
  EXPECT_TRUE(feed_notification(p, {kAe22, Bytes(f.begin(), f.begin() + cut1)}).empty());
  EXPECT_TRUE(feed_notification(p, {kAe22, Bytes(f.begin() + cut1, f.begin() + cut2)}).empty());
  auto third = feed_notification(p, {kAe22, Bytes(f.begin() + cut2, f.end())});
  ASSERT_EQ(third.size(), 1u);
  const auto& got = std::get<DeviceFrame>(third[0]);
  EXPECT_EQ(got.sequence, 7);
  EXPECT_EQ(std::string(got.body.begin(), got.body.end()), "SN1");

  Bytes two = frame(1, 0, 4, {50});
  const Bytes second = frame(2, 3, 20, {7});
  two.insert(two.end(), second.begin(), second.end());
  // The same parser is used again, which also shows that the split frame left nothing behind.
  auto both = feed_notification(p, {kAe22, two});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(std::get<DeviceFrame>(both[0]).sequence, 1);
  EXPECT_EQ(std::get<DeviceFrame>(both[1]).sequence, 2);

  // Another characteristic: dropped, parser untouched.
  EXPECT_TRUE(feed_notification(p, {"0000ae21-0000-1000-8000-00805f9b34fb", Bytes{0x01, 0x02}}).empty());
  EXPECT_TRUE(p.buffer.empty());
  EXPECT_EQ(parser_summary_line(p), "");
}

// Each stray byte gives its own error, the damaged frame is stepped over whole, and the good frame
// after it still parses: 3 + 1 + 1 = 5 results.
TEST(Parser, ResyncAndCrc) {
  FrameParser p{kAe22, {}, {}, 0, 0, 0};
  Bytes bytes{0x00, 0x11, 0xFF};
  Bytes bad = frame(1, 0, 4, {42});
  // Damages only the stored CRC. The length stays right, so the parser knows where the next frame
  // starts.
  bad[2] ^= 0xFF;
  const Bytes good = frame(2, 0, 4, {43});
  bytes.insert(bytes.end(), bad.begin(), bad.end());
  bytes.insert(bytes.end(), good.begin(), good.end());
  append_notification_bytes(p, bytes);
  auto results = parse_all(p);
  ASSERT_EQ(results.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(error_of(results[i]).code(), "invalid_header");
    EXPECT_EQ(error_of(results[i]).raw, Bytes{bytes[i]});
  }
  EXPECT_EQ(error_of(results[0]).display(), "The TQ19 frame did not start with 0x5A (raw: 00).");
  const auto& crc = error_of(results[3]);
  EXPECT_EQ(crc.code(), "crc_mismatch");
  EXPECT_EQ(crc.raw, bad);
  char expect[128];
  std::snprintf(expect, sizeof expect, "The TQ19 frame CRC was 0x%04x, but its bytes calculate to 0x%04x", crc.stored,
                crc.computed);
  EXPECT_EQ(crc.display(), std::string(expect) + " (raw: " + format_raw_hex(bad) + ").");
  // The low CRC byte was flipped with 0xFF, so undoing that must give the computed value.
  EXPECT_EQ(crc.stored ^ 0xFF, crc.computed);
  EXPECT_EQ(std::get<DeviceFrame>(results[4]).body, Bytes{43});
  EXPECT_EQ(p.resyncs, 3u);
  EXPECT_EQ(p.crc_errors, 1u);
  EXPECT_EQ(parser_summary_line(p), "[BLE AE22] parser summary: resyncs=3 crc_errors=1 overflows=0 buffered_bytes=0");
}

// The length counts type and command, so 0 and 1 are too short for any frame.
TEST(Parser, ShortLengthFields) {
  for (std::uint16_t len : {0, 1}) {
    FrameParser p{kAe22, {}, {}, 0, 0, 0};
    Bytes f{0x5A, 0x09, 0, 0, static_cast<std::uint8_t>(len), 0};
    if (len == 1) f.push_back(0x02);
    // The CRC is made correct so that the length rule, not the CRC check, is what rejects the
    // frame. It covers the length field and whatever payload was declared, two or three bytes
    // here.
    const std::uint16_t crc = crc16_xmodem(f.data() + 4, f.size() - 4);
    f[2] = crc & 0xFF;
    f[3] = crc >> 8;
    append_notification_bytes(p, f);
    auto r = parse_frame(p);
    ASSERT_TRUE(r);
    EXPECT_EQ(error_of(*r).detail,
              "the payload declared " + std::to_string(len) + " byte(s), but data type and command require at least two");
    // The frame is consumed whole, so its bytes do not come back as stray-byte errors.
    EXPECT_TRUE(p.buffer.empty());
  }
}

TEST(Parser, OverflowArithmetic) {
  {
    FrameParser p{kAe22, {}, {}, 0, 0, 0};
    // The length 0xFFFB is 65,531; with the six header bytes the frame would need 65,537, one more
    // than the buffer may hold. It could never be completed, so the parser must reject it now and
    // not wait for more.
    append_notification_bytes(p, Bytes{0x5A, 0x01, 0x00, 0x00, 0xFB, 0xFF, 0x01});
    auto r = parse_frame(p);
    ASSERT_TRUE(r);
    EXPECT_EQ(error_of(*r).code(), "declared_length_too_large");
    EXPECT_EQ(error_of(*r).declared, 65537u);
    EXPECT_EQ(error_of(*r).raw.size(), 7u);
    EXPECT_TRUE(p.buffer.empty());
    EXPECT_EQ(p.overflows, 1u);
  }
  {
    // The largest frame that fits exactly fills the buffer.
    FrameParser p{kAe22, {}, {}, 0, 0, 0};
    // 65,528 body bytes + 2 for type and command + 6 header bytes = 65,536, exactly the limit.
    append_notification_bytes(p, frame(1, 9, 9, Bytes(65528, 1)));
    EXPECT_EQ(p.buffer.size(), 65536u);
    auto r = parse_frame(p);
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::holds_alternative<DeviceFrame>(*r));
  }
  {
    FrameParser p{kAe22, {}, {}, 0, 0, 0};
    // The length 0xFFF0 declares a frame of 65,526 bytes, which is within the limit, so with
    // 65,000 bytes present the parser has to wait.
    Bytes head{0x5A, 0x01, 0x00, 0x00, 0xF0, 0xFF};
    head.resize(65000, 0x33);
    append_notification_bytes(p, head);
    EXPECT_FALSE(parse_frame(p));
    // 65,000 + 600 passes the limit. The buffer is emptied during the append itself, and the error
    // is kept for the next parse_frame() call.
    append_notification_bytes(p, Bytes(600, 0x44));
    EXPECT_TRUE(p.buffer.empty());
    auto r = parse_frame(p);
    ASSERT_TRUE(r);
    const auto& e = error_of(*r);
    EXPECT_EQ(e.code(), "buffer_overflow");
    EXPECT_EQ(e.attempted, 65600u);
    // The error keeps the first 65,536 of the 65,600 bytes: all 65,000 old ones and 536 of the
    // new. The two index checks below sit on either side of that seam.
    ASSERT_EQ(e.raw.size(), 65536u);
    EXPECT_EQ(e.raw[64999], 0x33);
    EXPECT_EQ(e.raw[65000], 0x44);
    EXPECT_EQ(p.overflows, 1u);
    // Comparing 100 characters takes in the limit and the attempted size without depending on how
    // many raw bytes are printed.
    EXPECT_EQ(e.display().substr(0, 100),
              std::string("The TQ19 stream exceeded the 65536-byte parser limit; 65600 buffered bytes were discarded "
                          "(raw prefix: 5a 01")
                  .substr(0, 100));
  }
}

// Calls check_response_body() directly, so neither the parser nor the CRC plays a part. The rows
// cover bodies that are too short, the smallest accepted ones, text that is not UTF-8, and a
// command with no body rule, which passes.
TEST(Parser, BodyRules) {
  struct Case {
    std::uint8_t type, cmd;
    Bytes body;
    std::string code, text;  // empty code: accepted
  } cases[] = {
      {0, 4, {}, "invalid_body", "a battery response requires at least 1 body byte(s), but only 0 were present"},
      {0, 2, Bytes(5, 0), "invalid_body", "a capacity response requires at least 8 body byte(s), but only 5 were present"},
      {0, 2, Bytes(8, 0), "", ""},
      {2, 5, {}, "invalid_body", "a transfer-end response requires at least 1 body byte(s), but only 0 were present"},
      {3, 20, {}, "invalid_body", "a recording-state response requires at least 1 body byte(s), but only 0 were present"},
      {0, 11, {0xFF}, "invalid_utf8", "The TQ19 firmware value was not valid UTF-8, so the frame was rejected"},
      {0, 13, {0xC3}, "invalid_utf8", "The TQ19 serial number was not valid UTF-8, so the frame was rejected"},
      {2, 1, {0, 0, 0, 0}, "", ""},
      {2, 1, {0, 0, 0, 0, 1}, "invalid_body", "a zero-count file-list page contained unexpected record bytes"},
      {2, 1, {0, 0}, "invalid_body", "a file-list page needs a four-byte count, but only 2 byte(s) were present"},
      {2, 9, {}, "", ""},
  };
  for (const auto& c : cases) {
    DeviceFrame f{1, c.type, c.cmd, c.body};
    auto e = check_response_body(f);
    if (c.code.empty()) {
      EXPECT_FALSE(e) << int(c.type) << "/" << int(c.cmd);
      continue;
    }
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->code(), c.code);
    // A body error is compared by its exact detail. For the UTF-8 errors only the start of the
    // displayed text is compared, up to the length of the expected text.
    if (c.code == "invalid_body") EXPECT_EQ(e->detail, c.text);
    else EXPECT_EQ(e->display().substr(0, c.text.size()), c.text);
    // The error must carry the full encoded frame, header and CRC included, although only decoded
    // fields were passed in. The sequence 1 has to match the one given above.
    EXPECT_EQ(e->raw, frame(1, c.type, c.cmd, c.body));
  }
}

TEST(FileList, PagesAndNames) {
  // 30 record bytes over 4 records leave a remainder of 2, so no record size fits.
  Bytes count4(4 + 30, 0);
  count4[3] = 4;
  // 21 bytes over 3 records divide evenly, but 7 bytes cannot hold the two four-byte numbers.
  Bytes count3(4 + 21, 0);
  count3[3] = 3;
  struct Case {
    Bytes body;
    std::string failure;
  } failures[] = {
      {count4, "30 file-list record byte(s) cannot be divided evenly across 4 record(s)"},
      {count3, "each file-list record was only 7 byte(s), shorter than its duration and size fields"},
  };
  for (const auto& c : failures) {
    auto r = parse_file_list_page(c.body);
    ASSERT_TRUE(std::holds_alternative<FileListFailure>(r));
    EXPECT_EQ(std::get<FileListFailure>(r).detail, c.failure);
  }
  auto ok = parse_file_list_page(
      page({{12, 480, "A.opus"}, {1, 40, "        "}, {2, 80, "REC0001."}, {3, 120, "REC0001"}}, 24));
  const auto& entries = std::get<std::vector<DeviceRecording>>(ok);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (DeviceRecording{"A.opus", 12, 480}));
  // A blank name comes out as just "opus". The dot is not added for a name that lacks it:
  // "REC0001." becomes "REC0001.opus", while "REC0001" becomes "REC0001opus".
  EXPECT_EQ(entries[1].name, "opus");
  EXPECT_EQ(entries[2].name, "REC0001.opus");
  EXPECT_EQ(entries[3].name, "REC0001opus");
  EXPECT_EQ(recordings_to_json({entries[0]}), R"([{"name":"A.opus","seconds":12,"size":480}])");

  // The byte 0xFF never occurs in UTF-8, so the whole page fails and no entries are returned.
  auto bad = parse_file_list_page(page({{1, 2, "\xFF\xFE"}}, 16));
  EXPECT_TRUE(std::get<FileListFailure>(bad).bad_utf8);
  // The same page in a frame must already be refused by the body rules, with the error naming the
  // field at fault.
  DeviceFrame f{0, 2, 1, page({{1, 2, "\xFF\xFE"}}, 16)};
  EXPECT_EQ(check_response_body(f)->field_name, "file name");
}

TEST(Diagnostics, Lines) {
  EXPECT_EQ(format_raw_hex({0x5A, 0x01}), "5a 01");
  EXPECT_EQ(format_raw_hex({}), "");
  FrameError e;
  e.kind = FrameError::Kind::InvalidHeader;
  e.raw = {0x07};
  const std::string line = frame_error_line("AE22", e);
  // rfind with position 0 can match only at the start, so this is a prefix test. The time after
  // the prefix varies from run to run and is checked separately below.
  EXPECT_EQ(line.rfind("[BLE AE22 SystemTime { intervals: ", 0), 0u) << line;
  EXPECT_NE(line.find(" }] frame_error=invalid_header raw_bytes=1 raw_hex=07 detail=The TQ19 frame did not start"),
            std::string::npos)
      << line;
  // Intervals since 1601: well past the 1970 offset.
  const auto pos = line.find("intervals: ") + 11;
  // The constant is the number of 100-nanosecond intervals from 1601 to 1970. stoull stops at the
  // first character that is not a digit, so the rest of the line does no harm.
  EXPECT_GT(std::stoull(line.substr(pos)), 116444736000000000ull);
}

TEST(Messages, DecodeAndDeviceInfo) {
  DeviceInfo info;
  // Starts from a different value so that the next check shows the report replaced it.
  info.battery_percent = 40;
  update_device_info(info, {1, 0, 4, {100}});
  EXPECT_EQ(info.battery_percent, 100);
  EXPECT_FALSE(info.charging);
  // 110 reports charging and is not a percentage: the flag is set and the level stays at 100.
  update_device_info(info, {1, 0, 4, {110}});
  EXPECT_TRUE(info.charging);
  EXPECT_EQ(info.battery_percent, 100);
  // Cleared by hand so that the next check can tell whether 105 sets the flag. It must not, nor
  // may 105 be stored as the level.
  info.charging = false;
  update_device_info(info, {1, 0, 4, {105}});
  EXPECT_EQ(info.battery_percent, 100);
  EXPECT_FALSE(info.charging);
  update_device_info(info, {1, 3, 20, {7}});
  EXPECT_EQ(info.recording, 7);
  update_device_info(info, {1, 0, 11, {'1', '.', '2'}});
  EXPECT_EQ(info.firmware, "1.2");
  update_device_info(info, {1, 0, 13, {'S', 'N'}});
  EXPECT_EQ(info.serial, "SN");

  // The decoder is total: bodies that would not pass the parser become Unknown.
  for (const DeviceFrame& f : {DeviceFrame{0, 0, 4, {}}, DeviceFrame{0, 0, 11, {0xFF}}, DeviceFrame{0, 2, 5, {}},
                               DeviceFrame{0, 2, 1, {1}}, DeviceFrame{0, 9, 9, {}}}) {
    auto m = decode_device_message(f);
    // The decoder must not throw or read past a short body; what it cannot decode is returned as
    // Unknown with its data type kept.
    ASSERT_TRUE(std::holds_alternative<msg::Unknown>(m));
    EXPECT_EQ(std::get<msg::Unknown>(m).data_type, f.data_type);
  }
  // Eight bytes is the shortest capacity body that the body rules accept.
  EXPECT_TRUE(std::holds_alternative<msg::Capacity>(decode_device_message({0, 0, 2, Bytes(8, 0)})));

  EXPECT_TRUE(reply_answers_request(DeviceRequest::firmware(), {4, 0, 11, {}}));
  EXPECT_FALSE(reply_answers_request(DeviceRequest::firmware(), {4, 0, 13, {}}));
  // The end-of-list frame counts as an answer by itself, since a recorder with no files may send
  // no page before it. In the same way, a transfer-end frame alone answers a file request, as when
  // the name is unknown.
  EXPECT_TRUE(reply_answers_request(DeviceRequest::file_list(), {4, 2, 18, {}}));
  EXPECT_TRUE(reply_answers_request(DeviceRequest::file("a", 0), {4, 2, 5, {0}}));
}

}  // namespace
}  // namespace quor::ble
