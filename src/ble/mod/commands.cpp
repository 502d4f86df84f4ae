/*
 * Runs the device commands against one lazily created Bluetooth worker. A list or pull claims the
 * handle's busy flag, queues a request and answers through a callback wrapped to fire at most
 * once; a guard shared with the request answers in its place if the request is dropped. A pull
 * goes on from the worker to a blocking thread, where the staged file becomes a WAV. The
 * environment factory is read when the worker is created, so it must be installed before the first
 * command that needs one.
 */
#include "ble/mod/commands.hpp"

#include <errno.h>
#include <unistd.h>

#include <limits>
#include <thread>

#include "platform/core/shared_cell.hpp"
#include "platform/text/text.hpp"
#include "tq19_opus/json_text.hpp"

namespace quor::ble {
namespace {

using tq19::json_string;

constexpr const char* kBusyText = "已有一个 TQ19 文件操作正在进行。";

// Both cells are constant-initialised, so they can be used from other static initialisers whatever
// the order of those.
constinit SharedCell<std::function<WorkerEnvironment()>> g_environment_factory;
constinit SharedCell<std::function<void(std::function<void()>)>> g_blocking_runner;

WorkerEnvironment make_environment() {
  if (const auto factory = g_environment_factory.get()) return (*factory)();
  return WorkerEnvironment{make_bluez_central(), std::make_shared<SteadyClock>()};
}

void run_blocking(std::function<void()> fn) {
  if (const auto runner = g_blocking_runner.get()) {
    (*runner)(std::move(fn));
    return;
  }
  // An exception leaving a thread's function would terminate the process, so both handlers log it
  // and let the thread end.
  std::thread([fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      write_stderr_line(std::string("[BLE] blocking task failed: ") + e.what());
    } catch (...) {
      write_stderr_line("[BLE] blocking task failed: unknown failure");
    }
  }).detach();
}

template <class T>
std::string opt_number(const std::optional<T>& v) {
  // std::to_string promotes the 8-bit fields to int, so a battery level of 87 prints as 87 and not
  // as a character.
  return v ? std::to_string(*v) : "null";
}
std::string opt_text(const std::optional<std::string>& v) { return v ? json_string(*v) : "null"; }

// Calls `fn` at most once, whichever copy runs it.
template <class T>
std::function<void(T)> once(std::function<void(T)> fn) {
  auto slot = std::make_shared<std::pair<std::mutex, std::function<void(T)>>>();
  slot->second = std::move(fn);
  // Copies of the returned function share the slot. The first call empties it under the lock and
  // runs the callback after unlocking, so the callback may take its time or call back in without
  // deadlock; later calls find nothing to run.
  return [slot](T value) {
    std::function<void(T)> f;
    {
      std::lock_guard g(slot->first);
      f = std::move(slot->second);
      slot->second = nullptr;
    }
    if (f) f(std::move(value));
  };
}

void clear_cancel_slot(BleWorkerHandle& handle) {
  std::lock_guard g(handle.cancel_mutex);
  handle.current_cancel.reset();
}

// Steps 12 to 15 of the pull command, on a blocking thread.
Result<PullResult> finish_pull(const tq19::RecordingsWorkspace& workspace, const fs::path& staging_folder,
                               const fs::path& wav_path, const PullOutcome& outcome) {
  PullResult out;
  out.bytes = outcome.bytes;
  out.skipped = outcome.skipped;
  out.warning = outcome.warning;
  // Without a path there is no staged file to convert, so the outcome passes through with its byte
  // count and warning.
  if (!outcome.path) return out;
  auto staging_file = tq19::check_ble_staging_file(workspace, staging_folder, fs::path(*outcome.path));
  if (!staging_file) return err(staging_file.error());
  // The error is only a starting value that lets the variable outlive the try block; each way out
  // of that block replaces it or returns.
  Result<tq19::Tq19ConversionResult> converted = err("");
  try {
    converted = tq19::convert_tq19_opus_to_wav(*staging_file, wav_path);
  } catch (const std::exception& e) {
    return err(std::string("TQ19 decode task failed after Bluetooth pull: ") + e.what());
  }
  if (!converted) return err(converted.error());
  // The staged file goes only after the conversion has succeeded, so a failed conversion leaves it
  // for another attempt. A failed removal is reported as an error although the WAV already exists.
  if (::unlink(staging_file->c_str()) != 0) {
    return err("TQ19 WAV was created, but Bluetooth staging file cleanup failed: " + text::os_error_text(errno));
  }
  out.path = converted->path;
  // Skipped is true if either stage found its result already there, the download or the
  // conversion.
  out.skipped = outcome.skipped || converted->skipped;
  return out;
}

}  // namespace

std::string to_json_text(const BleStatus& s) {
  return std::string("{\"supported\":") + (s.supported ? "true" : "false") +
         ",\"last_seen_ms_ago\":" + opt_number(s.last_seen_ms_ago) +
         ",\"battery_percent\":" + opt_number(s.battery_percent) + ",\"charging\":" + (s.charging ? "true" : "false") +
         ",\"recording\":" + opt_number(s.recording) + ",\"rssi\":" + opt_number(s.rssi) +
         ",\"serial\":" + opt_text(s.serial) + ",\"firmware\":" + opt_text(s.firmware) +
         ",\"error\":" + opt_text(s.error) + "}";
}

