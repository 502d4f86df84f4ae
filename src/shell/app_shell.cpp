#include "shell/app_shell.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "config/identity.hpp"
#include "platform/async/async.hpp"
#include "platform/desktop/desktop.hpp"
#include "shell/bridge_protocol.hpp"
#include "platform/webview/headless_gpu_workaround.hpp"
#include "platform/log/log_file.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/paths.hpp"
#include "shell/shell_impl.hpp"

namespace quor::shell {
namespace {

std::atomic<std::thread::id> gtk_thread_id{};

gboolean run_function(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (...) {
    log(LogLevel::error, "quor::shell", "a task on the GTK thread threw");
  }
  return G_SOURCE_REMOVE;
}

void free_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// --- window and view signals -------------------------------------------------

// --- web notifications: the page's own origin may notify; shown over D-Bus ---

void on_initialize_notification_permissions(WebKitWebContext* context, gpointer) {
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(std::string(config::kAppOrigin).c_str());
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  return FALSE;
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer) {
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  std::string t = title ? title : "";
  std::string b = body ? body : "";
  auto job = [t, b]() {
    auto sent = desktop::desktop().notify(t, b);
    if (!sent) log(LogLevel::warn, "quor::shell", "notification failed: " + sent.error());
  };
  async::spawn_blocking(std::move(job), "web notification");
  return TRUE;
}


gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<AppShell::Impl*>(data);
  if (impl->run_event_hook && impl->run_event_hook(RunEvent::close_requested)) return TRUE;
  impl->owner->exit(0);
  return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<AppShell::Impl*>(data);
  impl->window = nullptr;
  impl->view = nullptr;
  if (impl->loop_running) {
    impl->loop_running = false;
    gtk_main_quit();
  }
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* impl = static_cast<AppShell::Impl*>(data);
  // Only an automation client closes the view (WebDriver's session end).
  if (impl->options.automation && impl->window != nullptr) gtk_widget_destroy(impl->window);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* impl = static_cast<AppShell::Impl*>(data);
  // No second window is ever created; allowed links go to the system.
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri != nullptr) {
    const NavigationDecision d = decide_navigation(
        {NavigationKind::new_window, uri, webkit_navigation_action_is_user_gesture(action) != FALSE});
    if (d == NavigationDecision::open_externally) impl->open_externally(uri);
  }
  return nullptr;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* impl = static_cast<AppShell::Impl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      const NavigationKind kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::new_window
                                                                                       : NavigationKind::navigation;
      const NavigationDecision d = decide_navigation(
          {kind, uri != nullptr ? uri : "", webkit_navigation_action_is_user_gesture(action) != FALSE});
      if (d == NavigationDecision::allow) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
        if (d == NavigationDecision::open_externally) impl->open_externally(uri);
        else log(LogLevel::warn, "quor::shell", std::string("navigation refused: ") + (uri ? uri : ""));
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      if (decide_navigation({NavigationKind::main_frame_response, uri != nullptr ? uri : "", false}) ==
          NavigationDecision::allow) {
        return FALSE;  // default handling
      }
      webkit_policy_decision_ignore(decision);
      log(LogLevel::warn, "quor::shell", std::string("main frame document refused: ") + (uri ? uri : ""));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<AppShell::Impl*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
  webkit_application_info_set_version(info, config::kParsedVersion.major, config::kParsedVersion.minor,
                                      config::kParsedVersion.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

}  // namespace

bool on_gtk_thread() { return gtk_thread_id.load() == std::this_thread::get_id(); }

void post_to_gtk_thread(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_function, new std::function<void()>(std::move(fn)), free_function);
}

void invoke_on_gtk_thread(std::function<void()> fn) {
  if (on_gtk_thread()) {
    try {
      fn();
    } catch (...) {
      log(LogLevel::error, "quor::shell", "a task on the GTK thread threw");
    }
    return;
  }
  post_to_gtk_thread(std::move(fn));
}

