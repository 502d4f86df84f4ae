/*
 * Runs the BLE worker: one thread that takes list and pull requests from a bounded queue and,
 * between them, probes the recorder's status on a regular time grid. BleWorker::start picks an
 * adapter and creates the grid, then each pass waits for a tick, a request or the end of the queue
 * and handles just one of them. Each operation makes and closes its own connection; what lasts
 * between them is the remembered address and the shared status. The worker holds its handle
 * weakly, so it stops once the owner has let go. Requests end with busy cleared first and the
 * reply sent last.
 */
#include "ble/transport/worker.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/text/text.hpp"

namespace quor::ble {
namespace {

constexpr const char* kStreamEndedText = "TQ19 通知流意外结束。";

bool parser_counters_nonzero(const FrameParser& p) { return p.resyncs || p.crc_errors || p.overflows; }

}  // namespace

// Blocks while the queue is full. On false the queue is closed and the request has not been moved
// from, so it still belongs to the caller.
bool RequestQueue::send(BleRequest&& request) {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
  if (closed_) return false;
  items_.push_back(std::move(request));
  // Senders waiting for room and the worker waiting for requests share this condition variable, so
  // waking only one could wake the wrong side.
  cv_.notify_all();
  return true;
}

void RequestQueue::close() {
  std::deque<BleRequest> abandoned;
  {
    std::lock_guard g(mutex_);
    closed_ = true;
    abandoned.swap(items_);
    cv_.notify_all();
  }
  // Dropped here, outside the lock: a request that is destroyed unanswered
  // answers its command from its reply guard, and that answer may come
  // straight back with another request.
  abandoned.clear();
}

bool RequestQueue::closed() {
  std::lock_guard g(mutex_);
  return closed_;
}

// Settles ties in a fixed order: a passed deadline first, then a queued request, then the closed
// queue. Requests are removed one at a time and the rest stay queued.
RequestQueue::Next RequestQueue::wait(Clock& clock, Instant deadline, std::optional<BleRequest>& out) {
  std::unique_lock lock(mutex_);
  clock.wait_until(lock, cv_, deadline, [&] { return closed_ || !items_.empty(); });
  // The time is read again after the wait, so a request that arrives just as the tick falls due
  // stays queued for a later pass.
  if (clock.now() >= deadline) return Next::Deadline;  // the tick wins
  if (!items_.empty()) {
    out.emplace(std::move(items_.front()));
    items_.pop_front();
    cv_.notify_all();
    return Next::Request;
  }
  if (closed_) return Next::Closed;
  return Next::Deadline;
}

// Moves the due time to the first grid point after now, skipping those missed instead of catching
// up. With first 0 and period 10, a tick delivered at 25 gives 25 / 10 = 2 and the next is due at
// 30, not 35, so delays do not shift the grid.
void TickGrid::delivered(Instant now) {
  if (now < due_) return;
  const auto since = now - first_;
  const auto periods = since / period_;
  due_ = first_ + (periods + 1) * period_;
}

void cancel_current_operation(BleWorkerHandle& handle) {
  // The same mutex guards the reset at the end of a pull, so the flag cannot be taken away between
  // the test and the store.
  std::lock_guard g(handle.cancel_mutex);
  if (handle.current_cancel) handle.current_cancel->store(true);
}

BleWorker::BleWorker(std::weak_ptr<BleWorkerHandle> handle, std::shared_ptr<RequestQueue> requests,
                     WorkerEnvironment env)
    : handle_(std::move(handle)), requests_(std::move(requests)), env_(std::move(env)) {}

// Each way out passes through finish, which keeps status, queue and grid in step. Failure
// publishes its text and closes the queue, so waiting senders are released; success clears the
// error and starts the grid.
Status BleWorker::start() {
  auto finish = [&](Status outcome) {
    if (auto h = handle_.lock()) {
      std::lock_guard g(h->status.mutex);
      if (outcome.ok()) h->status.status.error.reset();
      else h->status.status.error = outcome.error();
    }
    if (!outcome.ok()) {
      requests_->close();
      stopped_ = true;
    } else {
      grid_.emplace(env_.clock->now());
    }
    return outcome;
  };
  auto adapters = env_.central->adapters(kScanCallLimit);
  if (!adapters.ok()) return finish(err(adapter_error_message(adapters.error())));
  if (adapters.value().empty()) return finish(err("蓝牙不可用：这台电脑没有可用的蓝牙适配器。"));
  // With several adapters, the first one listed is used.
  adapter_ = adapters.value().front();
  auto state = adapter_->state(kScanCallLimit);
  if (!state.ok()) return finish(err(adapter_error_message(state.error())));
  switch (state.value()) {
    case BleAdapter::State::PoweredOn: return finish(ok());
    case BleAdapter::State::PoweredOff: return finish(err("蓝牙已关闭：请先在系统设置中打开蓝牙。"));
    // States other than on and off are all answered with the permission hint.
    default: return finish(err(bluetooth_permission_message()));
  }
}

// Reports the start-up outcome before the first pass, so a creator waiting for it is not held up
// by a probe.
void BleWorker::run(const std::function<void(Status)>& ready) {
  Status s = start();
  if (ready) ready(s);
  if (!s.ok()) return;
  while (run_one_pass()) {
  }
}

// Runs its steps once. The result of stop_scan is ignored, as nothing more will be done with the
// adapter.
void BleWorker::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  if (adapter_) (void)adapter_->stop_scan(kScanCallLimit);
  adapter_.reset();
  grid_.reset();
}

