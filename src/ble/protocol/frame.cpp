/*
 * Builds outgoing TQ19 frames and turns the incoming byte stream back into frames or described
 * errors. Notification bytes collect in the FrameParser's buffer, and parse_frame cuts one result
 * at a time from its front until more bytes are needed; feed_notification runs both steps. A cut
 * frame must pass the CRC first and the body rules second before it is handed out as a
 * DeviceFrame. Buffer, queued errors and counters live in the parser between calls, so bytes have
 * to be fed in arrival order, one parser per stream. The remaining functions render errors and
 * counters as text for standard error.
 */
#include "ble/protocol/frame.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "platform/text/text.hpp"

namespace quor::ble {
namespace {

// Runs each possible byte through eight shift steps ahead of time, so that crc16_xmodem needs one
// lookup per byte. For i = 1 the value starts as 0x0100, seven plain shifts bring it to 0x8000,
// and the eighth pushes the bit out and leaves 0x1021 in table[1].
constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      // The cast back to 16 bits drops the bit that was shifted out; that bit decides whether the
      // polynomial is folded in, so it is tested before the shift.
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr auto kCrcTable = make_crc_table();

// File-list counts, durations and sizes are big-endian, unlike the frame header. The caller must
// have checked that four bytes are readable at p.
std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::string hex4(std::uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(v));
  return buf;
}

// Copies the frame instead of taking it over, because callers still hold it by const reference.
// The error then carries the whole frame as raw evidence.
FrameError body_error(const Bytes& frame, std::string detail) {
  FrameError e;
  e.kind = FrameError::Kind::InvalidBody;
  e.raw = frame;
  e.detail = std::move(detail);
  return e;
}

FrameError utf8_error(const Bytes& frame, std::string field) {
  FrameError e;
  e.kind = FrameError::Kind::InvalidUtf8;
  e.raw = frame;
  e.field_name = std::move(field);
  return e;
}

std::string too_short(std::string_view name, std::size_t minimum, std::size_t actual) {
  return std::string(name) + " requires at least " + std::to_string(minimum) + " body byte(s), but only " +
         std::to_string(actual) + " were present";
}

bool valid_utf8(const Bytes& b) {
  return text::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}


}  // namespace

// Starts from 0 and applies no final XOR, so empty input gives 0. The high byte of the running
// value, XORed with the next data byte, picks the table entry: the single byte 0x01 gives 0x1021.
std::uint16_t crc16_xmodem(const std::uint8_t* data, std::size_t size) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

std::string_view FrameError::code() const {
  switch (kind) {
    case Kind::InvalidHeader: return "invalid_header";
    case Kind::DeclaredLengthTooLarge: return "declared_length_too_large";
    case Kind::CrcMismatch: return "crc_mismatch";
    case Kind::InvalidBody: return "invalid_body";
    case Kind::InvalidUtf8: return "invalid_utf8";
    case Kind::BufferOverflow: return "buffer_overflow";
  }
  return "invalid_header";
}

// Reads just the fields that belong to the kind, so whoever creates an error has to fill those in.
// The raw bytes are printed in full for each kind, which makes the text long for large frames.
std::string FrameError::display() const {
  const std::string hex = format_raw_hex(raw);
  switch (kind) {
    case Kind::InvalidHeader:
      return "The TQ19 frame did not start with 0x5A (raw: " + hex + ").";
    case Kind::DeclaredLengthTooLarge:
      return "The TQ19 frame declared " + std::to_string(declared) +
             " bytes, which exceeds the parser limit (raw: " + hex + ").";
    case Kind::CrcMismatch:
      return "The TQ19 frame CRC was 0x" + hex4(stored) + ", but its bytes calculate to 0x" + hex4(computed) +
             " (raw: " + hex + ").";
    case Kind::InvalidBody:
      return "The TQ19 frame body was invalid: " + detail + " (raw: " + hex + ").";
    case Kind::InvalidUtf8:
      return "The TQ19 " + field_name + " was not valid UTF-8, so the frame was rejected (raw: " + hex + ").";
    case Kind::BufferOverflow:
      return "The TQ19 stream exceeded the " + std::to_string(kParserLimit) + "-byte parser limit; " +
             std::to_string(attempted) + " buffered bytes were discarded (raw prefix: " + hex + ").";
  }
  return {};
}

std::string recordings_to_json(const std::vector<DeviceRecording>& recordings) {
  std::string out = "[";
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    out += text::json_quote(recordings[i].name);
    out += ",\"seconds\":" + std::to_string(recordings[i].seconds);
    out += ",\"size\":" + std::to_string(recordings[i].size) + "}";
  }
  out += "]";
  return out;
}

