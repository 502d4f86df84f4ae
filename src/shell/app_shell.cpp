/*
 * Runs the application's main window: a web view that shows the app's page, with plugins behind
 * it. The order is fixed: register plugins, call build() on the thread that becomes the GTK
 * thread, then run(), which creates the window, runs the setup step and blocks in the main loop
 * until exit() ends it. Page messages arrive through the script handler, and messages to the page
 * leave through send_to_channel(). Methods that post through invoke_on_gtk_thread() bring work to
 * the GTK thread; the others act directly on the shared Impl.
 */
#include "shell/app_shell.hpp"

#include <cstdio>

#include "config/identity.hpp"
#include "platform/async/async.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/log/log_file.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/paths.hpp"
#include "shell/shell_impl.hpp"

namespace quor::shell {

using logging::log;
using logging::LogLevel;

namespace {

// Web notifications of the page's own origin are shown over D-Bus.
void show_web_notification(std::string title, std::string body) {
  // The D-Bus call can block, so it runs on the blocking pool. The job owns both texts because it
  // may outlive this call, and a failure is only logged.
  auto job = [t = std::move(title), b = std::move(body)]() {
    auto sent = desktop::desktop().notify(t, b);
    if (!sent) log(LogLevel::warn, "quor::shell", "notification failed: " + sent.error());
  };
  async::spawn_blocking(std::move(job), "web notification");
}

}  // namespace

// The back pointer lets window callbacks reach exit() on the shell.
AppShell::AppShell() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

// Defined here because unique_ptr needs the complete Impl type to delete it.
AppShell::~AppShell() = default;

// Order matters: plugins are initialised and searched in the order they were added, and build()
// initialises only those already registered.
void AppShell::register_plugin(std::unique_ptr<Plugin> plugin) { impl_->plugins.push_back(std::move(plugin)); }

Plugin* AppShell::Impl::find_plugin(std::string_view ns) const {
  for (const auto& plugin : plugins) {
    // A plugin with an empty namespace never matches, not even an empty `ns`. If two share a
    // namespace, the first registered wins.
    if (!plugin->command_namespace().empty() && plugin->command_namespace() == ns) return plugin.get();
  }
  return nullptr;
}

// Stops at the first plugin that fails and puts its id in front of the error. Only the address of
// `context` is kept, and create_main_window() reads it later, so the context must stay alive until
// then.
Status AppShell::build(const config::AppContext& context, const ShellOptions& options) {
  webview::adopt_gtk_thread();
  impl_->context = &context;
  impl_->options = options;
  for (const auto& plugin : impl_->plugins) {
    Status status = plugin->init(*this);
    if (!status) return err("plugin " + std::string(plugin->id()) + ": " + status.error());
  }
  QUOR_TRY_STATUS(webview::init());
  // Set only once the web view layer has started; run() refuses to go on without it.
  impl_->gtk_ready = true;
  impl_->token = make_bridge_token();
  return ok();
}

// Collects the view's settings and callbacks, then creates the window with them. Several callbacks
// capture `this`, so Impl must outlive the view.
Status AppShell::Impl::create_main_window() {
  webview::ViewOptions view;
  view.data_folder = webview_data_folder();
  view.cache_folder = webview_cache_folder();
  view.notification_origin = std::string(config::kAppOrigin);
  view.schemes = schemes();
  view.script_handler_name = std::string(kBridgeHandlerName);
  view.on_script_message = [this](std::string message, std::string uri, std::shared_ptr<webview::ScriptReply> reply) {
    on_bridge_message(std::move(message), std::move(uri), std::move(reply));
  };
  view.long_answers.bytes = kLongReplyBytes;
  view.long_answers.token = [] { return random_hex(16); };
  view.long_answers.marker = long_reply_marker;
  view.long_answers.may_see = [](std::string_view uri) { return is_app_uri(uri); };
  // std::function needs a copyable target, so the writer sits in a shared_ptr. Copies of the
  // function share it and continue the same sequence instead of starting over.
  view.long_answers.scripts = [](std::string reply_token, std::string envelope) {
    auto writer = std::make_shared<LongReplyWriter>(std::move(reply_token), std::move(envelope));
    return std::function<std::string()>([writer] { return writer->next(); });
  };
  view.user_scripts = {bridge_script(token), std::string(link_click_script())};
  view.start_url = std::string(config::kStartUrl);
  view.automation = options.automation;
  view.automation_name = std::string(config::kProductName);
  view.version_major = static_cast<int>(config::kParsedVersion.major);
  view.version_minor = static_cast<int>(config::kParsedVersion.minor);
  view.version_patch = static_cast<int>(config::kParsedVersion.patch);
  view.decide_navigation = decide_navigation;
  view.open_externally = [this](const std::string& uri) { open_externally(uri); };
  view.on_notification = show_web_notification;
  // A hook that returns true keeps the window open. Otherwise exit(0) asks the hook once more,
  // with exit_requested, so closing can be stopped at either point.
  view.on_close_requested = [this] {
    if (run_event_hook && run_event_hook(RunEvent::close_requested)) return;
    owner->exit(0);
  };
  install_event_sink();

  const config::WindowConfig& w = context->main_window;
  webview::WindowOptions window_options;
  window_options.title = std::string(w.title);
  window_options.width = w.width;
  window_options.height = w.height;
  window_options.min_width = w.min_width;
  window_options.min_height = w.min_height;
  window_options.resizable = w.resizable;
  window_options.decorations = w.decorations;
  window_options.focus = w.focus;
  if (context->window_icon != nullptr) {
    window_options.icon_rgba = context->window_icon->data();
    window_options.icon_size = config::kIconSize;
  }
  QUOR_TRY_STATUS(window.create(window_options, std::move(view)));
  // Has to follow create(), which makes the window that dialogs attach to.
  desktop::set_dialog_parent(window.window());
  return ok();
}

// The setup step runs after the window exists and before the loop starts, so it can use the
// window; if it fails, the loop is never entered. The result is the code given to exit().
Result<int> AppShell::run(const SetupStep& setup) {
  if (!impl_->gtk_ready) return err("the shell was not built");
  QUOR_TRY_STATUS(impl_->create_main_window());
  if (setup) {
    Status status = setup();
    if (!status) return err(status.error());
  }
  impl_->window.run_loop();
  return impl_->exit_code;
}

// The hook returns true to say that it has dealt with the event, which cancels the default action.
void AppShell::set_run_event_hook(std::function<bool(RunEvent)> hook) { impl_->run_event_hook = std::move(hook); }

void AppShell::exit(int code) {
  if (impl_->run_event_hook && impl_->run_event_hook(RunEvent::exit_requested)) return;
  // Stored before the loop is told to quit, because run() returns this value once the loop ends.
  impl_->exit_code = code;
  impl_->window.quit_loop();
}

void AppShell::focus_main_window() { impl_->window.focus(); }

void AppShell::send_to_channel(std::uint64_t channel, const json::Json& message) {
  Impl* impl = impl_.get();
  // The message is captured by copy, so the caller may reuse its own. Impl is captured as a plain
  // pointer, so the shell must outlive the queued work.
  webview::invoke_on_gtk_thread([impl, channel, message] { impl->deliver_to_page(channel, message); });
}

void AppShell::run_on_main(std::function<void()> fn) { webview::invoke_on_gtk_thread(std::move(fn)); }

// The way to ask for an exit from another thread. The hook may still refuse it, and the caller is
// not told.
void AppShell::request_exit(int code) {
  webview::invoke_on_gtk_thread([this, code] { exit(code); });
}

void AppShell::run_page_script(std::string script, std::function<void()> done) {
  // The lambda is mutable so that `done` can be moved out of it into the script call.
  webview::invoke_on_gtk_thread([this, script = std::move(script), done = std::move(done)]() mutable {
    impl_->window.evaluate_script(script, std::move(done));
  });
}

WebKitWebView* AppShell::main_view() const { return impl_->window.view(); }
GtkWindow* AppShell::main_window() const { return impl_->window.window(); }

}  // namespace quor::shell
