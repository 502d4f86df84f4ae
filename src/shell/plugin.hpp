#pragma once
// Shell plugins: named units initialised in registration order while the
// shell is built, answering the page's "plugin:<name>|<command>" calls that
// the grant table lets through.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::shell {

// What plugins may use of the shell. Methods run on the GTK thread unless noted.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // Unminimises the window `main` and gives it the focus; nothing when it does not exist.
  virtual void focus_main_window() = 0;
  // Delivers a message to a page channel (its id from "__CHANNEL__:<id>"). Any thread.
  virtual void send_to_channel(std::uint64_t channel, const json::Json& message) = 0;
  // Runs fn on the GTK thread (at once when already there). Any thread.
  virtual void run_on_main(std::function<void()> fn) = 0;
  // Asks the application to exit with this code; the run-event hook sees it
  // first (exit_requested). Any thread.
  virtual void request_exit(int code) = 0;
  // Runs a script in the main window's page; `done` is called once it has run
  // or failed, or at once without a page. Any thread.
  virtual void run_page_script(std::string /*script*/, std::function<void()> done) { done(); }
};

// A plugin command's answer; may be called from any thread, exactly once.
using PluginReply = std::function<void(Result<json::Json>)>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The shell identifier ("single-instance", "opener", ...).
  virtual std::string_view id() const = 0;
  // The name used in command keys ("opener" in "plugin:opener|open_url"); empty: no commands.
  virtual std::string_view command_namespace() const { return {}; }
  // Called once, in registration order, while the shell is built, before any window exists.
  virtual Status init(PluginHost& /*host*/) { return ok(); }
  virtual void invoke(std::string_view command, json::Json args, PluginReply reply);
};

// "plugin:<ns>|<command> is not available yet": the answer of plugins whose
// behaviour is still to come.
std::string not_available_yet(std::string_view ns, std::string_view command);

// The plugins, in registration order.
std::unique_ptr<Plugin> make_single_instance_plugin(std::vector<std::string> args);
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_updater_plugin();
std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_log_plugin();
std::unique_ptr<Plugin> make_notification_plugin();

}  // namespace quor::shell