// Sequence and CRC sit outside the checksummed range, which begins at the length field. With an
// empty body, type 0 and command 3, length is 2 and bytes 4 onward are 02 00 00 03.
Result<Bytes> encode_frame(std::uint8_t sequence, std::uint8_t data_type, std::uint8_t command, const Bytes& body) {
  // The length field has 16 bits and also counts data type and command, so 65533 body bytes give
  // 65535, the largest value that fits.
  if (body.size() > kMaxFrameBody) return err("A TQ19 frame payload cannot exceed 65,535 bytes.");
  const std::size_t length = body.size() + 2;
  Bytes frame;
  frame.reserve(body.size() + 8);
  frame.push_back(kFrameStart);
  frame.push_back(sequence);
  // Two placeholder bytes for the CRC, which can be computed only once length, type, command and
  // body are in place. They keep the later fields at their final offsets.
  frame.push_back(0);
  frame.push_back(0);
  frame.push_back(static_cast<std::uint8_t>(length & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(length >> 8));
  frame.push_back(data_type);
  frame.push_back(command);
  frame.insert(frame.end(), body.begin(), body.end());
  // Skipping four bytes leaves out start, sequence and the CRC itself. parse_frame covers the same
  // range, and the two must change together.
  const std::uint16_t crc = crc16_xmodem(frame.data() + 4, frame.size() - 4);
  frame[2] = static_cast<std::uint8_t>(crc & 0xFF);
  frame[3] = static_cast<std::uint8_t>(crc >> 8);
  return frame;
}

// Keeps the buffer at or below kParserLimit. Input that fits is appended; otherwise the buffered
// bytes and the new ones are all given up and a single BufferOverflow error is queued for
// parse_frame.
void append_notification_bytes(FrameParser& parser, const std::uint8_t* data, std::size_t size) {
  const std::size_t buffered = parser.buffer.size();
  // Subtracting on this side cannot wrap, because buffered never exceeds the limit, while adding
  // size to buffered could overflow for a huge size.
  if (size <= kParserLimit - buffered) {
    parser.buffer.insert(parser.buffer.end(), data, data + size);
    return;
  }
  FrameError e;
  e.kind = FrameError::Kind::BufferOverflow;
  e.attempted = static_cast<std::uint64_t>(buffered) + size;
  e.raw = std::move(parser.buffer);
  // A moved-from vector has no guaranteed content, so the buffer is reset explicitly before the
  // parser goes on using it.
  parser.buffer = Bytes{};
  // Fills the evidence up to exactly the limit. With 65000 bytes buffered and 1000 arriving, raw
  // gets 536 of the new bytes, while attempted records 66000.
  const std::size_t room = kParserLimit - buffered;
  e.raw.insert(e.raw.end(), data, data + room);
  parser.pending.push_back(std::move(e));
  parser.overflows += 1;
}

// Each non-empty result uses up a queued error or at least one buffered byte, so calling this in a
// loop ends. An incomplete frame stays in the buffer untouched and is looked at again after the
// next append.
std::optional<FrameResult> parse_frame(FrameParser& parser) {
  // Overflow errors are reported before newer bytes are parsed, which keeps the results in stream
  // order: the lost bytes came first.
  if (!parser.pending.empty()) {
    FrameError e = std::move(parser.pending.front());
    parser.pending.pop_front();
    return FrameResult{std::move(e)};
  }
  Bytes& buf = parser.buffer;
  if (buf.empty()) return std::nullopt;
  // Resynchronises by dropping a single byte per call, so three stray bytes before a start byte
  // give three InvalidHeader errors and raise resyncs by three.
  if (buf[0] != kFrameStart) {
    FrameError e;
    e.kind = FrameError::Kind::InvalidHeader;
    e.raw = Bytes{buf[0]};
    buf.erase(buf.begin());
    parser.resyncs += 1;
    return FrameResult{std::move(e)};
  }
  // Start, sequence, CRC and length take six bytes; the length cannot be read before they have
  // arrived.
  if (buf.size() < 6) return std::nullopt;
  const std::size_t length = std::size_t{buf[4]} | (std::size_t{buf[5]} << 8);
  // 0xFFFB plus the six header bytes is 65537, one more than the buffer may hold, so waiting for
  // such a frame would never succeed. 0xFFFA gives exactly 65536 and is still accepted.
  if (length >= 0xFFFB) {
    FrameError e;
    e.kind = FrameError::Kind::DeclaredLengthTooLarge;
    e.declared = static_cast<std::uint64_t>(length) + 6;
    // The end of this frame cannot be trusted, so the entire buffer is discarded, including
    // anything behind the header.
    e.raw = std::move(buf);
    buf = Bytes{};
    parser.overflows += 1;
    return FrameResult{std::move(e)};
  }
  if (buf.size() < length + 6) return std::nullopt;
  // The frame is cut out before its CRC is checked. A bad frame is therefore consumed too, and the
  // next call starts behind it instead of failing on the same bytes again.
  Bytes frame(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(length + 6));
  buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(length + 6));
  const std::uint16_t stored = static_cast<std::uint16_t>(frame[2] | (frame[3] << 8));
  const std::uint16_t computed = crc16_xmodem(frame.data() + 4, frame.size() - 4);
  if (stored != computed) {
    parser.crc_errors += 1;
    FrameError e;
    e.kind = FrameError::Kind::CrcMismatch;
    e.stored = stored;
    e.computed = computed;
    e.raw = std::move(frame);
    return FrameResult{std::move(e)};
  }
  // A length of 0 or 1 can come with a matching CRC, but frame[6] and frame[7] would not both
  // exist. This test has to stay ahead of the reads below.
  if (length <= 1) {
    return FrameResult{body_error(frame, "the payload declared " + std::to_string(length) +
                                             " byte(s), but data type and command require at least two")};
  }
  DeviceFrame out;
  out.sequence = frame[1];
  out.data_type = frame[6];
  out.command = frame[7];
  out.body.assign(frame.begin() + 8, frame.end());
  if (auto bad = check_response_body(out)) return FrameResult{std::move(*bad)};
  return FrameResult{std::move(out)};
}

