/*
 * Translates between typed requests and messages and the raw type and command numbers of TQ19
 * frames. Outgoing requests pass through encode_request to the frame builder. Incoming frames
 * become a DeviceMessage, from which update_device_info folds the status replies into a running
 * DeviceInfo. Matching a reply to its request works on the two numbers alone. No state is kept
 * here, so a new command has to be added consistently in the encoding, decoding and matching
 * switches.
 */
#include "ble/protocol/messages.hpp"

#include "platform/text/text.hpp"

namespace quor::ble {

Result<Bytes> encode_request(std::uint8_t sequence, const DeviceRequest& request) {
  using K = DeviceRequest::Kind;
  switch (request.kind) {
    case K::Battery: return encode_frame(sequence, 0, 3, {});
    case K::Firmware: return encode_frame(sequence, 0, 10, {});
    case K::Serial: return encode_frame(sequence, 0, 12, {});
    case K::RecordingState: return encode_frame(sequence, 3, 19, {});
    case K::FileList: return encode_frame(sequence, 2, 0, {});
    case K::FileRequest: {
      Bytes body;
      body.reserve(4 + request.name.size());
      // The offset goes out lowest byte first, so 1200 (0x4B0) is sent as B0 04 00 00. The name
      // follows without a terminator; its end is given by the frame length.
      for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(request.offset >> (8 * i)));
      body.insert(body.end(), request.name.begin(), request.name.end());
      return encode_frame(sequence, 2, 2, body);
    }
  }
  return err("unknown TQ19 request");
}

// Does not fail: an unlisted pair, or a listed one whose body does not fit, comes back as Unknown
// with its two numbers. The body checks stay necessary for frames that did not pass through
// parse_frame.
DeviceMessage decode_device_message(const DeviceFrame& f) {
  const auto& b = f.body;
  const msg::Unknown unknown{f.data_type, f.command};
  auto utf8 = [&]() -> std::optional<std::string> {
    std::string s(b.begin(), b.end());
    if (!text::is_valid_utf8(s)) return std::nullopt;
    return s;
  };
  switch (f.data_type) {
    case 0:
      switch (f.command) {
        case 4: {
          if (b.empty()) return unknown;
          const std::uint8_t v = b[0];
          // 0 to 100 is a percentage and 110 means charging. Anything else, such as 105, is kept
          // as an Unknown state with its raw value.
          if (v <= 100) return msg::Battery{msg::Battery::State::Charge, v};
          if (v == 110) return msg::Battery{msg::Battery::State::Charging, v};
          return msg::Battery{msg::Battery::State::Unknown, v};
        }
        case 11: if (auto s = utf8()) return msg::Firmware{std::move(*s)}; return unknown;
        case 13: if (auto s = utf8()) return msg::Serial{std::move(*s)}; return unknown;
        case 2: return msg::Capacity{};
        default: return unknown;
      }
    case 3:
      if (f.command == 20 && !b.empty()) return msg::RecordingState{b[0]};
      return unknown;
    case 2:
      switch (f.command) {
        case 1: {
          auto page = parse_file_list_page(b);
          if (auto* entries = std::get_if<std::vector<DeviceRecording>>(&page)) return msg::FileListPage{std::move(*entries)};
          return unknown;
        }
        case 18: return msg::EndOfList{};
        case 3: return msg::TransferStarted{};
        case 4: return msg::DataChunk{b};
        case 5: if (!b.empty()) return msg::TransferEnd{b[0]}; return unknown;
        default: return unknown;
      }
    default:
      return unknown;
  }
}

// Changes only the fields the frame speaks about, so replies may arrive in any order. Messages
// without device status leave info as it was.
void update_device_info(DeviceInfo& info, const DeviceFrame& frame) {
  const DeviceMessage m = decode_device_message(frame);
  if (auto* bat = std::get_if<msg::Battery>(&m)) {
    if (bat->state == msg::Battery::State::Charge) {
      info.battery_percent = bat->value;
      info.charging = false;
    } else if (bat->state == msg::Battery::State::Charging) {
      // The charging code carries no percentage, so the last known one stays: 80 followed by 110
      // leaves battery_percent at 80 with charging set. The next percentage clears the flag.
      info.charging = true;
    }
  } else if (auto* fw = std::get_if<msg::Firmware>(&m)) {
    info.firmware = fw->text;
  } else if (auto* sn = std::get_if<msg::Serial>(&m)) {
    info.serial = sn->text;
  } else if (auto* rs = std::get_if<msg::RecordingState>(&m)) {
    info.recording = rs->code;
  }
}

// Compares neither sequence number nor body. List and file requests accept several commands
// because their answers consist of more than one frame.
bool reply_answers_request(const DeviceRequest& request, const DeviceFrame& frame) {
  using K = DeviceRequest::Kind;
  const int t = frame.data_type, c = frame.command;
  switch (request.kind) {
    case K::Battery: return t == 0 && c == 4;
    case K::Firmware: return t == 0 && c == 11;
    case K::Serial: return t == 0 && c == 13;
    case K::RecordingState: return t == 3 && c == 20;
    case K::FileList: return t == 2 && (c == 1 || c == 18);
    case K::FileRequest: return t == 2 && (c == 3 || c == 4 || c == 5);
  }
  return false;
}

}  // namespace quor::ble