bool BleWorker::run_one_pass() {
  // Without a grid, start() has not succeeded or the worker has shut down.
  if (stopped_ || !grid_) return false;
  std::optional<BleRequest> request;
  const auto next = requests_->wait(*env_.clock, grid_->due(), request);
  // Locked only after the wait, so an idle worker does not keep its handle alive. A request
  // already taken out is dropped here if the owner is gone.
  auto handle = handle_.lock();
  if (!handle) {
    shutdown();
    return false;
  }
  switch (next) {
    case RequestQueue::Next::Deadline:
      // Marked before the probe runs. A probe that outlasts several grid points thus finds one
      // tick due afterwards, not one for each point missed.
      grid_->delivered(env_.clock->now());
      // While an operation is marked busy, the tick is used up without a probe rather than put
      // off.
      if (!handle->busy.load()) run_status_probe(*handle);
      break;
    case RequestQueue::Next::Request:
      if (auto* list = std::get_if<ListRequest>(&*request)) {
        run_list_request(*handle, std::move(*list));
      } else {
        run_pull_request(*handle, std::move(std::get<std::unique_ptr<PullRequest>>(*request)));
      }
      break;
    case RequestQueue::Next::Closed:
      shutdown();
      return false;
  }
  return true;
}

// Connects, reads serial, battery, firmware and recording state, disconnects and publishes the
// result in one go. After connecting, the first failure is kept in probe_error and skips the
// remaining steps, but the flow still reaches the disconnect.
void BleWorker::run_status_probe(BleWorkerHandle& handle) {
  Clock& clock = *env_.clock;
  StatusCell& cell = handle.status;
  ScanOutcome scan = scan_for_recorder(clock, *adapter_, kLocateScan, remembered_, nullptr);
  if (scan.error) {
    std::lock_guard g(cell.mutex);
    cell.status.error = "扫描 TQ19 录音笔失败：" + scan.error->text + "。";
    return;
  }
  if (!scan.found) {
    // Clears the error and leaves the other known values standing; a recorder out of reach is not
    // a fault.
    log_connection_failure(cell, {ConnectionFailure::Kind::NotFound, {}});
    return;
  }
  {
    std::lock_guard g(cell.mutex);
    cell.status.last_seen = clock.now();
    cell.status.rssi = scan.found->properties.rssi;
  }
  BlePeripheral& peripheral = *scan.found->peripheral;
  if (auto c = peripheral.connect(kConnectLimit); !c.ok()) {
    write_stderr_line("[BLE] TQ19 connect failed: " + c.error().text);
    log_connection_failure(cell, classify_connection_failure(true, c.error()));
    return;
  }
  std::optional<std::string> known_serial;
  // Starts from the last known values, so a query that gets no answer does not wipe the battery,
  // charging or firmware already shown.
  DeviceInfo seed;
  {
    std::lock_guard g(cell.mutex);
    known_serial = cell.status.serial;
    seed.battery_percent = cell.status.battery_percent;
    seed.charging = cell.status.charging;
    seed.firmware = cell.status.firmware;
  }
  std::optional<std::string> probe_error;
  std::string write_char, notify_char;
  std::shared_ptr<NotificationStream> stream;
  if (auto d = peripheral.discover_services(kSessionCallLimit); !d.ok()) {
    probe_error = "已发现 TQ19，但服务发现失败：" + d.error().text + "。";
  }
  if (!probe_error) {
    auto w = find_characteristic(peripheral, 0xAE21);
    // If AE21 is missing, its error is passed on and the second lookup is skipped.
    auto n = w ? find_characteristic(peripheral, 0xAE22) : Result<std::string>(err(w.error()));
    if (!w) probe_error = w.error();
    else if (!n) probe_error = n.error();
    else write_char = *w, notify_char = *n;
  }
  if (!probe_error) {
    auto s = peripheral.notifications(kSessionCallLimit);
    if (!s.ok()) {
      probe_error = s.error().kind == BleError::Kind::TimedOut ? std::string("等待 TQ19 状态通知流超时。")
                                                               : "无法接收 TQ19 通知：" + s.error().text + "。";
    } else {
      stream = s.value();
    }
  }
  if (!probe_error) {
    if (auto sub = subscribe_notifications(peripheral, notify_char, "状态"); !sub.ok()) probe_error = sub.error();
  }
  DeviceInfo info = seed;
  std::optional<std::string> first_query_error;
  if (!probe_error) {
    FrameParser parser;
    parser.notify_characteristic = text::ascii_lower(notify_char);
    // Must come from this probe, since an old answer could show a recording that has long ended.
    info.recording.reset();
    info.serial.clear();
    std::uint8_t sequence = 1;
    auto serial = send_query_and_await(clock, peripheral, write_char, *stream, parser, DeviceRequest::serial(), info,
                                       sequence);
    if (!serial.ok()) {
      probe_error = serial.error();
    } else {
      sequence = static_cast<std::uint8_t>(sequence + 1);
      // Another recorder's values must not overwrite the bound one's; only the error is published
      // in that case.
      if (known_serial && *known_serial != info.serial) {
        probe_error = "发现了另一台 TQ19（序列号 " + info.serial + "），已忽略以保持当前设备绑定。";
      }
    }
    if (!probe_error) {
      // These queries are independent: one that fails does not stop the next, and only the first
      // error is kept. The number advances even after a failure, giving 2, 3 and 4, so a late
      // reply is not mistaken for the next query's.
      for (const auto& q : {DeviceRequest::battery(), DeviceRequest::firmware(), DeviceRequest::recording_state()}) {
        auto r = send_query_and_await(clock, peripheral, write_char, *stream, parser, q, info, sequence);
        sequence = static_cast<std::uint8_t>(sequence + 1);
        if (!r.ok() && !first_query_error) first_query_error = r.error();
      }
    }
    if (parser_counters_nonzero(parser)) log_parser_summary(parser);
    // Unsubscribes while the link is up, then drops the stream, and only then is the peripheral
    // disconnected.
    unsubscribe_cleanup(peripheral, notify_char, "AE22");
    stream.reset();
  }
  disconnect_cleanup(peripheral);
  // Taken after the last BLE call, so readers see the old set of values or the new one and never
  // wait for the radio.
  std::lock_guard g(cell.mutex);
  if (probe_error) {
    cell.status.error = *probe_error;
    return;
  }
  cell.status.serial = info.serial;
  cell.status.firmware = info.firmware;
  cell.status.battery_percent = info.battery_percent;
  cell.status.recording = info.recording;
  cell.status.charging = info.charging;
  // Empty when all queries were answered, which clears an older error. Otherwise the values
  // gathered are published along with the first failure.
  cell.status.error = first_query_error;
  // Remembered only after the serial was accepted, since later scans consider this address alone.
  if (!remembered_) remembered_ = scan.found->properties.address;
}