// Notifications from another characteristic are ignored without touching the parser. One
// notification may yield no result, when a frame is still incomplete, or several, when it closes
// one frame and contains others. The comparison is exact, so both UUIDs need the same letter case.
std::vector<FrameResult> feed_notification(FrameParser& parser, const Notification& notification) {
  std::vector<FrameResult> results;
  if (notification.characteristic != parser.notify_characteristic) return results;
  append_notification_bytes(parser, notification.value);
  while (auto r = parse_frame(parser)) results.push_back(std::move(*r));
  return results;
}

// Checks the body for the type and command pairs listed here; other pairs pass unchecked.
// Returning nullopt means the frame is acceptable.
std::optional<FrameError> check_response_body(const DeviceFrame& frame) {
  // Rebuilds the wire bytes for the error report, since a DeviceFrame no longer holds them. A body
  // too large to encode leaves raw empty.
  auto whole = [&] {
    auto r = encode_frame(frame.sequence, frame.data_type, frame.command, frame.body);
    return r.ok() ? std::move(r).value() : Bytes{};
  };
  auto need = [&](std::string_view name, std::size_t minimum) -> std::optional<FrameError> {
    if (frame.body.size() >= minimum) return std::nullopt;
    return body_error(whole(), too_short(name, minimum, frame.body.size()));
  };
  const auto pair = std::make_pair(frame.data_type, frame.command);
  if (pair == std::make_pair<std::uint8_t, std::uint8_t>(0, 2)) return need("a capacity response", 8);
  if (pair == std::make_pair<std::uint8_t, std::uint8_t>(0, 4)) return need("a battery response", 1);
  if (pair == std::make_pair<std::uint8_t, std::uint8_t>(2, 5)) return need("a transfer-end response", 1);
  if (pair == std::make_pair<std::uint8_t, std::uint8_t>(3, 20)) return need("a recording-state response", 1);
  if (pair == std::make_pair<std::uint8_t, std::uint8_t>(0, 11)) {
    if (!valid_utf8(frame.body)) return utf8_error(whole(), "firmware value");
    return std::nullopt;
  }
  if (pair == std::make_pair<std::uint8_t, std::uint8_t>(0, 13)) {
    if (!valid_utf8(frame.body)) return utf8_error(whole(), "serial number");
    return std::nullopt;
  }
  // The page is parsed here just to validate it and the entries are thrown away;
  // decode_device_message parses it again when they are needed.
  if (pair == std::make_pair<std::uint8_t, std::uint8_t>(2, 1)) {
    auto page = parse_file_list_page(frame.body);
    if (auto* failure = std::get_if<FileListFailure>(&page)) {
      if (failure->bad_utf8) return utf8_error(whole(), "file name");
      return body_error(whole(), failure->detail);
    }
  }
  return std::nullopt;
}

