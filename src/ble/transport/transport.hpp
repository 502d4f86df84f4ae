/*
 * Holds the time limits, the shared status and the session state with which the worker drives one
 * recorder. A scan yields a ScanOutcome, connecting turns that into a FoundRecorder, and opening
 * it gives a RecorderSession that the file requests then use and advance. TransportContext lends
 * the clock, adapter and status to the steps that need all three. Only the status is guarded by a
 * lock; a session has none and belongs to one thread.
 */
#pragma once
// Between the worker and the BLE central interface: scanning for the
// recorder, connecting, opening a session bound to its serial number, status
// queries, file requests, the file-list collection, and connection failures
// as classes and user texts. Everything runs on the worker's thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ble/protocol/messages.hpp"
#include "ble/session/sessions.hpp"
#include "ble/transport/clock.hpp"
#include "platform/ble_central/ble_central.hpp"

namespace quor::ble {

// Limits a single adapter call, not the scan; a scan makes many such calls and has its own limit.
inline constexpr Duration kScanCallLimit{5000};
inline constexpr Duration kScanPause{300};
// Equal to one scan pause, so a device without a TQ19 name can be taken from the second pass on.
inline constexpr Duration kScanNamelessDelay{300};
// Checked between passes, so a scan can overrun it by the calls of its last pass.
inline constexpr Duration kLocateScan{10000};
inline constexpr Duration kConnectLimit{6000};
inline constexpr Duration kSessionCallLimit{5000};
inline constexpr Duration kWriteLimit{3000};
inline constexpr Duration kReplyLimit{3000};
// One slice of waiting for a notification. It also sets how soon a quiet listing or transfer
// notices its cancel flag and gets its next idle tick.
inline constexpr Duration kListWait{200};
inline constexpr int kListResends = 5;

// 128-bit UUID of a 16-bit id on the recorder's base: 0000XXXX-0000-1000-8000-00805f9b34fb.
std::string tq19_uuid(std::uint16_t id);
// Upper-case hex pairs joined by colons, a form that parse_address reads back.
std::string address_text(const Address& address);
// Empty for a wrong length, a missing colon or a character that is not a hex digit.
std::optional<Address> parse_address(std::string_view text);

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
// A null flag means the operation cannot be cancelled; status probes and plain listings pass one.
inline bool cancelled(const CancelFlag& flag) { return flag && flag->load(); }

// What is known of the recorder. An empty optional means not yet learned, and values stay in place
// when a later probe fails, with only the error changing.
struct DeviceStatus {
  std::optional<std::string> serial;
  std::optional<std::string> firmware;
  // Shown from creation until the worker's start-up replaces or clears it.
  std::optional<std::string> error{"蓝牙正在初始化，请完成系统授权提示。"};
  std::optional<Instant> last_seen;
  std::optional<std::int16_t> rssi;
  std::optional<std::uint8_t> battery_percent;
  // Unlike battery and firmware, this is not carried over from the previous probe; it is empty
  // when the latest completed probe got no answer.
  std::optional<std::uint8_t> recording;
  bool charging = false;
};

// The shared status: held only for a few field reads or writes.
struct StatusCell {
  std::mutex mutex;
  DeviceStatus status;
};

struct FoundRecorder {
  std::shared_ptr<BlePeripheral> peripheral;
  PeripheralProperties properties;
};

// At most one field is set. With both empty, the scan ran out of time or was cancelled.
struct ScanOutcome {
  std::optional<FoundRecorder> found;
  std::optional<BleError> error;
};

struct RecorderSession {
  // One parser serves the whole session, because a frame may begin in one notification and end in
  // a later one.
  FrameParser parser;
  std::shared_ptr<NotificationStream> notifications;
  std::string write_characteristic;
  std::string notify_characteristic;
  // Number for the next request; replies to queries are matched by it.
  std::uint8_t sequence = 1;
};

struct ConnectionFailure {
  enum class Kind { NotFound, PossiblyOccupied, Failed } kind = Kind::NotFound;
  std::string text;  // Failed
};

// Everything an operation needs of its surroundings.
struct TransportContext {
  Clock& clock;
  BleAdapter& adapter;
  StatusCell& status;
};

ScanOutcome scan_for_recorder(Clock& clock, BleAdapter& adapter, Duration limit,
                              const std::optional<Address>& remembered, const CancelFlag& cancel);
Result<FoundRecorder> locate_recorder(TransportContext& ctx, const std::optional<Address>& remembered,
                                      const CancelFlag& cancel);
Result<RecorderSession> open_recorder_session(TransportContext& ctx, BlePeripheral& peripheral);
Result<std::string> find_characteristic(BlePeripheral& peripheral, std::uint16_t id);
Status subscribe_notifications(BlePeripheral& peripheral, const std::string& characteristic, std::string_view label);
Status await_tq19_notification(Clock& clock, NotificationStream& notifications, FrameParser& parser,
                               const DeviceRequest& request, std::uint8_t sequence, DeviceInfo& info,
                               Instant deadline, bool& timed_out);
Status send_query_and_await(Clock& clock, BlePeripheral& peripheral, const std::string& write_characteristic,
                            NotificationStream& notifications, FrameParser& parser, const DeviceRequest& request,
                            DeviceInfo& info, std::uint8_t sequence);
Status send_file_request(BlePeripheral& peripheral, RecorderSession& session, const DeviceRequest& request);
Result<std::vector<DeviceRecording>> collect_file_list(Clock& clock, BlePeripheral& peripheral,
                                                       RecorderSession& session, const CancelFlag& cancel);

ConnectionFailure classify_connection_failure(bool found, const std::optional<BleError>& error);
std::string connection_failure_message(const ConnectionFailure& failure);
std::string connection_failure_debug(const ConnectionFailure& failure);
void log_connection_failure(StatusCell& status, const ConnectionFailure& failure);
std::string adapter_error_message(const BleError& error);
std::string bluetooth_permission_message();

// Connection clean-up; these never fail (problems become one stderr line).
void unsubscribe_cleanup(BlePeripheral& peripheral, const std::string& characteristic, std::string_view label);
void disconnect_cleanup(BlePeripheral& peripheral);
void close_recorder_session(BlePeripheral& peripheral);

}  // namespace quor::ble