// Each failure still runs down to the reply, and a recorder that was connected is closed first,
// whether or not its session opened.
void BleWorker::run_list_request(BleWorkerHandle& handle, ListRequest request) {
  TransportContext ctx{*env_.clock, *adapter_, handle.status};
  Result<std::vector<DeviceRecording>> result = err("");
  auto located = locate_recorder(ctx, remembered_, nullptr);
  if (!located) {
    result = err(located.error());
  } else {
    BlePeripheral& peripheral = *located->peripheral;
    auto session = open_recorder_session(ctx, peripheral);
    if (!session) {
      result = err(session.error());
    } else {
      // An open session means the serial matched or was bound just now, so the address can be
      // trusted for later scans.
      if (!remembered_) remembered_ = located->properties.address;
      result = collect_file_list(*env_.clock, peripheral, *session, nullptr);
      session->notifications.reset();
    }
    close_recorder_session(peripheral);
  }
  // Cleared before the reply, because the reply may lead straight to another request.
  handle.busy.store(false);
  if (request.reply) request.reply(std::move(result));
}

// Downloads one recording into memory and then writes it to the staging folder. The main part is a
// lambda, so each early return sets the result and falls through to the one ending below, which
// closes the connection, removes the temporary file, emits Finished and replies.
void BleWorker::run_pull_request(BleWorkerHandle& handle, std::unique_ptr<PullRequest> req) {
  Clock& clock = *env_.clock;
  const CancelFlag& cancel = req->cancel;
  Result<PullOutcome> result = err("");
  std::uint64_t total = 0;
  bool finished_event = false;  // Finished already emitted
  const fs::path staging(req->staging_folder);
  fs::path temp;
  bool temp_known = false;
  std::shared_ptr<BlePeripheral> peripheral;
  std::optional<RecorderSession> session;

  [&] {
    // Preparation.
    auto staging_file = check_pull_file_name(staging, req->name);
    if (!staging_file) {
      result = err(staging_file.error());
      return;
    }
    struct stat st{};
    // A recording already in the folder is answered without touching the recorder. Finished is
    // emitted here, and the flag keeps the ending from sending it twice.
    if (::stat(staging_file->c_str(), &st) == 0) {
      PullOutcome outcome = already_pulled_result(*staging_file);
      emit_pull_progress(req->app, pull_finished(outcome.bytes, outcome.bytes, outcome));
      finished_event = true;
      result = std::move(outcome);
      return;
    }
    {
      std::error_code ec;
      fs::create_directories(staging, ec);
      if (ec) {
        result = err("无法创建收件箱 " + text::lossy_utf8(staging.native()) + "：" +
                     text::os_error_text(ec.value()) + "。");
        return;
      }
    }
    temp = pull_temp_path(staging, req->name);
    // From here on the ending may delete the temporary file; before this the path is still empty.
    temp_known = true;
    ::unlink(temp.c_str());

    // Connection.
    TransportContext ctx{clock, *adapter_, handle.status};
    auto located = locate_recorder(ctx, remembered_, cancel);
    if (!located) {
      result = err(located.error());
      return;
    }
    peripheral = located->peripheral;
    auto opened = open_recorder_session(ctx, *peripheral);
    if (!opened) {
      result = err(opened.error());
      return;
    }
    session.emplace(std::move(*opened));
    if (!remembered_) remembered_ = located->properties.address;

    // Finding the recording.
    auto list = collect_file_list(clock, *peripheral, *session, cancel);
    if (!list) {
      result = err(list.error());
      return;
    }
    std::optional<DeviceRecording> entry;
    // The name must match exactly; the first such entry is taken, and its size becomes the
    // expected length.
    for (auto& e : *list) {
      if (e.name == req->name) {
        entry = std::move(e);
        break;
      }
    }
    if (!entry) {
      result = err("TQ19 上找不到录音“" + req->name + "”。");
      return;
    }
    total = entry->size;
    // Looked at again because connecting and listing take time, in which the file may have
    // appeared. This time the ending emits Finished.
    if (::stat(staging_file->c_str(), &st) == 0) {
      result = already_pulled_result(*staging_file);
      return;
    }
    emit_pull_progress(req->app, pull_started(entry->name, entry->size));

    // Transfer.
    TransferStart start = start_recording_transfer(entry->name, entry->size);
    RecordingTransfer& transfer = start.transfer;
    if (auto s = send_file_request(*peripheral, *session, start.first_request); !s.ok()) {
      result = err(s.error());
      return;
    }
    // The idle time is counted from here; good frames and repeated requests reset it.
    Instant last_data = clock.now();
    std::optional<Instant> last_progress;
    while (true) {
      if (cancelled(cancel)) {
        result = err(kPullCancelledText);
        return;
      }
      // The frames of one notification are boiled down to this single step, which is acted on
      // after all of them have been read.
      SessionStep outcome = step::Continue{};
      GattNotification n;
      const auto wait = session->notifications->next(kListWait, n);
      if (wait == NotificationStream::Wait::Ended) {
        result = err(kStreamEndedText);
        return;
      }
      if (wait == NotificationStream::Wait::TimedOut) {
        outcome = recording_transfer_step(transfer, IdleTick{whole_ms_between(last_data, clock.now())});
      } else {
        auto results =
            feed_notification(session->parser, Notification{text::ascii_lower(n.characteristic), std::move(n.value)});
        // The bytes did not complete a frame. The idle time keeps running, since last_data is left
        // as it is.
        if (results.empty()) continue;
        for (auto& r : results) {
          // Once a new request is due, further results of the same notification are passed over.
          // Frames of type 2 with command 4 still reach the transfer, but the step they return is
          // ignored, so the pending request stands.
          if (std::holds_alternative<step::SendRequest>(outcome)) {
            if (auto* frame = std::get_if<DeviceFrame>(&r)) {
              if (frame->data_type == 2 && frame->command == 4) (void)recording_transfer_step(transfer, *frame);
            }
            continue;
          }
          SessionStep s = step::Continue{};
          if (auto* frame = std::get_if<DeviceFrame>(&r)) {
            last_data = clock.now();
            s = recording_transfer_step(transfer, *frame);
          } else {
            log_frame_error("AE22", std::get<FrameError>(r));
            // A damaged frame is presented as a full idle period of 10,000 ms, so the transfer
            // reacts at once instead of waiting for real silence. last_data is not touched.
            s = recording_transfer_step(transfer, IdleTick{kSessionIdleLimitMs});
          }
          // Continue does not replace an earlier step, so progress made by one frame is not lost
          // when the next has nothing to report.
          if (!std::holds_alternative<step::Continue>(s)) outcome = std::move(s);
          if (std::holds_alternative<step::Complete>(outcome) || std::holds_alternative<step::Failed>(outcome)) break;
        }
      }
      if (auto* p = std::get_if<step::Progress>(&outcome)) {
        const Instant now = clock.now();
        // Limits progress events to the first, the final one and otherwise one per second: steps
        // at 0, 0.4 and 1.1 s give events at 0 and 1.1.
        if (!last_progress || p->received == p->expected || now - *last_progress >= std::chrono::seconds(1)) {
          emit_pull_progress(req->app, pull_progress(p->received, p->expected));
          last_progress = now;
        }
      } else if (auto* send = std::get_if<step::SendRequest>(&outcome)) {
        if (auto s = send_file_request(*peripheral, *session, send->request); !s.ok()) {
          result = err(s.error());
          return;
        }
        // The repeated request gets a full idle period of its own.
        last_data = clock.now();
      } else if (std::holds_alternative<step::Complete>(outcome)) {
        if (parser_counters_nonzero(session->parser)) log_parser_summary(session->parser);
        break;
      } else if (auto* failed = std::get_if<step::Failed>(&outcome)) {
        // Giving up on a transfer counts as an outcome with a warning, not as an error. The ending
        // therefore still emits Finished, with the bytes received against the listed size.
        if (transfer.abandoned) {
          PullOutcome give_up;
          give_up.warning = failed->text + " 已删除临时文件，未放入收件箱（" + std::to_string(transfer.received) + "/" +
                            std::to_string(transfer.expected) + " 字节）。";
          give_up.bytes = transfer.received;
          result = std::move(give_up);
        } else {
          result = err(failed->text);
        }
        return;
      }
    }

    // Disk step (the worker's own thread stands in for the blocking pool).
    if (cancelled(cancel)) {
      result = err(kPullCancelledText);
      return;
    }
    Bytes data = std::move(transfer.data);
    // An exception leaving the lambda would skip the ending, and with it the disconnect, the reset
    // of busy and the reply.
    try {
      result = write_pulled_recording(req->staging_folder, req->name, temp, data, entry->size, cancel);
    } catch (const std::exception& e) {
      result = err(std::string("BLE 文件落盘任务失败：") + e.what());
    }
  }();

  // End.
  if (session) {
    // The stream goes before the unsubscribe and disconnect, as in the other operations.
    session->notifications.reset();
    session.reset();
  }
  if (peripheral) close_recorder_session(*peripheral);
  // Also removed when a cancel arrives after the write succeeded; in that case the result itself
  // is left as it is.
  if (temp_known && (!result.ok() || cancelled(cancel))) ::unlink(temp.c_str());
  if (result.ok() && !finished_event) emit_pull_progress(req->app, pull_finished(result->bytes, total, *result));
  {
    // Reset while busy is still set. Done later, it could wipe the flag of an operation that had
    // started in the meantime.
    std::lock_guard g(handle.cancel_mutex);
    handle.current_cancel.reset();
  }
  // The reply comes last, after Finished and with busy cleared, so its receiver can ask for the
  // next operation at once.
  handle.busy.store(false);
  if (req->reply) req->reply(std::move(result));
}

