#include "platform/ble_central/ble_central.hpp"

namespace quor::ble {

namespace {
class Unavailable final : public BleCentral {
 public:
  BleResult<std::vector<std::shared_ptr<BleAdapter>>> adapters(Duration) override {
    return BleError{BleError::Kind::NoAdapter, "BlueZ backend missing"};
  }
};
}  // namespace

std::shared_ptr<BleCentral> make_bluez_central() { return std::make_shared<Unavailable>(); }

}  // namespace quor::ble