std::string to_json_text(const TransferAdvice& a) {
  return std::string("{\"recommend_usb\":") + (a.recommend_usb ? "true" : "false") +
         ",\"eta_seconds\":" + std::to_string(a.eta_seconds) + ",\"size_bytes\":" + std::to_string(a.size_bytes) + "}";
}

BleStatus build_ble_status(const DeviceStatus& status, Instant now) {
  BleStatus out;
  out.supported = true;
  if (status.last_seen) out.last_seen_ms_ago = whole_ms_between(*status.last_seen, now);
  out.battery_percent = status.battery_percent;
  out.charging = status.charging;
  out.recording = status.recording;
  out.rssi = status.rssi;
  out.serial = status.serial;
  out.firmware = status.firmware;
  out.error = status.error;
  return out;
}

BleStatus ble_status_snapshot(BleWorkerHandle& handle, Clock& clock) {
  // The lock covers the whole copy, so the fields belong to one moment and are not mixed with a
  // later update.
  std::lock_guard g(handle.status.mutex);
  return build_ble_status(handle.status.status, clock.now());
}

void set_worker_environment_factory(std::function<WorkerEnvironment()> factory) {
  g_environment_factory.set(share_callback(std::move(factory)));
}

void set_blocking_runner(std::function<void(std::function<void()>)> runner) {
  g_blocking_runner.set(share_callback(std::move(runner)));
}

namespace {
// The creator's wait for the start-up: delivered once both the handle is
// stored and the worker has reported.
struct PendingStart {
  std::mutex mutex;
  std::shared_ptr<BleWorkerHandle> handle;
  bool ready = false;
  std::function<void(std::shared_ptr<BleWorkerHandle>)> done;
  // Called with the lock held after each of the two events; whichever comes second passes the test
  // and delivers. It empties the fields and unlocks before calling out, so the callback does not
  // run under this mutex and cannot run twice.
  void deliver_if_complete(std::unique_lock<std::mutex>& lock) {
    if (!ready || !handle || !done) return;
    auto f = std::move(done);
    auto h = std::move(handle);
    done = nullptr;
    lock.unlock();
    f(std::move(h));
  }
};
}  // namespace

void ensure_ble_worker(BleState& state, std::function<void(std::shared_ptr<BleWorkerHandle>)> done) {
  std::shared_ptr<BleWorkerHandle> existing;
  std::shared_ptr<PendingStart> pending;
  {
    // The lock stays held while the worker is created, so two first callers cannot start two
    // workers.
    std::lock_guard g(state.mutex);
    if (state.handle) {
      existing = state.handle;
    } else {
      pending = std::make_shared<PendingStart>();
      pending->done = std::move(done);
      // The start-up report may arrive before spawn_ble_worker has returned the handle, so it only
      // marks the start as ready; the handle is added further down, outside the state lock.
      state.handle = spawn_ble_worker(make_environment(), [pending](Status) {
        std::unique_lock lock(pending->mutex);
        pending->ready = true;
        pending->deliver_if_complete(lock);
      });
      existing = state.handle;
    }
  }
  // With a worker already there, the callback runs at once on the calling thread, after the state
  // lock has been released.
  if (!pending) return done(std::move(existing));
  std::unique_lock lock(pending->mutex);
  pending->handle = std::move(existing);
  pending->deliver_if_complete(lock);
}

void ble_status(BleState& state, std::function<void(BleStatus)> done) {
  ensure_ble_worker(state, [done = std::move(done)](std::shared_ptr<BleWorkerHandle> handle) {
    done(ble_status_snapshot(*handle, *handle->clock));
  });
}

void ble_list_files(BleState& state, std::function<void(Result<std::vector<DeviceRecording>>)> done) {
  using Reply = Result<std::vector<DeviceRecording>>;
  auto finish = once<Reply>(std::move(done));
  ensure_ble_worker(state, [finish](std::shared_ptr<BleWorkerHandle> handle) {
    bool expected = false;
    // The exchange lets one operation in and turns the others away with the busy text instead of
    // queueing them.
    if (!handle->busy.compare_exchange_strong(expected, true)) {
      finish(err(kBusyText));
      return;
    }
    // The reply channel: answering it twice is impossible, and a reply that
    // never comes (the request dropped unanswered) ends the command.
    struct Guard {
      std::function<void(Reply)> finish;
      // The reference is weak because the request holding this guard sits in a queue the handle
      // refers to; a strong one could keep the handle alive through its own queue.
      std::weak_ptr<BleWorkerHandle> handle;
      bool answered = false;
      ~Guard() {
        if (answered) return;
        if (auto h = handle.lock()) h->busy.store(false);
        finish(err("TQ19 文件列表任务意外结束。"));
      }
    };
    auto guard = std::make_shared<Guard>();
    guard->finish = finish;
    guard->handle = handle;
    ListRequest request{[guard](Reply reply) {
      // Set before the callback runs, so the destructor neither clears busy nor answers again.
      guard->answered = true;
      guard->finish(std::move(reply));
    }};
    BleRequest message{std::move(request)};
    if (!handle->requests->send(std::move(message))) {
      // The guard counts as answered so that its destructor, which runs later, cannot clear a busy
      // flag that another command has claimed by then.
      guard->answered = true;
      handle->busy.store(false);
      finish(err(kWorkerStoppedText));
    }
  });
}