// The page does not state its record size; it follows from dividing the bytes after the count. A
// 52-byte body with count 2 leaves 48 bytes, so each record has 24: four for seconds, four for
// size and 16 for the padded name.
std::variant<std::vector<DeviceRecording>, FileListFailure> parse_file_list_page(const Bytes& body) {
  const std::size_t n = body.size();
  auto fail = [](std::string detail) { return FileListFailure{false, std::move(detail)}; };
  if (n < 4) {
    return fail("a file-list page needs a four-byte count, but only " + std::to_string(n) + " byte(s) were present");
  }
  const std::uint64_t count = read_be32(body.data());
  // An empty list is valid only as the bare count. Handling zero here also protects the modulo and
  // division below.
  if (count == 0) {
    if (n == 4) return std::vector<DeviceRecording>{};
    return fail("a zero-count file-list page contained unexpected record bytes");
  }
  const std::uint64_t record_bytes = n - 4;
  if (record_bytes % count != 0) {
    return fail(std::to_string(record_bytes) + " file-list record byte(s) cannot be divided evenly across " +
                std::to_string(count) + " record(s)");
  }
  const std::uint64_t r = record_bytes / count;
  // Requiring eight bytes per record keeps r - 8 from wrapping. It also bounds the reserve below
  // by the real body size, whatever count the page claims.
  if (r <= 7) {
    return fail("each file-list record was only " + std::to_string(r) +
                " byte(s), shorter than its duration and size fields");
  }
  std::vector<DeviceRecording> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    // count * r == n - 4 here, so neither guard can fire; they stay for safety.
    const std::uint64_t offset = 4 + r * i;
    if (offset < 4) return fail("a file-list record offset overflowed");
    if (offset + r > n) return fail("file-list record " + std::to_string(i) + " extended past the body");
    const std::uint8_t* rec = body.data() + offset;
    DeviceRecording entry;
    entry.seconds = read_be32(rec);
    entry.size = read_be32(rec + 4);
    std::size_t name_len = static_cast<std::size_t>(r - 8);
    const std::uint8_t* name = rec + 8;
    while (name_len > 0 && (name[name_len - 1] == 0x00 || name[name_len - 1] == 0x20)) --name_len;
    std::string text(reinterpret_cast<const char*>(name), name_len);
    if (!text::is_valid_utf8(text)) return FileListFailure{true, {}};
    // The suffix is added without a dot, so "a." becomes "a.opus". A name that contains "opus"
    // anywhere is left as it is.
    if (text.find("opus") == std::string::npos) text += "opus";
    entry.name = std::move(text);
    out.push_back(std::move(entry));
  }
  return out;
}

std::string format_raw_hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0xF]);
  }
  return out;
}

std::string system_time_text() {
  // 1601-01-01 to 1970-01-01: 11644473600 s.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Dividing nanoseconds by 100 gives the 100 ns unit before the epoch shift is added. The Unix
  // epoch itself comes out as 116444736000000000.
  const auto intervals = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100 +
                         std::int64_t{11644473600} * 10'000'000;
  return "SystemTime { intervals: " + std::to_string(intervals) + " }";
}

std::string frame_error_line(std::string_view source, const FrameError& error) {
  return "[BLE " + std::string(source) + " " + system_time_text() + "] frame_error=" + std::string(error.code()) +
         " raw_bytes=" + std::to_string(error.raw.size()) + " raw_hex=" + format_raw_hex(error.raw) +
         " detail=" + error.display();
}

void log_frame_error(std::string_view source, const FrameError& error) {
  write_stderr_line(frame_error_line(source, error));
}

// Leftover buffered bytes count as something to report even when the counters are zero, because
// they belong to a frame that was never completed.
std::string parser_summary_line(const FrameParser& p) {
  if (p.resyncs == 0 && p.crc_errors == 0 && p.overflows == 0 && p.buffer.empty()) return {};
  return "[BLE AE22] parser summary: resyncs=" + std::to_string(p.resyncs) +
         " crc_errors=" + std::to_string(p.crc_errors) + " overflows=" + std::to_string(p.overflows) +
         " buffered_bytes=" + std::to_string(p.buffer.size());
}

void log_parser_summary(const FrameParser& parser) {
  const std::string line = parser_summary_line(parser);
  if (!line.empty()) write_stderr_line(line);
}

void write_stderr_line(std::string_view line) {
  std::string out(line);
  // The newline joins the same buffer so that text and line end can go out in one write, which
  // makes mixing with other output less likely.
  out.push_back('\n');
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(2, out.data() + done, out.size() - done);
    // A short write continues with the remaining bytes. An error or a zero return ends the loop,
    // so logging cannot hang or report failure to its caller.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace quor::ble
