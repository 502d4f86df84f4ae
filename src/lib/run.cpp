#include "lib/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "config/assets/asset_serving.hpp"
#include "config/context.hpp"
#include "config/identity.hpp"
#include "audio_recorder/recorder_state.hpp"
#include "ble/ble_state.hpp"
#include "lib/setup_hook.hpp"
#include "platform/async/async.hpp"
#include "platform/webview/webview.hpp"
#include "shell/app_shell.hpp"
#include "platform/log/log_file.hpp"
#include "platform/core/managed_state.hpp"

namespace quor::lib {
namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& text) {
  logging::log(logging::LogLevel::error, "quor", text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

struct ConfigJob {
  const assets::AssetSetView* assets = nullptr;
  std::optional<config::AppContext> context;
  std::string failure;
};

void* build_context(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  pthread_setname_np(pthread_self(), "quor-config");
  try {
    job->context = config::create_generated_context(*job->assets);
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

// Runs create_generated_context on a thread with an 8 MiB stack and joins it.
config::AppContext generated_context(const assets::AssetSetView& assets) {
  ConfigJob job;
  job.assets = &assets;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread{};
  const bool started = pthread_attr_setstacksize(&attr, kConfigStackBytes) == 0 &&
                       pthread_create(&thread, &attr, build_context, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context) fatal("building the generated context failed: " + job.failure);
  return std::move(*job.context);
}

bool env_switch(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

int run(int argc, char** argv) {
  wire_startup();
  std::vector<std::string> args(argv, argv + argc);

  // 1-2. The shell and its plugins, in this order.
  auto shell = std::make_unique<shell::AppShell>();
  shell->register_plugin(shell::make_single_instance_plugin(args));
  shell->register_plugin(shell::make_opener_plugin());
  shell->register_plugin(shell::make_dialog_plugin());
  shell->register_plugin(shell::make_updater_plugin());
  shell->register_plugin(shell::make_process_plugin());
  shell->register_plugin(shell::make_log_plugin());
  shell->register_plugin(shell::make_notification_plugin());

  // 3. Managed states.
  auto& states = managed_states();
  if (Status s = states.manage(std::make_shared<audio::RecorderState>()); !s) fatal(s.error());
  if (Status s = states.manage(std::make_shared<ble::BleState>()); !s) fatal(s.error());

  // 4. The setup step and the command handler (the command table).
  const SetupStep& setup = setup_step();
  (void)commands::command_table();

  // 5-6. The asset set, then the configuration on its own thread.
  const config::AppContext context = generated_context(embedded_asset_set());

  // 7. Build: plugins in order (a second start ends here), then GTK.
  async::set_main_dispatcher([](std::function<void()> fn) { webview::post_to_gtk_thread(std::move(fn)); });
  shell::ShellOptions options;
  // WebDriver automation: only for the end-to-end tests.
  options.automation = env_switch("QUOR_ENABLE_AUTOMATION");
  if (Status built = shell->build(context, options); !built) fatal("error while building Quor: " + built.error());
  if (const RunEventHook& hook = run_event_hook()) shell->set_run_event_hook(hook);

  // 8. The window, the setup step, then the event loop.
  shell::AppShell* app = shell.get();
  Result<int> code = shell->run([&]() -> Status {
    if (!setup) return ok();
    return setup(SetupInput{app, config::kVersion, config::kIdentifier});
  });
  if (!code) fatal(code.error());
  // 9. The loop has ended: the exit was approved.
  std::fflush(nullptr);
  std::_Exit(*code);
}

}  // namespace quor::lib