// Starts the worker on a detached thread and returns its handle at once; the outcome of the
// start-up arrives through ready, on the worker's thread.
std::shared_ptr<BleWorkerHandle> spawn_ble_worker(WorkerEnvironment env, std::function<void(Status)> ready) {
  auto handle = std::make_shared<BleWorkerHandle>();
  handle->clock = env.clock;
  std::weak_ptr<BleWorkerHandle> weak = handle;
  // A strong reference of the thread's own, so the queue can still be closed and its requests
  // answered after the handle is gone.
  std::shared_ptr<RequestQueue> queue = handle->requests;
  std::thread([weak, queue, env = std::move(env), ready = std::move(ready)]() mutable {
    bool reported = false;
    const std::function<void(Status)> report = [&](Status outcome) {
      // Passes on the first outcome only. If the worker started well and fails later, ended()
      // reports again and that second call is dropped.
      if (reported) return;
      reported = true;
      if (ready) ready(std::move(outcome));
    };
    // The worker is gone for good: the status says so, every request still
    // queued is answered, and a creator still waiting for the start-up is
    // released.
    const auto ended = [&](const std::string& why) {
      write_stderr_line("[BLE] worker ended: " + why);
      if (auto h = weak.lock()) {
        std::lock_guard g(h->status.mutex);
        h->status.status.error = kWorkerStoppedText;
      }
      // The status is set before this, so whoever is answered by the closing queue already sees
      // that the worker has stopped.
      queue->close();
      report(err(kWorkerStoppedText));
    };
    // An exception leaving a thread function would end the whole program, so both handlers turn it
    // into a stopped worker. A normal return from run does not pass through ended().
    try {
      BleWorker worker(weak, queue, std::move(env));
      worker.run(report);
    } catch (const std::exception& e) {
      ended(e.what());
    } catch (...) {
      ended("unknown failure");
    }
  }).detach();
  return handle;
}

}  // namespace quor::ble
