#pragma once
// The recorder device's managed state: empty at start-up; the first command
// that needs the Bluetooth worker creates it (ensure_ble_worker) and the
// handle then lives for the rest of the process.

#include <memory>
#include <mutex>

namespace quor::ble {

struct BleWorkerHandle;  // src/ble/transport/worker.hpp

struct BleState {
  // Held only to read or store `handle`; never together with the handle's own
  // mutexes and never across a wait.
  std::mutex mutex;
  std::shared_ptr<BleWorkerHandle> handle;
};

}  // namespace quor::ble
