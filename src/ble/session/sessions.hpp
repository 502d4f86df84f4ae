#pragma once
// The two state machines behind a file listing and a file transfer. They do
// no input or output: a driver feeds them accepted frames and idle ticks and
// carries out the step they answer.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "ble/protocol/messages.hpp"

namespace quor::ble {

inline constexpr std::uint64_t kSessionIdleLimitMs = 10'000;
inline constexpr std::uint32_t kMaxContinuations = 5;
// Room reserved up front for a transfer; larger files grow the buffer as
// chunks arrive, so a size announced by the device cannot force a huge
// allocation before any data.
inline constexpr std::size_t kTransferReserveCap = 32u << 20;

struct IdleTick {
  std::uint64_t idle_ms = 0;
};
using SessionInput = std::variant<DeviceFrame, IdleTick>;

namespace step {
struct SendRequest { DeviceRequest request; };
struct Complete {};
struct Failed { std::string text; };
struct Progress { std::uint64_t received; std::uint64_t expected; };
struct Continue {};
}  // namespace step
using SessionStep = std::variant<step::SendRequest, step::Complete, step::Failed, step::Progress, step::Continue>;

struct FileListSession {
  std::vector<DeviceRecording> entries;
  std::unordered_set<std::string> names;  // of `entries`, for de-duplication
  bool end_seen = false;
};

SessionStep file_list_step(FileListSession& session, const SessionInput& input);
std::optional<std::vector<DeviceRecording>> finish_file_list(FileListSession& session);
Result<std::vector<DeviceRecording>> file_list_result(std::optional<std::vector<DeviceRecording>> entries);

struct RecordingTransfer {
  std::string name;
  Bytes data;
  std::uint64_t expected = 0;
  std::uint64_t received = 0;
  std::uint32_t continuation_attempts = 0;
  bool started = false;
  bool end_seen = false;
  bool abandoned = false;
  std::string alloc_error;  // set when the receive buffer could not grow
};

struct TransferStart {
  RecordingTransfer transfer;
  DeviceRequest first_request;
};
TransferStart start_recording_transfer(std::string name, std::uint64_t expected);
SessionStep recording_transfer_step(RecordingTransfer& transfer, const SessionInput& input);
SessionStep continue_recording_transfer(RecordingTransfer& transfer);

}  // namespace quor::ble
