#pragma once
// One GTK3 window holding one WebKitGTK 4.1 view, and the GTK main loop.
//
// This layer knows GTK and WebKit and nothing of the application: what the
// view may load, what its custom schemes answer and what its script messages
// mean are callbacks the caller supplies.
//
// Threads: everything here runs on the GTK main thread except the functions
// documented as "any thread".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.hpp"
#include "platform/webview/navigation.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace quor::webview {

// Runs fn on the GTK main thread: at once when called there, else queued. Any thread.
void invoke_on_gtk_thread(std::function<void()> fn);
// Queues fn on the GTK main loop, even when called on the GTK thread. Any thread.
void post_to_gtk_thread(std::function<void()> fn);
// True on the thread that runs the GTK loop (the one that called adopt_gtk_thread()).
bool on_gtk_thread();

// Makes the calling thread the GTK thread.
void adopt_gtk_thread();
// Opens the display, after the headless GPU workaround's environment side
// (it must precede WebKit's processes). GTK thread.
Status init();

// The window. A plain description; the icon is square RGBA, 8 bits a channel.
struct WindowOptions {
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorations = true;
  bool focus = true;  // present the window once shown
  const std::uint8_t* icon_rgba = nullptr;  // null: no icon; must outlive create()
  int icon_size = 0;
};

// A custom-scheme request as the handler sees it.
struct SchemeRequest {
  std::string uri;
  std::vector<std::pair<std::string, std::string>> headers;  // the request's HTTP headers

  // First header with this name (ASCII case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const;
};

struct SchemeResponse {
  int status = 200;
  std::string reason;  // empty: the status's standard phrase
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Finishes a scheme request; call exactly once, from any thread (the request
// is finished on the GTK thread).
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A custom scheme; registered secure (its pages are a secure context) and
// CORS-enabled.
struct Scheme {
  std::string name;
  SchemeHandler handler;
};

// Answers one script message with a JSON value (its text). Call at most once,
// from any thread; the answer reaches the page on the GTK thread. A message
// dropped without an answer is rejected with an error message.
class ScriptReply {
 public:
  virtual ~ScriptReply() = default;
  virtual void answer(std::string json_value) = 0;
};

// One message posted to the named handler: the posted value as JSON text and
// the URI the main frame shows right now.
using ScriptMessageHandler =
    std::function<void(std::string message_json, std::string main_frame_uri, std::shared_ptr<ScriptReply> reply)>;

// Long answers skip the message's reply: handing the page a value of many
// megabytes holds the GTK thread for as long as it takes to build or copy it
// whole. An answer longer than `bytes` goes to the page as scripts instead,
// the next of scripts(token, json_value) run each turn of the GTK loop below
// redrawing, while the reply carries marker(token), with a token drawn for
// that answer alone. The scripts go only while may_see(main frame's URI)
// holds; when it does not at the start, the answer stays in the reply.
struct LongAnswerRoute {
  std::size_t bytes = 0;  // 0: every answer goes through the reply
  std::function<std::string()> token;  // a fresh one-time token; "" when none can be made
  std::function<std::string(std::string_view token)> marker;  // JSON text
  std::function<bool(std::string_view main_frame_uri)> may_see;
  // Each call of the function returned gives the next script, "" after the last.
  std::function<std::function<std::string()>(std::string token, std::string json_value)> scripts;
};

struct ViewOptions {
  std::filesystem::path data_folder;   // persistent website data
  std::filesystem::path cache_folder;  // website caches
  std::string notification_origin;     // the one origin allowed web notifications
  std::vector<Scheme> schemes;

  std::string script_handler_name;  // window.webkit.messageHandlers.<name>, with reply
  ScriptMessageHandler on_script_message;
  LongAnswerRoute long_answers;
  std::vector<std::string> user_scripts;  // top frame only, at document start, in order

  std::string start_url;

  // WebDriver may drive the view; the session reports this name and version.
  bool automation = false;
  std::string automation_name;
  int version_major = 0;
  int version_minor = 0;
  int version_patch = 0;

  // What the view may load; a decision to open externally calls open_externally.
  std::function<NavigationDecision(const NavigationRequest&)> decide_navigation;
  std::function<void(const std::string& uri)> open_externally;
  // A web notification of the allowed origin (title, body).
  std::function<void(std::string title, std::string body)> on_notification;
  // The user asked to close the window; it stays open until destroy() or quit_loop().
  std::function<void()> on_close_requested;
};

class WebviewWindow {
 public:
  WebviewWindow();
  ~WebviewWindow();
  WebviewWindow(const WebviewWindow&) = delete;
  WebviewWindow& operator=(const WebviewWindow&) = delete;

  // Creates the view and the window, starts loading start_url and shows the window.
  Status create(const WindowOptions& window, ViewOptions view);

  // Runs the GTK loop until quit_loop() or until the window is destroyed.
  void run_loop();
  void quit_loop();

  // Unminimises the window and gives it the focus; nothing when there is none.
  void focus();
  // What the main frame shows ("" without a view).
  std::string current_uri() const;
  // Runs a script in the main frame; the result is ignored.
  void evaluate_script(const std::string& script);
  // The same; `done` is called on the GTK thread once the script has run or
  // failed (at once when there is no view). GTK thread only.
  void evaluate_script(const std::string& script, std::function<void()> done);

  WebKitWebView* view() const;
  GtkWindow* window() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quor::webview
