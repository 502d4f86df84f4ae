// libFuzzer target for the recorder's stream parser: arbitrary bytes cut into
// notifications must never crash it, never grow its buffer past the limit,
// and every frame it accepts must satisfy the body rules and decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ble/protocol/frame.hpp"
#include "ble/protocol/messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::ble;
  FrameParser parser;
  parser.notify_characteristic = "ae22";
  std::size_t pos = 0;
  while (pos < size) {
    // The first byte of each piece chooses the notification's length.
    const std::size_t n = std::size_t{1} + data[pos] * 3u;
    const std::size_t start = pos + 1;
    const std::size_t end = std::min(size, start + n);
    pos = end;
    if (start >= end) break;
    Notification note{"ae22", Bytes(data + start, data + end)};
    for (auto& r : feed_notification(parser, note)) {
      if (auto* f = std::get_if<DeviceFrame>(&r)) {
        if (check_response_body(*f)) std::abort();
        (void)decode_device_message(*f);
        DeviceInfo info;
        update_device_info(info, *f);
      } else {
        const auto& e = std::get<FrameError>(r);
        if (e.display().empty() || e.raw.size() > kParserLimit) std::abort();
      }
    }
    if (parser.buffer.size() > kParserLimit) std::abort();
  }
  (void)parse_file_list_page(Bytes(data, data + size));
  return 0;
}
