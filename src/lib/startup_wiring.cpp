// Start-up pieces registered from outside the shell's own library.
#include <atomic>
#include <chrono>
#include <memory>

#include "audio_recorder/capture/capture_log.hpp"
#include "audio_recorder/pcm_tap.hpp"
#include "audio_recorder/recorder_commands.hpp"
#include "audio_recorder/recorder_state.hpp"
#include "audio_recorder/recording_record.hpp"
#include "platform/async/async.hpp"
#include "platform/core/managed_state.hpp"
#include "lib/setup_hook.hpp"
#include "platform/log/log_file.hpp"
#include "runtime/line_channel.hpp"
#include "runtime/login/login.hpp"
#include "shell/exit/exit_confirmation.hpp"
#include "shell/setup.hpp"

namespace quor::lib {

namespace {

// What the page runs when the exit begins: it writes what it still holds only
// in memory (a draft typed within its save delay). Its wait is bounded well
// inside the exit's own limits.
constexpr const char* kPageExitScript = "window.__quorBeforeExit?.()";
constexpr std::chrono::milliseconds kPageSaveLimit{1000};

// Set once by the setup step, read by the exit flow on the executor.
std::atomic<shell::PluginHost*> g_page_host{nullptr};

async::Task<void> let_page_save() {
  shell::PluginHost* host = g_page_host.load();
  if (host == nullptr) co_return;
  auto [tx, rx] = async::oneshot<bool>();
  auto sender = std::make_shared<async::OneshotSender<bool>>(std::move(tx));
  host->run_page_script(kPageExitScript, [sender] { sender->send(true); });
  auto saved = rx.recv();
  (void)co_await async::with_timeout(std::move(saved), kPageSaveLimit);
}

}  // namespace

void wire_startup() {
  // The setup step: application data folder, deployment binding, install
  // fingerprint, base folder. The application handle needs no cell of its
  // own here: the shell installs the process-wide event sink (app_events)
  // when it creates the window, before this step runs.
  set_setup_step([](const SetupInput& in) -> Status {
    shell::SetupOptions options;
    options.app_data_folder = shell::app_data_folder(in.identifier);
    options.version = in.version;
    QUOR_TRY_STATUS(shell::run_setup_step(options));
    // The exit flow ends the application through the shell once it is allowed to.
    shell::PluginHost* host = in.app;
    exit_confirmation::set_app_exit([host](int code) { host->request_exit(code); });
    g_page_host.store(host);
    exit_confirmation::install_exit_signal_handlers();
    // A recording finished by the last exit, or left by a crash, is reported
    // to the page like any finished recording.
    if (auto recorder = managed_states().get<audio::RecorderState>(); recorder && options.app_data_folder) {
      audio::set_recording_record_folder(*options.app_data_folder / "recorder");
      async::spawn(audio::restore_recorded_outcome(*recorder), "recording restore");
    }
    return ok();
  });
  // Live-transcription audio travels as ready-made lines on the runtime's input.
  audio::set_runtime_line_sink([](std::string line) { return runtime::send_runtime_line(std::move(line)); });

  // The recorder's capture diagnostics go into the application log.
  audio::set_capture_logger({
      [](audio::LogLevel) { return true; },
      [](audio::LogLevel level, const std::string& target, const std::string& message) {
        const auto mapped = level == audio::LogLevel::Error  ? logging::LogLevel::error
                            : level == audio::LogLevel::Warn ? logging::LogLevel::warn
                                                             : logging::LogLevel::info;
        logging::log(mapped, target, message);
      },
  });
  // Model-credential sync after service-auth validation, and restarts the
  // runtime asks for, deferred to safe points.
  login::install_login_hooks();

  // A running recording is work the exit asks about, and finishes first. The
  // page writes its unsaved drafts meanwhile: the loop ends without unloading it.
  exit_confirmation::set_exit_work({
      [] {
        auto recorder = managed_states().get<audio::RecorderState>();
        return recorder && audio::recording_in_progress(*recorder);
      },
      []() -> async::Task<void> {
        auto page = let_page_save();
        co_await std::move(page);
        auto recorder = managed_states().get<audio::RecorderState>();
        if (recorder) co_await audio::finish_recording_for_exit(*recorder);
      },
      audio::kExitRecordingLimit,
  });

  // Closing the window and exit requests go through the exit confirmation.
  set_run_event_hook([](shell::RunEvent) { return exit_confirmation::on_run_event(); });
}

}  // namespace quor::lib
