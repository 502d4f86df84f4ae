#pragma once
// The desktop shell on GTK3 + WebKitGTK 4.1: plugins, the window `main` with
// its webview, the two custom schemes (quor: the embedded front end; asset:
// authorised local files), the command bridge and the event loop.
//
// Threads: everything here runs on the GTK main thread except the methods
// documented as "any thread".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/context.hpp"
#include "platform/core/result.hpp"
#include "shell/plugin.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace quor::shell {

struct ShellOptions {
  // Lets WebKitWebDriver drive the window's view. Only behind a test switch.
  bool automation = false;
};

enum class RunEvent {
  close_requested,  // the user asked to close the window `main`
  exit_requested,   // something asked the application to exit
};

class AppShell final : public PluginHost {
 public:
  AppShell();
  ~AppShell() override;
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  // Start-up step 2: plugins, initialised later in this order.
  void register_plugin(std::unique_ptr<Plugin> plugin);

  // Start-up step 7: initialises the plugins in registration order, then GTK
  // (the event loop on this thread). The context must outlive the shell.
  Status build(const config::AppContext& context, const ShellOptions& options);

  // Start-up step 8: creates the window `main`, runs the setup step, then runs
  // the event loop until exit(). An error of the setup step is returned
  // without running the loop. Returns the exit code.
  using SetupStep = std::function<Status()>;
  Result<int> run(const SetupStep& setup);

  // The run-event hook; returning true keeps the default action from happening
  // (for close_requested: the window stays open).
  void set_run_event_hook(std::function<bool(RunEvent)> hook);

  // Ends the event loop with this exit code (GTK thread).
  void exit(int code);

  // PluginHost
  void focus_main_window() override;
  void send_to_channel(std::uint64_t channel, const json::Json& message) override;
  void run_on_main(std::function<void()> fn) override;
  void request_exit(int code) override;
  void run_page_script(std::string script, std::function<void()> done) override;

  // For tests and benchmarks.
  WebKitWebView* main_view() const;
  GtkWindow* main_window() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quor::shell
