#pragma once
// An in-process BLE central over Tq19PeerModel, on a manual clock.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ble/peer_model.hpp"
#include "ble/transport/clock.hpp"
#include "ble/transport/transport.hpp"

namespace quor::testing {

using namespace quor::ble;

struct FakeStream final : NotificationStream {
  // Must be set before next() has to sleep, which it does on an empty queue that has not ended.
  Clock* clock = nullptr;
  std::deque<GattNotification> queue;
  Duration per_item{0};  // time each delivered notification takes on the air
  bool ended = false;
  Wait next(Duration limit, GattNotification& out) override;
};

struct FakePeripheral final : BlePeripheral {
  Clock* clock = nullptr;
  Tq19PeerModel* model = nullptr;
  std::optional<PeripheralProperties> props;
  // An error set here or in the fields below is returned on every call until the test resets it.
  std::optional<BleError> props_error;
  std::optional<BleError> connect_error;
  std::optional<BleError> discover_error;
  std::optional<BleError> write_error;
  // Checked before connect_error, so the hang wins when both are set.
  bool hang_connect = false;  // the connect passes its limit
  // Only characteristics() reads this list; subscribing and writing do not check against it.
  std::vector<std::string> chars{tq19_uuid(0xAE21), tq19_uuid(0xAE22)};
  // Shared with the reader; null until notifications() is called and again after disconnect().
  std::shared_ptr<FakeStream> stream;
  bool connected = false;
  bool subscribed = false;
  // May be null, in which case nothing is logged.
  std::vector<std::string>* log = nullptr;
  Duration per_notification{0};

  BleResult<std::optional<PeripheralProperties>> properties(Duration limit) override;
  BleDone connect(Duration limit) override;
  BleDone disconnect(Duration limit) override;
  BleDone discover_services(Duration limit) override;
  std::vector<std::string> characteristics() override { return chars; }
  BleResult<std::shared_ptr<NotificationStream>> notifications(Duration limit) override;
  BleDone subscribe(const std::string& characteristic, Duration limit) override;
  BleDone unsubscribe(const std::string& characteristic, Duration limit) override;
  BleDone write_without_response(const std::string& characteristic, const std::vector<std::uint8_t>& bytes,
                                 Duration limit) override;
};

struct FakeAdapter final : BleAdapter {
  Clock* clock = nullptr;
  State power = State::PoweredOn;
  std::optional<BleError> state_error;
  std::optional<BleError> stop_error;
  std::optional<BleError> list_error;
  std::vector<std::shared_ptr<FakePeripheral>> devices;
  std::vector<std::string> log;
  int scans = 0;
  // Gets one entry per scan, so a test can measure the time between scans.
  std::vector<Instant> scan_starts;
  std::function<void()> before_scan;  // e.g. make the probe fail unexpectedly

  BleResult<State> state(Duration) override;
  BleDone clear_known_peripherals(Duration) override;
  BleDone start_scan(const std::vector<std::string>& filter, Duration) override;
  BleDone stop_scan(Duration) override;
  BleResult<std::vector<std::shared_ptr<BlePeripheral>>> peripherals(Duration) override;
};

struct FakeCentral final : BleCentral {
  std::vector<std::shared_ptr<FakeAdapter>> adapter_list;
  std::optional<BleError> error;
  std::function<void()> before_adapters;  // e.g. hold the start-up until a test lets go
  BleResult<std::vector<std::shared_ptr<BleAdapter>>> adapters(Duration) override;
};

// One adapter with one recorder named "TQ19 A" at 11:22:33:44:55:66.
struct FakeWorld {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakeCentral> central = std::make_shared<FakeCentral>();
  std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>();
  // The first device points at this member, so the world must stay in place while its devices are
  // in use.
  Tq19PeerModel model;
  // The same object as the adapter's first device, kept here with its concrete type so that tests
  // can script it.
  std::shared_ptr<FakePeripheral> recorder;

  FakeWorld();
  std::shared_ptr<FakePeripheral> add_device(const std::string& name, Address address, Tq19PeerModel* model);
};

}  // namespace quor::testing
