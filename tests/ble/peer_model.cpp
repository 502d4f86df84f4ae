/*
 * Turns a client's write into the notifications a recorder would send back. on_write() parses the
 * bytes, records each request and appends reply frames to one byte stream, with serve_list() and
 * serve_file() adding the longer answers; only then is the stream cut into notifications. Faults
 * act at the point where the affected reply is built. Most are used up when they fire, so a client
 * that retries then gets a good answer.
 */
#include "ble/peer_model.hpp"

#include <algorithm>

namespace quor::testing {

Bytes pattern_bytes(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same bytes on every platform. Bits
    // 16 to 23 are taken because the low bits of such a generator repeat after a short period.
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

int Tq19PeerModel::count_requests(std::uint8_t type, std::uint8_t command) const {
  return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const ble::DeviceFrame& f) {
    return f.data_type == type && f.command == command;
  }));
}

void Tq19PeerModel::reply(Bytes& stream, std::uint8_t seq, std::uint8_t type, std::uint8_t cmd, const Bytes& body) {
  // The result is used without a check, so the body must fit in a frame: at most 65,533 bytes.
  auto frame = ble::encode_frame(seq, type, cmd, body);
  stream.insert(stream.end(), frame.value().begin(), frame.value().end());
}

std::vector<Bytes> Tq19PeerModel::on_write(const Bytes& value) {
  // A fresh parser for each write means a frame cannot be continued in the next one; bytes left
  // over are reported below.
  ble::FrameParser parser;
  parser.notify_characteristic = "w";
  auto results = ble::feed_notification(parser, {"w", value});
  Bytes stream;
  if (faults.garbage_burst) {
    stream.insert(stream.end(), faults.garbage_burst, 0x11);
    faults.garbage_burst = 0;
  }
  if (results.size() != 1 || !parser.buffer.empty()) {
    protocol_errors.push_back("write was not exactly one frame: " + ble::format_raw_hex(value));
  }
  for (auto& r : results) {
    if (auto* e = std::get_if<ble::FrameError>(&r)) {
      protocol_errors.push_back(e->display());
      continue;
    }
    const auto& f = std::get<ble::DeviceFrame>(r);
    // Recorded before the no-reply fault is looked up, so count_requests() also counts requests
    // that get no answer.
    requests.push_back(f);
    const auto key = std::make_pair(int{f.data_type}, int{f.command});
    if (auto it = faults.no_reply.find(key); it != faults.no_reply.end() && it->second > 0) {
      it->second -= 1;
      continue;
    }
    std::uint8_t seq = f.sequence;
    const bool status_query = f.data_type == 0 || f.data_type == 3;
    if (status_query && faults.wrong_sequence > 0) {
      faults.wrong_sequence -= 1;
      // The cast wraps 255 to 0.
      seq = static_cast<std::uint8_t>(seq + 1);
    }
    if (status_query && !f.body.empty()) protocol_errors.push_back("status query with a body");
    if (key == std::make_pair(0, 12)) reply(stream, seq, 0, 13, Bytes(serial.begin(), serial.end()));
    else if (key == std::make_pair(0, 3)) reply(stream, seq, 0, 4, {battery});
    else if (key == std::make_pair(0, 10)) reply(stream, seq, 0, 11, Bytes(firmware.begin(), firmware.end()));
    else if (key == std::make_pair(3, 19)) reply(stream, seq, 3, 20, {recording_state});
    else if (key == std::make_pair(2, 0)) serve_list(stream, seq);
    else if (key == std::make_pair(2, 2)) {
      if (f.body.size() < 5) {
        protocol_errors.push_back("file request without offset and name");
        continue;
      }
      // The offset is little-endian: 50 00 00 00 is 80. The top byte is widened first, since
      // shifting 0x80 or more by 24 does not fit in a signed int.
      const std::uint32_t offset = f.body[0] | (f.body[1] << 8) | (f.body[2] << 16) | (std::uint32_t{f.body[3]} << 24);
      serve_file(stream, seq, std::string(f.body.begin() + 4, f.body.end()), offset);
    } else {
      protocol_errors.push_back("unknown request " + std::to_string(f.data_type) + "/" + std::to_string(f.command));
    }
  }
  std::vector<Bytes> out;
  auto cut = [&](std::size_t from, std::size_t to) {
    // At 244 bytes per notification, a 300-byte frame goes out as 244 and 56. notification_size
    // must not be zero, or the loop would not advance.
    for (std::size_t pos = from; pos < to; pos += notification_size) {
      out.emplace_back(stream.begin() + pos, stream.begin() + std::min(to, pos + notification_size));
    }
  };
  if (pack_frames) {
    cut(0, stream.size());
    return out;
  }
  // One frame per notification (split when longer than a notification);
  // stray bytes go out on their own.
  std::size_t pos = 0;
  while (pos < stream.size()) {
    std::size_t end = pos + 1;
    // Six bytes must be there before the length can be read. The corruption faults touch only the
    // CRC, so damaged frames are still cut at their true end.
    if (stream[pos] == 0x5A && pos + 6 <= stream.size()) {
      end = std::min(stream.size(), pos + 6 + (stream[pos + 4] | (stream[pos + 5] << 8)));
    } else {
      while (end < stream.size() && stream[end] != 0x5A) ++end;
    }
    cut(pos, end);
    pos = end;
  }
  return out;
}

