#pragma once
// Internal state of AppShell, shared by its translation units.

#include <map>
#include <vector>

#include "platform/webview/webview.hpp"
#include "shell/app_shell.hpp"

namespace quor::shell {

struct EventListener {
  std::uint64_t event_id;
  std::uint64_t handler;  // page callback id
};

struct AppShell::Impl {
  AppShell* owner = nullptr;
  const config::AppContext* context = nullptr;
  ShellOptions options;
  std::vector<std::unique_ptr<Plugin>> plugins;
  bool gtk_ready = false;

  webview::WebviewWindow window;

  std::string token;  // this launch's bridge token
  std::function<bool(RunEvent)> run_event_hook;
  int exit_code = 0;

  std::map<std::string, std::vector<EventListener>, std::less<>> listeners;  // GTK thread only
  std::uint64_t next_event_id = 1;

  Plugin* find_plugin(std::string_view command_namespace) const;
  Status create_main_window();

  // schemes.cpp: the quor: and asset: schemes.
  static std::vector<webview::Scheme> schemes();
  // bridge.cpp
  void install_event_sink();
  void on_bridge_message(std::string message, std::string main_frame_uri,
                         std::shared_ptr<webview::ScriptReply> reply);
  void deliver_to_page(std::uint64_t handler, const json::Json& message);
  void deliver_event(std::string_view event, const json::Json& payload);
  void open_externally(const std::string& url);
};

}  // namespace quor::shell
