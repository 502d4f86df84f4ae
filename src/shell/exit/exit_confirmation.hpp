#pragma once
// Closing the window or asking the application to exit never takes effect at
// once: the request is held back, and the exit begins only when nothing is
// running or the user confirms it in a dialog. Once begun, the process ends
// with exit code 0 within 5 seconds whatever still runs.
//
// Hookup (start-up):
//   set_app_exit([host](int code) { host->request_exit(code); });
//   shell->set_run_event_hook([](shell::RunEvent) { return exit_confirmation::on_run_event(); });
//   install_exit_signal_handlers();   // once the GTK main context exists
//
// exit_flag (runtime::exit_flag()): 0 running, 1 exit requested (the
// confirmation runs, the dialog is open, or the exit is under way), 2 exit
// approved. Any value but 0 refuses runtime requests.

#include <chrono>
#include <functional>

#include "platform/async/async.hpp"
#include "runtime/exit/exit_flow.hpp"

namespace quor::exit_confirmation {

inline constexpr const char* kDialogTitle = "是否退出 Quor？";
inline constexpr const char* kDialogMessage =
    "Quor 仍有任务在运行。现在退出会终止这些任务，已保存到本地的内容会在下次启动后继续同步。";
inline constexpr const char* kExitLabel = "退出";
inline constexpr const char* kKeepWaitingLabel = "继续等待";

// The application's exit (the shell's request_exit; any thread).
void set_app_exit(runtime_exit::AppExit exit);

// Shows the exit dialog without waiting; `answer` is called once with
// whether the exit button was chosen. Default: the GTK message dialog, shown
// on the main thread.
using DialogPresenter = std::function<void(std::function<void(bool exit_chosen)> answer)>;
void set_exit_dialog_presenter(DialogPresenter presenter);

// Whether a local session runs (default workspace::any_session_running).
void set_exit_session_check(std::function<bool()> check);

// Local work that must be finished before the process may end (a running
// recording): while `running` answers true, an exit asks first, like a
// pending runtime request; whatever way the exit begins, `finish` is awaited
// (at most `limit`) before the watchdog and the runtime's exit task start.
struct ExitWork {
  std::function<bool()> running;
  std::function<async::Task<void>()> finish;
  std::chrono::milliseconds limit{0};
};
void set_exit_work(ExitWork work);

// Limits (tests shorten them): the watchdog's delay and the exit task's.
void set_exit_limits(std::chrono::milliseconds watchdog, runtime_exit::ExitTimings timings);

// A close request of the window or an exit request of the application (the
// process plugin's exit included). True: hold the request back.
bool on_run_event();

async::Task<void> confirm_exit();
void on_exit_dialog_answer(bool exit_chosen);
// Finishes the local exit work (bounded), then starts the 5-second watchdog
// thread and the runtime's exit task. Acts once; returns at once.
void begin_exit();

// SIGTERM, SIGHUP and SIGINT: nobody may be there to answer a dialog, so the
// exit begins at once (exit_flag 1, begin_exit once).
void begin_exit_from_signal();
// Installs the three signals on the GLib main context. False on failure.
bool install_exit_signal_handlers();

// The GTK message dialog itself (main thread only); the answer as above.
void show_gtk_exit_dialog(std::function<void(bool exit_chosen)> answer);
// GTK response ids that count as the exit button.
bool gtk_response_is_exit(int response);

}  // namespace quor::exit_confirmation