void Tq19PeerModel::serve_list(Bytes& stream, std::uint8_t seq) {
  if (faults.list_silent != 0) {
    // A negative count is not lowered, so the silence lasts.
    if (faults.list_silent > 0) faults.list_silent -= 1;
    return;
  }
  // With no files the loop sends no page, and the client gets just the end-of-list frame.
  for (std::size_t start = 0; start < files.size(); start += records_per_page) {
    const std::size_t n = std::min(records_per_page, files.size() - start);
    Bytes body{0, 0, 0, static_cast<std::uint8_t>(n)};
    for (std::size_t i = start; i < start + n; ++i) {
      const auto& f = files[i];
      const std::uint32_t size = f.listed_size == 0xFFFFFFFF ? static_cast<std::uint32_t>(f.data.size()) : f.listed_size;
      // Records hold their numbers high byte first, unlike the offset in a file request.
      for (int k = 3; k >= 0; --k) body.push_back(static_cast<std::uint8_t>(f.seconds >> (8 * k)));
      for (int k = 3; k >= 0; --k) body.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
      Bytes name(f.name.begin(), f.name.end());
      // Pads the name with zeros or cuts it to fit. record_size must be at least 8; the default 32
      // leaves 24 bytes for the name.
      name.resize(record_size - 8, 0);
      body.insert(body.end(), name.begin(), name.end());
    }
    const std::size_t at = stream.size();
    reply(stream, seq, 2, 1, body);
    if (faults.corrupt_list_page) {
      faults.corrupt_list_page = false;
      // Byte 2 of a frame is the low half of its CRC, so the length stays intact and the client
      // can skip the whole frame.
      stream[at + 2] ^= 0x5A;
    }
  }
  reply(stream, seq, 2, 18, {});
  if (faults.garbage_after_list) stream.push_back(0x00);
}

void Tq19PeerModel::serve_file(Bytes& stream, std::uint8_t seq, const std::string& name, std::uint32_t offset) {
  auto it = std::find_if(files.begin(), files.end(), [&](const PeerFile& f) { return f.name == name; });
  if (it == files.end()) {
    // An unknown name gets only an end frame with status 2 and does not count in file_requests.
    reply(stream, seq, 2, 5, {2});
    return;
  }
  if (offset % 40 != 0) protocol_errors.push_back("continuation offset not a multiple of 40");
  reply(stream, seq, 2, 3, {});
  file_requests += 1;
  std::uint64_t sent = 0;
  int chunk_index = 0;
  for (std::size_t pos = offset; pos < it->data.size(); pos += chunk_size) {
    // Tested before each chunk, so a stall falls on a chunk boundary: with stall_after 100 and
    // 97-byte chunks, 194 bytes go out first.
    if (faults.stall_after && file_requests == faults.stall_on_request && sent >= faults.stall_after) {
      faults.stall_after = 0;
      return;
    }
    // Compares the position in the file, not the bytes sent, and is not cleared, so resuming
    // further on does not get past it.
    if (faults.always_stall_at && pos >= faults.always_stall_at) return;
    if (faults.early_end_after && sent >= faults.early_end_after) {
      faults.early_end_after = 0;
      reply(stream, seq, 2, 5, {0});
      return;
    }
    const std::size_t n = std::min(chunk_size, it->data.size() - pos);
    const std::size_t at = stream.size();
    reply(stream, seq, 2, 4, Bytes(it->data.begin() + pos, it->data.begin() + pos + n));
    chunk_index += 1;
    if (faults.crc_fault_chunk == chunk_index) {
      faults.crc_fault_chunk = 0;
      stream[at + 2] ^= 0xFF;
    }
    sent += n;
    // Reports the position in the file, so a resumed transfer starts from its offset and not from
    // zero.
    if (on_chunk) on_chunk(offset + sent);
  }
  reply(stream, seq, 2, 5, {faults.end_status});
}

}  // namespace quor::testing
