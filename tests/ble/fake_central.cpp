/*
 * Plays the BLE transport from memory. A write goes to the model, and the notifications it returns
 * are put in the stream's queue, from which next() hands them out one at a time. Replies are kept
 * only while the peripheral is subscribed and has a stream, so a caller connects, takes
 * notifications() and subscribes before it writes. Waits are sleeps on the clock the world hands
 * out, and the peripherals made by add_device() log into their adapter's list, which gives one
 * order across scans, connects and subscriptions.
 */
#include "ble/fake_central.hpp"

namespace quor::testing {

// Queued items come before the ended flag, so whatever arrived before a disconnect is still
// delivered. A slow item never times out: with per_item at 30 ms and a limit of 20 ms, this sleeps
// 20 ms and still returns Item.
NotificationStream::Wait FakeStream::next(Duration limit, GattNotification& out) {
  if (!queue.empty()) {
    if (per_item.count()) clock->sleep_for(std::min(per_item, limit));
    out = std::move(queue.front());
    queue.pop_front();
    return Wait::Item;
  }
  if (ended) return Wait::Ended;
  clock->sleep_for(limit);
  return Wait::TimedOut;
}

BleResult<std::optional<PeripheralProperties>> FakePeripheral::properties(Duration) {
  if (props_error) return *props_error;
  return props;
}

BleDone FakePeripheral::connect(Duration limit) {
  if (log) log->push_back("connect");
  if (hang_connect) {
    clock->sleep_for(limit);
    return BleError::timed_out(limit);
  }
  if (connect_error) return *connect_error;
  connected = true;
  return ble_ok();
}

BleDone FakePeripheral::disconnect(Duration) {
  if (log) log->push_back("disconnect");
  connected = false;
  subscribed = false;
  // A reader may still hold the stream after the reset below, and this flag is what lets its
  // next() return Ended instead of waiting.
  if (stream) stream->ended = true;
  stream.reset();
  return ble_ok();
}

BleDone FakePeripheral::discover_services(Duration) {
  if (discover_error) return *discover_error;
  return ble_ok();
}

BleResult<std::shared_ptr<NotificationStream>> FakePeripheral::notifications(Duration) {
  stream = std::make_shared<FakeStream>();
  stream->clock = clock;
  stream->per_item = per_notification;
  return std::shared_ptr<NotificationStream>(stream);
}

BleDone FakePeripheral::subscribe(const std::string& c, Duration) {
  // Cuts the short form out of a full UUID: 0000ae22-0000-1000-8000-00805f9b34fb is logged as
  // "ae22". A string under four characters would throw.
  if (log) log->push_back("subscribe " + c.substr(4, 4));
  subscribed = true;
  return ble_ok();
}

BleDone FakePeripheral::unsubscribe(const std::string& c, Duration) {
  if (log) log->push_back("unsubscribe " + c.substr(4, 4));
  subscribed = false;
  return ble_ok();
}

BleDone FakePeripheral::write_without_response(const std::string& c, const std::vector<std::uint8_t>& bytes,
                                               Duration) {
  if (write_error) return *write_error;
  // A wrong characteristic is only noted; the bytes still go on to the model.
  if (c != tq19_uuid(0xAE21)) model->protocol_errors.push_back("write to " + c);
  if (!connected) return BleError{BleError::Kind::NotConnected, "Not connected"};
  // A new file request makes the recorder drop what it had not yet sent of
  // the transfer in progress.
  if (bytes.size() > 7 && bytes[6] == 2 && bytes[7] == 2 && stream) stream->queue.clear();
  // The queue has to be cleared before this loop, or the new transfer's replies would go too. The
  // model sees the request even with nobody subscribed.
  for (auto& n : model->on_write(bytes)) {
    if (subscribed && stream) stream->queue.push_back({tq19_uuid(0xAE22), std::move(n)});
  }
  return ble_ok();
}

BleResult<BleAdapter::State> FakeAdapter::state(Duration) {
  if (state_error) return *state_error;
  return power;
}

BleDone FakeAdapter::clear_known_peripherals(Duration) { return ble_ok(); }

BleDone FakeAdapter::start_scan(const std::vector<std::string>& filter, Duration) {
  if (before_scan) before_scan();
  scans += 1;
  scan_starts.push_back(clock->now());
  log.push_back("scan " + (filter.empty() ? std::string() : filter.front()));
  return ble_ok();
}

BleDone FakeAdapter::stop_scan(Duration) {
  log.push_back("stop");
  if (stop_error) return *stop_error;
  return ble_ok();
}

BleResult<std::vector<std::shared_ptr<BlePeripheral>>> FakeAdapter::peripherals(Duration) {
  if (list_error) return *list_error;
  // A vector of derived pointers does not convert to a vector of base pointers, so the range
  // constructor converts them one by one.
  std::vector<std::shared_ptr<BlePeripheral>> out(devices.begin(), devices.end());
  return out;
}

BleResult<std::vector<std::shared_ptr<BleAdapter>>> FakeCentral::adapters(Duration) {
  if (before_adapters) before_adapters();
  if (error) return *error;
  return std::vector<std::shared_ptr<BleAdapter>>(adapter_list.begin(), adapter_list.end());
}

FakeWorld::FakeWorld() {
  adapter->clock = clock.get();
  central->adapter_list.push_back(adapter);
  recorder = add_device("TQ19 A", Address{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, &model);
}

std::shared_ptr<FakePeripheral> FakeWorld::add_device(const std::string& name, Address address,
                                                      Tq19PeerModel* m) {
  auto p = std::make_shared<FakePeripheral>();
  p->clock = clock.get();
  p->model = m;
  p->log = &adapter->log;
  PeripheralProperties props;
  props.address = address;
  props.rssi = -60;
  if (!name.empty()) props.local_name = name;
  props.services = {tq19_uuid(0xAE20)};
  p->props = props;
  adapter->devices.push_back(p);
  return p;
}

}  // namespace quor::testing
