#include "shell/exit/exit_confirmation.hpp"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/runtime.hpp"
#include "workspace/root.hpp"

namespace quor::exit_confirmation {

namespace {

struct Settings {
  std::mutex mutex;
  runtime_exit::AppExit app_exit;
  DialogPresenter presenter;
  std::function<bool()> session_check;
  ExitWork work;
  std::chrono::milliseconds watchdog{5000};
  runtime_exit::ExitTimings timings;
};
Settings& settings() {
  static Settings s;
  return s;
}

constexpr std::chrono::milliseconds kSlotLookLimit{500};

std::atomic<bool>& exit_begun() {
  static std::atomic<bool> begun{false};
  return begun;
}

void exit_watchdog(std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  ::_exit(0);
}

bool work_running() {
  std::function<bool()> running;
  {
    std::lock_guard lock(settings().mutex);
    running = settings().work.running;
  }
  try {
    return running && running();
  } catch (...) {
    return false;
  }
}

// The watchdog and the runtime's exit task, started once: by the end of the
// local exit work or, failing that, by its limit.
struct ExitStart {
  std::once_flag once;
  runtime_exit::AppExit app_exit;
  std::chrono::milliseconds watchdog;
  runtime_exit::ExitTimings timings;

  void go() {
    std::call_once(once, [this] {
      try {
        std::thread(exit_watchdog, watchdog).detach();
      } catch (...) {
        // No watchdog: the orderly exit still ends the process (its own waits are bounded).
      }
      async::spawn(runtime_exit::prepare_runtime_exit(app_exit, timings), "runtime exit");
    });
  }
};

async::Task<void> finish_work_then_exit(std::function<async::Task<void>()> finish, std::shared_ptr<ExitStart> start) {
  try {
    auto task = finish();
    co_await std::move(task);
  } catch (...) {
  }
  start->go();
}

void default_presenter(std::function<void(bool)> answer) {
  async::post_to_main([answer = std::move(answer)]() mutable { show_gtk_exit_dialog(std::move(answer)); });
}

bool session_running() {
  std::function<bool()> check;
  {
    std::lock_guard lock(settings().mutex);
    check = settings().session_check;
  }
  try {
    return check ? check() : workspace::any_session_running();
  } catch (...) {
    return false;
  }
}

}  // namespace

void set_app_exit(runtime_exit::AppExit exit) {
  std::lock_guard lock(settings().mutex);
  settings().app_exit = std::move(exit);
}

void set_exit_dialog_presenter(DialogPresenter presenter) {
  std::lock_guard lock(settings().mutex);
  settings().presenter = std::move(presenter);
}

void set_exit_session_check(std::function<bool()> check) {
  std::lock_guard lock(settings().mutex);
  settings().session_check = std::move(check);
}

void set_exit_work(ExitWork work) {
  std::lock_guard lock(settings().mutex);
  settings().work = std::move(work);
}

void set_exit_limits(std::chrono::milliseconds watchdog, runtime_exit::ExitTimings timings) {
  std::lock_guard lock(settings().mutex);
  settings().watchdog = watchdog;
  settings().timings = timings;
}

bool on_run_event() {
  auto& flag = runtime::exit_flag();
  if (flag.load() == 2) return false;
  std::uint8_t expected = 0;
  if (!flag.compare_exchange_strong(expected, 1)) return true;
  async::spawn(confirm_exit(), "exit confirmation");
  return true;
}

async::Task<void> confirm_exit() {
  // A runtime start in progress is pending work: the dialog shows at once
  // instead of waiting for the banner. Otherwise the slot, then (released)
  // the pending table, never both at once. Others take the slot only for a
  // moment (the line writer does every few hundred milliseconds while a
  // transcription runs), so it is awaited, briefly: a start that began
  // meanwhile keeps it longer and counts as pending.
  bool pending = runtime::runtime_start_in_progress();
  runtime::DaemonRef daemon;
  if (!pending) {
    auto& slot = runtime::runtime_daemon_slot();
    auto locking = slot.mutex.lock();
    auto guard = co_await async::with_timeout(std::move(locking), kSlotLookLimit);
    if (!guard) {
      pending = true;
    } else {
      daemon = slot.daemon;
    }
  }
  if (!pending && daemon) pending = runtime::runtime_daemon_has_pending(daemon);
  daemon.reset();
  if (!pending) pending = work_running();
  if (!pending) pending = co_await async::run_blocking(session_running);
  if (!pending) {
    begin_exit();
    co_return;
  }
  DialogPresenter presenter;
  {
    std::lock_guard lock(settings().mutex);
    presenter = settings().presenter;
  }
  if (!presenter) presenter = default_presenter;
  presenter([](bool exit_chosen) { on_exit_dialog_answer(exit_chosen); });
}

void on_exit_dialog_answer(bool exit_chosen) {
  if (exit_begun().load()) return;  // a signal began the exit meanwhile
  if (exit_chosen) {
    begin_exit();
    return;
  }
  runtime::exit_flag().store(0);
}

void begin_exit() {
  bool expected = false;
  if (!exit_begun().compare_exchange_strong(expected, true)) return;
  auto start = std::make_shared<ExitStart>();
  ExitWork work;
  {
    std::lock_guard lock(settings().mutex);
    start->app_exit = settings().app_exit;
    start->watchdog = settings().watchdog;
    start->timings = settings().timings;
    work = settings().work;
  }
  if (!work.finish) {
    start->go();
    return;
  }
  // The limit is kept by a thread of its own, whatever the async runtime does.
  try {
    std::thread([start, limit = work.limit] {
      std::this_thread::sleep_for(limit);
      start->go();
    }).detach();
  } catch (...) {
    start->go();
    return;
  }
  async::spawn(finish_work_then_exit(std::move(work.finish), start), "exit work");
}

void begin_exit_from_signal() {
  auto& flag = runtime::exit_flag();
  std::uint8_t expected = 0;
  if (!flag.compare_exchange_strong(expected, 1) && expected == 2) return;
  begin_exit();
}

}  // namespace quor::exit_confirmation
