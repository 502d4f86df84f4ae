#pragma once
// TQ19 wire frames: layout, builder, the per-connection stream parser, body
// rules, file-list pages and the two diagnostic lines.
//
//   5A | seq | crc16 LE | length LE (= body + 2) | data type | command | body
//
// The CRC is CRC-16/XMODEM over length..body.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/result.hpp"

namespace quor::ble {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kFrameStart = 0x5A;
inline constexpr std::size_t kParserLimit = 65536;
inline constexpr std::size_t kMaxFrameBody = 65533;

std::uint16_t crc16_xmodem(const std::uint8_t* data, std::size_t size);

struct DeviceFrame {
  std::uint8_t sequence = 0;
  std::uint8_t data_type = 0;
  std::uint8_t command = 0;
  Bytes body;
};

struct FrameError {
  enum class Kind { InvalidHeader, DeclaredLengthTooLarge, CrcMismatch, InvalidBody, InvalidUtf8, BufferOverflow };
  Kind kind = Kind::InvalidHeader;
  Bytes raw;
  std::uint64_t declared = 0;   // DeclaredLengthTooLarge
  std::uint16_t stored = 0;     // CrcMismatch
  std::uint16_t computed = 0;   // CrcMismatch
  std::string detail;           // InvalidBody
  std::string field_name;       // InvalidUtf8
  std::uint64_t attempted = 0;  // BufferOverflow

  std::string_view code() const;
  std::string display() const;
};

using FrameResult = std::variant<DeviceFrame, FrameError>;

struct DeviceRecording {
  std::string name;
  std::uint32_t seconds = 0;
  std::uint32_t size = 0;
  bool operator==(const DeviceRecording&) const = default;
};

// Compact JSON array of {"name","seconds","size"} objects.
std::string recordings_to_json(const std::vector<DeviceRecording>& recordings);

struct FrameParser {
  std::string notify_characteristic;  // lower-case UUID of AE22
  Bytes buffer;
  std::deque<FrameError> pending;
  std::uint64_t resyncs = 0;
  std::uint64_t crc_errors = 0;
  std::uint64_t overflows = 0;
};

Result<Bytes> encode_frame(std::uint8_t sequence, std::uint8_t data_type, std::uint8_t command,
                           const Bytes& body);

void append_notification_bytes(FrameParser& parser, const std::uint8_t* data, std::size_t size);
inline void append_notification_bytes(FrameParser& parser, const Bytes& bytes) {
  append_notification_bytes(parser, bytes.data(), bytes.size());
}
// nullopt: more bytes are needed.
std::optional<FrameResult> parse_frame(FrameParser& parser);

struct Notification {
  std::string characteristic;  // lower-case UUID
  Bytes value;
};
std::vector<FrameResult> feed_notification(FrameParser& parser, const Notification& notification);

std::optional<FrameError> check_response_body(const DeviceFrame& frame);

struct FileListFailure {
  bool bad_utf8 = false;  // a name that is not UTF-8 (no detail)
  std::string detail;
};
std::variant<std::vector<DeviceRecording>, FileListFailure> parse_file_list_page(const Bytes& body);

std::string format_raw_hex(const Bytes& bytes);
// "SystemTime { intervals: N }", N = 100 ns intervals since 1601-01-01 UTC.
std::string system_time_text();
std::string frame_error_line(std::string_view source, const FrameError& error);
void log_frame_error(std::string_view source, const FrameError& error);
// Empty when every number is 0 (nothing to say).
std::string parser_summary_line(const FrameParser& parser);
void log_parser_summary(const FrameParser& parser);

// One write of the whole line to standard error.
void write_stderr_line(std::string_view line);

}  // namespace quor::ble
