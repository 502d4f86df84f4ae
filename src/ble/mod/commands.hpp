#pragma once
// Bodies of the recorder device commands: ble_status, ble_list_files,
// ble_advise, ble_cancel_pull, ble_pull_file and quor_import_tq19_file.
// The command table extracts the arguments and serialises the answers
// (to_json_text); the asynchronous bodies report through a completion
// callback that may run on the Bluetooth worker's thread or on a blocking
// thread, never on the caller's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ble/ble_state.hpp"
#include "ble/mod/pull.hpp"
#include "ble/transport/worker.hpp"
#include "tq19_opus/tq19_opus.hpp"

namespace quor::ble {

struct BleStatus {
  bool supported = true;
  std::optional<std::uint64_t> last_seen_ms_ago;
  std::optional<std::uint8_t> battery_percent;
  bool charging = false;
  std::optional<std::uint8_t> recording;
  std::optional<std::int16_t> rssi;
  std::optional<std::string> serial;
  std::optional<std::string> firmware;
  std::optional<std::string> error;
};
std::string to_json_text(const BleStatus& status);
BleStatus build_ble_status(const DeviceStatus& status, Instant now);
BleStatus ble_status_snapshot(BleWorkerHandle& handle, Clock& clock);

struct TransferAdvice {
  bool recommend_usb = false;
  std::uint64_t eta_seconds = 0;
  std::uint64_t size_bytes = 0;
};
std::string to_json_text(const TransferAdvice& advice);

// Where the worker runs: by default the BlueZ central and the steady clock.
// Tests (and the headless tool) may install another before the first command.
void set_worker_environment_factory(std::function<WorkerEnvironment()> factory);
// Runs blocking work off the caller's thread: by default a detached thread;
// the shell installs the blocking pool (quor::async::spawn_blocking).
void set_blocking_runner(std::function<void(std::function<void()>)> runner);

// The worker handle, creating and starting the worker on first use; only the
// caller that created it waits for the start-up, whose outcome is discarded
// (a failure stays readable in the status's error).
void ensure_ble_worker(BleState& state, std::function<void(std::shared_ptr<BleWorkerHandle>)> done);

void ble_status(BleState& state, std::function<void(BleStatus)> done);
void ble_list_files(BleState& state, std::function<void(Result<std::vector<DeviceRecording>>)> done);
TransferAdvice ble_advise(std::uint64_t size_bytes);
void ble_cancel_pull(BleState& state);
void ble_pull_file(BleState& state, EventEmitter app, const tq19::RecordingsWorkspace& workspace, std::string name,
                   std::function<void(Result<PullResult>)> done);

// quor_import_tq19_file: runs on the blocking runner.
void quor_import_tq19_file(const tq19::RecordingsWorkspace& workspace, std::string src_path, std::string dest_path,
                           std::function<void(Result<tq19::Tq19ConversionResult>)> done);

}  // namespace quor::ble
