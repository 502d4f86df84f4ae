#pragma once
// Internal state of AppShell, shared by its translation units.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <thread>
#include <vector>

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
  bool gpu_workaround = false;
  bool gtk_ready = false;

  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;

  std::string token;  // this launch's bridge token
  std::function<bool(RunEvent)> run_event_hook;
  int exit_code = 0;
  bool loop_running = false;

  std::map<std::string, std::vector<EventListener>, std::less<>> listeners;  // GTK thread only
  std::uint64_t next_event_id = 1;

  Plugin* find_plugin(std::string_view command_namespace) const;
  Status create_main_window();

  // schemes.cpp
  void register_schemes();
  // bridge.cpp
  void install_bridge();
  void deliver_to_page(std::uint64_t handler, const json::Json& message);
  void deliver_event(std::string_view event, const json::Json& payload);
  void open_externally(const std::string& url);
};

// True on the thread that runs the GTK loop.
bool on_gtk_thread();

}  // namespace quor::shell
