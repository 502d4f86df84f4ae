#pragma once
// A small Bluetooth LE central interface: adapters, scanning, peripherals and
// their GATT characteristics. Every call is synchronous, made from the one
// thread that owns the Bluetooth work, and bounded by the limit it is given;
// a passed limit is a "timed out" error carrying that limit.
//
// The Linux backend (bluez_central.cpp) speaks to BlueZ over D-Bus on a GDBus
// thread of its own; tests use in-process fakes.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quor::ble {

using Duration = std::chrono::milliseconds;
using Instant = std::chrono::steady_clock::time_point;
using Address = std::array<std::uint8_t, 6>;

struct BleError {
  enum class Kind { PermissionDenied, NoAdapter, NotConnected, TimedOut, Other };
  Kind kind = Kind::Other;
  std::string text;

  static BleError timed_out(Duration limit) {
    return {Kind::TimedOut, "Timed out after " + std::to_string(limit.count() / 1000) + "s"};
  }
  static BleError other(std::string text) { return {Kind::Other, std::move(text)}; }
};

// A value or a BleError.
template <class T>
class BleResult {
 public:
  BleResult(T value) : data_(std::move(value)) {}  // NOLINT
  BleResult(BleError error) : data_(std::move(error)) {}  // NOLINT
  bool ok() const { return data_.index() == 0; }
  T& value() { return std::get<0>(data_); }
  const BleError& error() const { return std::get<1>(data_); }

 private:
  std::variant<T, BleError> data_;
};
using BleDone = BleResult<std::monostate>;
inline BleDone ble_ok() { return std::monostate{}; }

struct PeripheralProperties {
  Address address{};
  std::optional<std::int16_t> rssi;
  std::optional<std::string> local_name;
  std::optional<std::string> alternative_name;  // the name the system keeps for the device
  std::vector<std::string> services;            // lower-case 128-bit UUIDs
};

struct GattNotification {
  std::string characteristic;  // lower-case UUID
  std::vector<std::uint8_t> value;
};

class NotificationStream {
 public:
  enum class Wait { Item, TimedOut, Ended };
  virtual ~NotificationStream() = default;
  // Waits at most `limit` for the next notification of a subscribed characteristic.
  virtual Wait next(Duration limit, GattNotification& out) = 0;
};

class BlePeripheral {
 public:
  virtual ~BlePeripheral() = default;
  // nullopt: nothing is known of it yet.
  virtual BleResult<std::optional<PeripheralProperties>> properties(Duration limit) = 0;
  virtual BleDone connect(Duration limit) = 0;
  virtual BleDone disconnect(Duration limit) = 0;
  virtual BleDone discover_services(Duration limit) = 0;
  // Characteristic UUIDs found by discovery, in the interface's order.
  virtual std::vector<std::string> characteristics() = 0;
  virtual BleResult<std::shared_ptr<NotificationStream>> notifications(Duration limit) = 0;
  virtual BleDone subscribe(const std::string& characteristic, Duration limit) = 0;
  virtual BleDone unsubscribe(const std::string& characteristic, Duration limit) = 0;
  virtual BleDone write_without_response(const std::string& characteristic, const std::vector<std::uint8_t>& bytes,
                                           Duration limit) = 0;
};

class BleAdapter {
 public:
  enum class State { PoweredOn, PoweredOff, Unknown };
  virtual ~BleAdapter() = default;
  virtual BleResult<State> state(Duration limit) = 0;
  // Afterwards, peripherals() lists only peripherals seen after this call.
  virtual BleDone clear_known_peripherals(Duration limit) = 0;
  virtual BleDone start_scan(const std::vector<std::string>& service_filter, Duration limit) = 0;
  virtual BleDone stop_scan(Duration limit) = 0;
  virtual BleResult<std::vector<std::shared_ptr<BlePeripheral>>> peripherals(Duration limit) = 0;
};

class BleCentral {
 public:
  virtual ~BleCentral() = default;
  virtual BleResult<std::vector<std::shared_ptr<BleAdapter>>> adapters(Duration limit) = 0;
};

// The BlueZ backend on the system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured).
std::shared_ptr<BleCentral> make_bluez_central();

}  // namespace quor::ble