AppShell::AppShell() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

AppShell::~AppShell() = default;

void AppShell::register_plugin(std::unique_ptr<Plugin> plugin) { impl_->plugins.push_back(std::move(plugin)); }

Plugin* AppShell::Impl::find_plugin(std::string_view ns) const {
  for (const auto& plugin : plugins) {
    if (!plugin->command_namespace().empty() && plugin->command_namespace() == ns) return plugin.get();
  }
  return nullptr;
}

Status AppShell::build(const config::AppContext& context, const ShellOptions& options) {
  gtk_thread_id.store(std::this_thread::get_id());
  impl_->context = &context;
  impl_->options = options;
  for (const auto& plugin : impl_->plugins) {
    Status status = plugin->init(*this);
    if (!status) return err("plugin " + std::string(plugin->id()) + ": " + status.error());
  }
  impl_->gpu_workaround = apply_headless_gpu_workaround_env();
  if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the display");
  impl_->gtk_ready = true;
  impl_->token = make_bridge_token();
  return ok();
}

Status AppShell::Impl::create_main_window() {
  std::error_code ec;
  std::filesystem::create_directories(webview_data_folder(), ec);
  std::filesystem::create_directories(webview_cache_folder(), ec);
  WebKitWebsiteDataManager* data_manager =
      webkit_website_data_manager_new("base-data-directory", webview_data_folder().c_str(), "base-cache-directory",
                                      webview_cache_folder().c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(web_context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), nullptr);
  register_schemes();
  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_manager = webkit_user_content_manager_new();
  install_bridge();

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Copy buttons write after an awaited command, outside the click's user gesture.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  apply_headless_gpu_workaround(settings, gpu_workaround);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                      content_manager, "settings", settings, "is-controlled-by-automation",
                                      options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), nullptr);

  const config::WindowConfig& w = context->main_window;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), std::string(w.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), w.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), w.decorations);
  if (context->window_icon != nullptr) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context->window_icon->data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               config::kIconSize, config::kIconSize, config::kIconSize * 4,
                                               nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
  desktop::set_dialog_parent(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, std::string(config::kStartUrl).c_str());
  gtk_widget_show_all(window);
  if (w.focus) gtk_window_present(GTK_WINDOW(window));
  return ok();
}

Result<int> AppShell::run(const SetupStep& setup) {
  if (!impl_->gtk_ready) return err("the shell was not built");
  QUOR_TRY_STATUS(impl_->create_main_window());
  if (setup) {
    Status status = setup();
    if (!status) return err(status.error());
  }
  impl_->loop_running = true;
  gtk_main();
  impl_->loop_running = false;
  return impl_->exit_code;
}

void AppShell::set_run_event_hook(std::function<bool(RunEvent)> hook) { impl_->run_event_hook = std::move(hook); }

void AppShell::exit(int code) {
  if (impl_->run_event_hook && impl_->run_event_hook(RunEvent::exit_requested)) return;
  impl_->exit_code = code;
  if (impl_->loop_running) {
    impl_->loop_running = false;
    gtk_main_quit();
  }
}

void AppShell::focus_main_window() {
  if (impl_->window == nullptr) return;
  GtkWindow* window = GTK_WINDOW(impl_->window);
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

void AppShell::send_to_channel(std::uint64_t channel, const json::Json& message) {
  Impl* impl = impl_.get();
  invoke_on_gtk_thread([impl, channel, message] { impl->deliver_to_page(channel, message); });
}

void AppShell::run_on_main(std::function<void()> fn) { invoke_on_gtk_thread(std::move(fn)); }

void AppShell::request_exit(int code) {
  invoke_on_gtk_thread([this, code] { exit(code); });
}

WebKitWebView* AppShell::main_view() const { return impl_->view; }
GtkWindow* AppShell::main_window() const { return impl_->window != nullptr ? GTK_WINDOW(impl_->window) : nullptr; }

}  // namespace quor::shell
