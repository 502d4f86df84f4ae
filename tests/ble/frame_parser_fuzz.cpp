// libFuzzer target for the recorder's stream parser: arbitrary bytes cut into
// notifications must never crash it, never grow its buffer past the limit,
// and every frame it accepts must satisfy the body rules and decode.
//
// The first byte chooses how the rest is read:
//  - even: raw bytes; before each notification one byte gives its length
//    (1 to 766 bytes);
//  - odd: framed; two bytes give each notification's length (1 to 4,096
//    bytes), and every frame header in the joined stream gets the CRC its
//    bytes call for, so that mutations get past the CRC check to the body
//    rules; with inputs well above 64 KiB, large frames reach the parser's
//    buffer limit.
//
// With FRAME_FUZZ_REACHED set to a file name, each outcome reached for the
// first time in this process (an accepted frame, or an error code) is
// appended to that file as one line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ble/protocol/frame.hpp"
#include "ble/protocol/messages.hpp"

namespace {

using quor::ble::Bytes;

void reached(std::string_view what) {
  static const char* path = std::getenv("FRAME_FUZZ_REACHED");
  static std::set<std::string, std::less<>> seen;
  if (path == nullptr || seen.contains(what)) return;
  seen.emplace(what);
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::fclose(f);
  }
}

// Writes the right CRC into every complete frame, walking the stream as the
// parser does: a frame start at the current position is skipped whole,
// anything else one byte at a time.
void fix_crcs(Bytes& stream) {
  std::size_t i = 0;
  while (i + 6 <= stream.size()) {
    if (stream[i] != quor::ble::kFrameStart) {
      ++i;
      continue;
    }
    const std::size_t length = std::size_t{stream[i + 4]} | (std::size_t{stream[i + 5]} << 8);
    if (length >= 0xFFFB || i + 6 + length > stream.size()) {
      ++i;
      continue;
    }
    const std::uint16_t crc = quor::ble::crc16_xmodem(stream.data() + i + 4, length + 2);
    stream[i + 2] = static_cast<std::uint8_t>(crc & 0xFF);
    stream[i + 3] = static_cast<std::uint8_t>(crc >> 8);
    i += 6 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::ble;
  if (size == 0) return 0;
  const bool framed = (data[0] & 1) != 0;
  std::size_t pos = 1;

  // The notifications' lengths and the stream they cut.
  std::vector<std::size_t> lengths;
  Bytes stream;
  while (pos < size) {
    std::size_t n = 0;
    if (framed) {
      if (pos + 2 > size) break;
      n = std::size_t{1} + (std::size_t{data[pos]} | (std::size_t{data[pos + 1] & 0x0Fu} << 8));
      pos += 2;
    } else {
      n = std::size_t{1} + data[pos] * 3u;
      pos += 1;
    }
    const std::size_t end = std::min(size, pos + n);
    if (pos >= end) break;
    lengths.push_back(end - pos);
    stream.insert(stream.end(), data + pos, data + end);
    pos = end;
  }
  if (framed) fix_crcs(stream);

  FrameParser parser;
  parser.notify_characteristic = "ae22";
  std::size_t offset = 0;
  for (const std::size_t n : lengths) {
    Notification note{"ae22", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(offset),
                                    stream.begin() + static_cast<std::ptrdiff_t>(offset + n))};
    offset += n;
    for (auto& r : feed_notification(parser, note)) {
      if (auto* f = std::get_if<DeviceFrame>(&r)) {
        if (check_response_body(*f)) std::abort();
        reached("frame");
        (void)decode_device_message(*f);
        DeviceInfo info;
        update_device_info(info, *f);
      } else {
        const auto& e = std::get<FrameError>(r);
        reached(e.code());
        if (e.display().empty() || e.raw.size() > kParserLimit) std::abort();
      }
    }
    if (parser.buffer.size() > kParserLimit) std::abort();
  }
  (void)parse_file_list_page(Bytes(data, data + size));
  return 0;
}