TransferAdvice ble_advise(std::uint64_t size_bytes) {
  // The limit itself still counts as fine for Bluetooth: 240000 bytes gives no USB advice and an
  // estimate of 39 seconds, while 240001 bytes recommends USB.
  return TransferAdvice{size_bytes > 240000, transfer_eta_seconds(size_bytes), size_bytes};
}

void ble_cancel_pull(BleState& state) {
  std::lock_guard g(state.mutex);
  // Without a worker nothing can be running, so the call does nothing and does not create one.
  if (state.handle) cancel_current_operation(*state.handle);
}

void ble_pull_file(BleState& state, EventEmitter app, const tq19::RecordingsWorkspace& workspace, std::string name,
                   std::function<void(Result<PullResult>)> done) {
  auto finish = once<Result<PullResult>>(std::move(done));
  // Folders and name are checked before a worker exists or busy is claimed, so a bad request is
  // refused without starting Bluetooth.
  auto folders = tq19::current_recorder_folders(workspace);
  if (!folders) return finish(err(folders.error()));
  auto wav_path = tq19::tq19_wav_name(folders->wav_folder, name);
  if (!wav_path) return finish(err(wav_path.error()));
  const fs::path staging = folders->staging_folder;
  const fs::path wav = *wav_path;
  ensure_ble_worker(state, [finish, app = std::move(app), workspace, name = std::move(name), staging,
                            wav](std::shared_ptr<BleWorkerHandle> handle) mutable {
    const std::string staging_text = text::lossy_utf8(staging.native());
    bool expected = false;
    if (!handle->busy.compare_exchange_strong(expected, true)) return finish(err(kBusyText));
    // Each pull gets a fresh flag, so a cancel meant for an earlier pull cannot stop this one. It
    // goes into the slot only after busy is won; otherwise a refused pull would replace the
    // running one's flag and make that one impossible to cancel.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard g(handle->cancel_mutex);
      handle->current_cancel = cancel;
    }
    struct Guard {
      std::function<void(Result<PullResult>)> finish;
      std::weak_ptr<BleWorkerHandle> handle;
      bool answered = false;
      ~Guard() {
        if (answered) return;
        if (auto h = handle.lock()) {
          clear_cancel_slot(*h);
          h->busy.store(false);
        }
        finish(err("TQ19 文件拉取任务意外结束。"));
      }
    };
    auto guard = std::make_shared<Guard>();
    guard->finish = finish;
    guard->handle = handle;
    auto request = std::make_unique<PullRequest>();
    request->app = std::move(app);
    request->name = std::move(name);
    request->staging_folder = staging_text;
    request->cancel = cancel;
    request->reply = [guard, workspace, staging, wav](Result<PullOutcome> reply) {
      // From here the answer belongs to this path, so the guard's destructor stays silent. The job
      // below holds the guard too, since it needs its callback after the request is gone.
      guard->answered = true;
      if (!reply) return guard->finish(err(reply.error()));
      // Conversion and clean-up are blocking file work: off the worker.
      run_blocking([guard, workspace, staging, wav, outcome = std::move(reply).value()] {
        Result<PullResult> r = err("");
        try {
          r = finish_pull(workspace, staging, wav, outcome);
        } catch (const std::exception& e) {
          r = err(std::string("TQ19 decode task failed after Bluetooth pull: ") + e.what());
        }
        guard->finish(std::move(r));
      });
    };
    BleRequest message{std::move(request)};
    if (!handle->requests->send(std::move(message))) {
      guard->answered = true;
      clear_cancel_slot(*handle);
      handle->busy.store(false);
      finish(err(kWorkerStoppedText));
    }
  });
}

void quor_import_tq19_file(const tq19::RecordingsWorkspace& workspace, std::string src_path, std::string dest_path,
                           std::function<void(Result<tq19::Tq19ConversionResult>)> done) {
  auto finish = once<Result<tq19::Tq19ConversionResult>>(std::move(done));
  // Everything is captured by value because the job can outlive the caller's arguments, the
  // workspace reference among them.
  run_blocking([workspace, src = std::move(src_path), dest = std::move(dest_path), finish] {
    try {
      finish(tq19::import_tq19_file(workspace, src, dest));
    } catch (const std::exception& e) {
      // If the callback itself throws inside the try block, this second call does nothing, because
      // the wrapper has already been emptied.
      finish(err(std::string("TQ19 import task failed: ") + e.what()));
    }
  });
}

}  // namespace quor::ble
