// The real shell (plugins, schemes, embedded front end, bridge, command
// table) with the benchmark probe attached to its view.

#include "bench/bench_probe.hpp"
#include "config/assets/asset_serving.hpp"
#include "config/context.hpp"
#include "platform/async/async.hpp"
#include "platform/webview/webview.hpp"
#include "shell/app_shell.hpp"

int main(int argc, char** argv) {
  quor::bench::mark("main");
  std::vector<std::string> args(argv, argv + argc);
  quor::shell::AppShell shell;
  shell.register_plugin(quor::shell::make_single_instance_plugin(args));
  shell.register_plugin(quor::shell::make_opener_plugin());
  shell.register_plugin(quor::shell::make_dialog_plugin());
  shell.register_plugin(quor::shell::make_updater_plugin());
  shell.register_plugin(quor::shell::make_process_plugin());
  shell.register_plugin(quor::shell::make_log_plugin());
  shell.register_plugin(quor::shell::make_notification_plugin());
  const quor::config::AppContext context = quor::config::create_generated_context(quor::embedded_asset_set());
  quor::bench::mark("context-built");
  // Installed before build() and run(), so that work they hand to the main dispatcher already has
  // a route to the GTK thread.
  quor::async::set_main_dispatcher([](std::function<void()> fn) { quor::webview::post_to_gtk_thread(std::move(fn)); });
  if (auto built = shell.build(context, {}); !built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 1;
  }
  quor::bench::mark("shell-built");
  // The probe is attached in this callback, where main_view() is used for the first time. It must
  // be connected before the page finishes loading, because that event starts its scripts.
  auto code = shell.run([&]() -> quor::Status {
    quor::bench::mark("window-created");
    quor::bench::attach_probe(shell.main_view(),
                              "() => window.__QUOR_IPC__.invoke('quor_list_intents', {})",
                              "\"[data-testid='login-screen']\"");
    return quor::ok();
  });
  // A completed measurement does not come through here, since the probe leaves with _Exit after
  // printing its result.
  return code ? *code : 1;
}
