/*
 * Drives the file-list and recording-transfer exchanges as state machines without any I/O. The
 * caller feeds in decoded frames and idle ticks one by one and carries out the returned step, such
 * as sending a request or reporting progress. The session objects hold all the state between
 * calls. A transfer begins with start_recording_transfer, and its first request must be sent
 * before frames can be expected.
 */
#include "ble/session/sessions.hpp"

#include <algorithm>
#include <new>

namespace quor::ble {

SessionStep file_list_step(FileListSession& session, const SessionInput& input) {
  if (const auto* tick = std::get_if<IdleTick>(&input)) {
    // Silence before the end marker makes the caller ask for the whole list again. Entries
    // gathered so far are kept, which is why repeated names have to be filtered.
    if (session.end_seen || tick->idle_ms < kSessionIdleLimitMs) return step::Continue{};
    return step::SendRequest{DeviceRequest::file_list()};
  }
  if (session.end_seen) return step::Continue{};
  const DeviceMessage m = decode_device_message(std::get<DeviceFrame>(input));
  if (std::holds_alternative<msg::EndOfList>(m)) {
    session.end_seen = true;
    return step::Complete{};
  }
  if (auto* page = std::get_if<msg::FileListPage>(&m)) {
    // A recorder that restarts its list after a resend sends the same pages
    // again: keep the first entry of each name.
    // A set keeps this linear however many pages the recorder sends.
    for (auto& entry : page->entries) {
      if (session.names.insert(entry.name).second) session.entries.push_back(std::move(entry));
    }
  }
  return step::Continue{};
}

// Distinguishes a list that has not ended (nullopt) from one that ended empty. The entries are
// moved out, so call it once per session.
std::optional<std::vector<DeviceRecording>> finish_file_list(FileListSession& session) {
  if (!session.end_seen) return std::nullopt;
  return std::move(session.entries);
}

Result<std::vector<DeviceRecording>> file_list_result(std::optional<std::vector<DeviceRecording>> entries) {
  if (!entries) return err("TQ19 文件列表结束但没有可发布的列表。");
  return std::move(*entries);
}

TransferStart start_recording_transfer(std::string name, std::uint64_t expected) {
  TransferStart out;
  out.transfer.name = name;
  out.transfer.expected = expected;
  // The reserve only avoids regrowth. Its cap keeps a very large expected size from claiming that
  // much memory before any data has arrived.
  try {
    out.transfer.data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, kTransferReserveCap)));
  } catch (const std::bad_alloc&) {
    // Growth on append reports the failure if memory stays short.
  }
  out.first_request = DeviceRequest::file(std::move(name), 0);
  return out;
}

// Resumes after a stall or an early end. The attempt count is not reset by progress, so the limit
// applies to the whole transfer.
SessionStep continue_recording_transfer(RecordingTransfer& t) {
  if (t.continuation_attempts >= kMaxContinuations) {
    t.abandoned = true;
    t.started = false;
    return step::Failed{"TQ19 transfer was abandoned after 5 continuation attempts."};
  }
  t.continuation_attempts += 1;
  // Resumes on a 40-byte boundary: with 1234 bytes received the offset is 1200, and the last 34
  // are cut off and requested again. Without the cut they would appear twice in the data.
  const std::uint64_t offset = t.received / 40 * 40;
  if (offset > 0xFFFFFFFFull) return step::Failed{"TQ19 file sizes are u32 on the wire"};
  if (t.data.size() >= offset) t.data.resize(static_cast<std::size_t>(offset));
  t.received = offset;
  // Chunks still arriving from the previous run are ignored until the device announces the new
  // start; otherwise they would be appended at the wrong position.
  t.started = false;
  t.end_seen = false;
  return step::SendRequest{DeviceRequest::file(t.name, static_cast<std::uint32_t>(offset))};
}

SessionStep recording_transfer_step(RecordingTransfer& t, const SessionInput& input) {
  if (t.abandoned) return step::Continue{};
  if (const auto* tick = std::get_if<IdleTick>(&input)) {
    // Only the end marker together with the full byte count stops the resuming. A transfer that
    // has all its bytes but no end marker still asks again after the idle limit.
    if ((t.end_seen && t.received == t.expected) || tick->idle_ms < kSessionIdleLimitMs) return step::Continue{};
    return continue_recording_transfer(t);
  }
  DeviceMessage m = decode_device_message(std::get<DeviceFrame>(input));
  if (std::holds_alternative<msg::TransferStarted>(m)) {
    t.started = true;
    return step::Continue{};
  }
  if (auto* chunk = std::get_if<msg::DataChunk>(&m)) {
    if (!t.started) return step::Continue{};
    try {
      t.data.insert(t.data.end(), chunk->bytes.begin(), chunk->bytes.end());
    } catch (const std::exception&) {
      t.alloc_error = "TQ19 receive buffer could not grow to " +
                      std::to_string(t.data.size() + chunk->bytes.size()) + " bytes.";
      return step::Failed{t.alloc_error};
    }
    t.received = t.data.size();
    // Surplus bytes fail at once, since the data can no longer match the size given at the start.
    if (t.received > t.expected) {
      return step::Failed{"TQ19 sent " + std::to_string(t.received) + " bytes for a " + std::to_string(t.expected) +
                          "-byte recording."};
    }
    if (t.received == t.expected && t.end_seen) return step::Complete{};
    return step::Progress{t.received, t.expected};
  }
  if (auto* end = std::get_if<msg::TransferEnd>(&m)) {
    if (end->status != 0) {
      return step::Failed{"TQ19 ended the recording transfer with status " + std::to_string(end->status) + "."};
    }
    t.end_seen = true;
    if (t.received == t.expected) return step::Complete{};
    // A clean status with bytes missing is treated like a stall and resumes immediately, without
    // waiting for the idle limit.
    return continue_recording_transfer(t);
  }
  return step::Continue{};
}

}  // namespace quor::ble
