#pragma once
// The Bluetooth worker: one long-lived owner of all traffic with the
// recorder. It starts the adapter once, then does one thing at a time: a
// status probe on a fixed 45-second grid, and in between the list and pull
// requests the commands send it.
//
// The worker runs on a thread of its own; the calls into the BLE interface
// block that thread only, each under its own limit. Commands talk to it
// through the handle: the bounded request queue, the shared status, the busy
// flag and the cancel slot.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "ble/mod/pull.hpp"
#include "ble/transport/transport.hpp"

namespace quor::ble {

inline constexpr Duration kProbePeriod{45000};
inline constexpr std::size_t kRequestCapacity = 4;
// What list and pull answer once the worker has ended.
inline constexpr const char* kWorkerStoppedText = "TQ19 蓝牙任务已经停止。";

struct ListRequest {
  std::function<void(Result<std::vector<DeviceRecording>>)> reply;
};
using BleRequest = std::variant<ListRequest, std::unique_ptr<PullRequest>>;

// Bounded FIFO of requests; closing it wakes everyone and drops the requests
// still queued (outside the lock), so that each one's reply guard answers.
class RequestQueue {
 public:
  explicit RequestQueue(std::size_t capacity) : capacity_(capacity) {}
  // Waits for room; false once closed (the request is left with the caller).
  bool send(BleRequest&& request);
  void close();
  bool closed();

  // For the worker: waits until a request is there, the queue is closed or
  // `deadline` passes (measured on `clock`).
  enum class Next { Request, Closed, Deadline };
  Next wait(Clock& clock, Instant deadline, std::optional<BleRequest>& out);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<BleRequest> items_;
  std::size_t capacity_;
  bool closed_ = false;
};

struct BleWorkerHandle {
  BleWorkerHandle() : requests(std::make_shared<RequestQueue>(kRequestCapacity)) {}
  ~BleWorkerHandle() { requests->close(); }

  std::shared_ptr<RequestQueue> requests;
  StatusCell status;
  std::mutex cancel_mutex;  // guards current_cancel only
  CancelFlag current_cancel;
  std::atomic<bool> busy{false};
  std::shared_ptr<Clock> clock;  // the worker's clock, for status snapshots
};

// What the worker runs on.
struct WorkerEnvironment {
  std::shared_ptr<BleCentral> central;
  std::shared_ptr<Clock> clock;
};

// Fixed grid of probe ticks: the first is due at once; a tick that fell due
// while the worker was busy is delivered once, and the next one falls on the
// grid again.
class TickGrid {
 public:
  explicit TickGrid(Instant first, Duration period = kProbePeriod) : first_(first), due_(first), period_(period) {}
  Instant due() const { return due_; }
  void delivered(Instant now);

 private:
  Instant first_;
  Instant due_;
  Duration period_;
};

void cancel_current_operation(BleWorkerHandle& handle);

class BleWorker {
 public:
  BleWorker(std::weak_ptr<BleWorkerHandle> handle, std::shared_ptr<RequestQueue> requests, WorkerEnvironment env);

  // Algorithm 1: adapter start-up. On failure the request queue is closed.
  Status start();
  // One pass of the loop; false once the worker has shut down.
  bool run_one_pass();
  // start(), report readiness, then passes until shutdown.
  void run(const std::function<void(Status)>& ready);

  const std::optional<Address>& remembered_address() const { return remembered_; }

 private:
  void shutdown();
  void run_status_probe(BleWorkerHandle& handle);
  void run_list_request(BleWorkerHandle& handle, ListRequest request);
  void run_pull_request(BleWorkerHandle& handle, std::unique_ptr<PullRequest> request);

  std::weak_ptr<BleWorkerHandle> handle_;
  std::shared_ptr<RequestQueue> requests_;
  WorkerEnvironment env_;
  std::shared_ptr<BleAdapter> adapter_;
  std::optional<TickGrid> grid_;
  std::optional<Address> remembered_;
  bool stopped_ = false;
};

// Creates the handle and starts the worker on its own thread; `ready` is
// called once from that thread with the start-up outcome.
std::shared_ptr<BleWorkerHandle> spawn_ble_worker(WorkerEnvironment env, std::function<void(Status)> ready);

}  // namespace quor::ble
