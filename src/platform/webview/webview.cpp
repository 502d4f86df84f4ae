/*
 * Hosts one WebKitGTK view in one GTK window and turns its signals into calls on the callbacks in
 * ViewOptions. Custom scheme requests and script messages are wrapped in shared pending objects
 * that may be answered from another thread; they hop to the GTK thread to talk to WebKit, and fail
 * the request if dropped unanswered. Signal handlers get a raw pointer to Impl, so the
 * WebviewWindow has to outlive the GTK window. The GTK thread is recorded with adopt_gtk_thread();
 * init() comes before create(), and create() before run_loop().
 */
#include "platform/webview/webview.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <thread>

#include "platform/log/log_file.hpp"
#include "platform/webview/headless_gpu_workaround.hpp"

namespace quor::webview {

using logging::log;
using logging::LogLevel;

namespace {

// Starts as the id of no thread, so until adopt_gtk_thread() has run, on_gtk_thread() is false
// everywhere and work is posted instead of run in place.
std::atomic<std::thread::id> gtk_thread_id{};
bool gpu_workaround = false;  // set by init(), read when views are made (GTK thread)

// Exceptions stop here because they must not unwind through GLib's C frames. G_SOURCE_REMOVE makes
// the task run once; GLib then calls free_function.
gboolean run_function(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (...) {
    log(LogLevel::error, "quor::shell", "a task on the GTK thread threw");
  }
  return G_SOURCE_REMOVE;
}

// Runs when the idle source is destroyed, so a task that never got its turn is freed too, along
// with whatever it captured.
void free_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Folds ASCII letters only and ignores the locale, so "Content-Type" equals "content-type" while
// bytes above 127 have to match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool on_gtk_thread() { return gtk_thread_id.load() == std::this_thread::get_id(); }

void adopt_gtk_thread() { gtk_thread_id.store(std::this_thread::get_id()); }

// Works from any thread, since GLib attaches the source to the default main context. Default
// priority, rather than idle priority, keeps tasks from waiting behind redraws; nothing runs until
// the loop turns.
void post_to_gtk_thread(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_function, new std::function<void()>(std::move(fn)), free_function);
}

// On the GTK thread `fn` has finished when this returns, and it may overtake tasks posted earlier.
// From another thread the call returns without waiting for `fn`. Either way an exception is logged
// and goes no further.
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

Status init() {
  // Comes first because processes that WebKit starts later inherit this environment. The result is
  // kept for create(), which applies the settings half.
  gpu_workaround = apply_headless_gpu_workaround_env();
  // The checking variant reports a missing display as a failure, where gtk_init() would end the
  // process.
  if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the display");
  return ok();
}

// A name that occurs twice gives its first value. The pointer leads into `headers`, so it is good
// only while the request lives and its headers stay unchanged.
const std::string* SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_iequals(key, name)) return &value;
  }
  return nullptr;
}

// State shared by the signal handlers, which receive its address as their data pointer. `window`
// and `view` become null when the window is destroyed, so code that can run afterwards tests them
// first.
struct WebviewWindow::Impl {
  ViewOptions options;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  bool loop_running = false;

  void quit_loop() {
    // The flag is cleared before quitting, so a second call, such as the window's destruction
    // after an explicit quit, does not reach gtk_main_quit() with no loop to end.
    if (loop_running) {
      loop_running = false;
      gtk_main_quit();
    }
  }
  NavigationDecision decide(NavigationKind kind, const char* uri, bool user_gesture) const {
    // With no callback set, every load that is asked about is denied. A null address is passed on
    // as an empty one.
    if (!options.decide_navigation) return NavigationDecision::deny;
    return options.decide_navigation({kind, uri != nullptr ? uri : "", user_gesture});
  }
  void open_externally(const char* uri) const {
    if (options.open_externally && uri != nullptr) options.open_externally(uri);
  }
};

namespace {

// --- custom schemes -----------------------------------------------------------

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  // The body moves to the heap and `bytes` points into it without a copy. WebKit may read the
  // stream after this function has returned, so the string is deleted only with the last reference
  // to `bytes`.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* scheme_response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(scheme_response, static_cast<guint>(response.status),
                                        response.reason.empty() ? nullptr : response.reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // WebKit keeps the content type in a field of its own, so the header is copied there as well.
    // If it is given twice, both stay in the header list and the later one sets the field.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(scheme_response, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(scheme_response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, scheme_response);
  // The request now holds the response, the response the stream and the stream the bytes, so
  // giving up the local references does not cut the body short.
  g_object_unref(scheme_response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Holds the request until it is finished; finishing happens on the GTK thread,
// and a responder dropped unanswered fails the request.
class PendingSchemeRequest {
 public:
  // The extra reference lets the answer come after WebKit's callback has returned.
  explicit PendingSchemeRequest(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  // The last holder may let go on any thread. The lambda copies the pointer and the flag instead
  // of capturing `this`, because when posted it runs after this object is gone.
  ~PendingSchemeRequest() {
    WebKitURISchemeRequest* request = request_;
    const bool finished = finished_.load();
    auto release = [request, finished] {
      if (!finished) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the request was dropped");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
      }
      g_object_unref(request);
    };
    if (on_gtk_thread()) release();
    else post_to_gtk_thread(release);
  }
  PendingSchemeRequest(const PendingSchemeRequest&) = delete;
  PendingSchemeRequest& operator=(const PendingSchemeRequest&) = delete;

  // Any thread; the first call wins.
  static void finish(const std::shared_ptr<PendingSchemeRequest>& self, SchemeResponse response) {
    // The exchange claims the request in one step: if two threads answer at once, one reads false
    // and goes on, the other reads true and leaves. The captured `self` then keeps the request
    // referenced until the answer is delivered.
    if (self->finished_.exchange(true)) return;
    invoke_on_gtk_thread([self, response = std::move(response)]() mutable {
      finish_request(self->request_, std::move(response));
    });
  }

 private:
  WebKitURISchemeRequest* request_;
  std::atomic<bool> finished_{false};
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  // Points at the handler inside the window's options, as registered by create().
  const auto* handler = static_cast<const SchemeHandler*>(data);
  SchemeRequest info;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  info.uri = uri != nullptr ? uri : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    // A C callback cannot capture, so `info` travels through the data pointer. A header that
    // occurs more than once gives one entry for each value.
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<SchemeRequest*>(out)->headers.emplace_back(name, value);
        },
        &info);
  }
  // Shared by the responder and this function. If the handler keeps no copy of the responder and
  // has not answered, the last reference goes at the end of this call and the request fails.
  auto pending = std::make_shared<PendingSchemeRequest>(request);
  SchemeResponder respond = [pending](SchemeResponse response) {
    PendingSchemeRequest::finish(pending, std::move(response));
  };
  try {
    (*handler)(std::move(info), std::move(respond));
  } catch (...) {
    // A handler that answered before it threw keeps its answer, because finish() then ignores this
    // 500.
    SchemeResponse failure;
    failure.status = 500;
    PendingSchemeRequest::finish(pending, std::move(failure));
  }
}

// --- script messages ----------------------------------------------------------

// Runs a long answer's scripts in the view, one a turn of the loop.
struct AnswerSender {
  // The sender's own reference keeps the view object alive between turns, even after the window
  // has let go of it.
  AnswerSender(WebKitWebView* v, const LongAnswerRoute& r, std::function<std::string()> n)
      : view(WEBKIT_WEB_VIEW(g_object_ref(v))), route(r), next(std::move(n)) {}
  ~AnswerSender() { g_object_unref(view); }
  AnswerSender(const AnswerSender&) = delete;
  AnswerSender& operator=(const AnswerSender&) = delete;

  // False once all are sent or the page may not see them.
  bool send_next() {
    // Asked again before each script, because the view may have moved to another page since the
    // last turn. A refusal ends the sending, and the remaining scripts are dropped.
    const char* uri = webkit_web_view_get_uri(view);
    if (!route.may_see(uri != nullptr ? uri : "")) return false;
    // An empty string from `next` marks the end, so it is not run as a script.
    const std::string script = next();
    if (script.empty()) return false;
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return true;
  }

  static gboolean on_idle(gpointer data) {
    return static_cast<AnswerSender*>(data)->send_next() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
  static void destroy(gpointer data) { delete static_cast<AnswerSender*>(data); }

  WebKitWebView* view;
  const LongAnswerRoute& route;  // lives in the window's options
  std::function<std::string()> next;
};

// One message waiting for its answer. Completed and released on the GTK thread.
// A long answer goes to the view as scripts (see LongAnswerRoute); the route
// lives in the window's options, which outlive every message.
//
// The reply's value must be made in WebKit's shared script context, which
// WebKit drops after some idle seconds and makes anew later. So no context is
// held past the message: only a weak reference to the message's one. An answer
// made while that context is still alive (WebKit is its only holder) is built
// there; otherwise (usually so once the message's handler has returned) it
// first asks the view for a value, which WebKit makes in its current context,
// and builds the answer in that one.
class PendingScriptReply final : public ScriptReply {
 public:
  // The reply is referenced so that it survives the signal handler. The weak reference sits on the
  // heap because the destructor may hand it to a posted task that clears it after this object is
  // gone.
  PendingScriptReply(WebKitScriptMessageReply* reply, JSCContext* context, WebKitWebView* view,
                     const LongAnswerRoute* route)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(new GWeakRef),
        view_(view != nullptr ? WEBKIT_WEB_VIEW(g_object_ref(view)) : nullptr),
        route_(route) {
    g_weak_ref_init(context_, context);
  }

  // Dropping the last holder unanswered rejects the message. The members are copied to locals
  // first, since the release may be posted and run when the object no longer exists.
  ~PendingScriptReply() override {
    WebKitScriptMessageReply* reply = reply_;
    GWeakRef* context = context_;
    WebKitWebView* view = view_;
    const bool answered = answered_;
    auto release = [reply, context, view, answered] {
      if (!answered) webkit_script_message_reply_return_error_message(reply, "the command was dropped");
      webkit_script_message_reply_unref(reply);
      g_weak_ref_clear(context);
      delete context;
      if (view != nullptr) g_object_unref(view);
    };
    if (on_gtk_thread()) release();
    else post_to_gtk_thread(release);
  }

  PendingScriptReply(const PendingScriptReply&) = delete;
  PendingScriptReply& operator=(const PendingScriptReply&) = delete;

  void answer(std::string json_value) override {
    // The strong reference taken here keeps the object alive across the hop to the GTK thread. An
    // object that was not created through make() has an empty `self_`, and its answer is ignored.
    auto self = self_.lock();
    if (!self) return;
    invoke_on_gtk_thread([self, json_value = std::move(json_value)]() mutable { self->complete(std::move(json_value)); });
  }

  // Objects have to be created here so that `self_` is set. It is weak, as a strong one would keep
  // the object alive forever and the rejection of dropped messages would never happen.
  static std::shared_ptr<PendingScriptReply> make(WebKitScriptMessageReply* reply, JSCContext* context,
                                                  WebKitWebView* view, const LongAnswerRoute* route) {
    auto pending = std::make_shared<PendingScriptReply>(reply, context, view, route);
    pending->self_ = pending;
    return pending;
  }

 private:
  // GTK thread only.
  void complete(std::string json_value) {
    // The first answer wins. A plain bool is enough because answers from other threads arrive here
    // through the GTK loop. It is set before replying, so a reply that turns out to be an error
    // also counts as the answer.
    if (answered_) return;
    answered_ = true;
    // `json_value` is moved from only when a marker comes back; with an empty marker it is still
    // whole and becomes the reply itself.
    const std::string marker = send_in_pieces(json_value);
    std::string text = marker.empty() ? std::move(json_value) : marker;
    // Gives a strong reference, or null once WebKit has dropped the context, so the context cannot
    // vanish while the answer is built in it.
    if (auto* context = static_cast<JSCContext*>(g_weak_ref_get(context_))) {
      return_in(context, text);
      g_object_unref(context);  // WebKit still holds it: this is never the last reference
      return;
    }
    if (view_ == nullptr) {
      webkit_script_message_reply_return_error_message(reply_, "the command was dropped");
      return;
    }
    // The message's context is gone: borrow WebKit's current one from a value it makes.
    auto* held = new std::pair<std::shared_ptr<PendingScriptReply>, std::string>(self_.lock(), std::move(text));
    // The script "0" is run only for the context of its result. `held` carries the text and a
    // strong reference, so the reply cannot be dropped as unanswered, or freed, before the
    // callback runs.
    webkit_web_view_evaluate_javascript(
        view_, "0", 1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes the pair back, so each way out of the callback frees it and gives up the
          // reference to the pending reply.
          std::unique_ptr<std::pair<std::shared_ptr<PendingScriptReply>, std::string>> finish(
              static_cast<std::pair<std::shared_ptr<PendingScriptReply>, std::string>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          // The error's text is not used; the null value tested below is what signals failure.
          if (error != nullptr) g_error_free(error);
          const PendingScriptReply& self = *finish->first;
          if (value == nullptr) {
            webkit_script_message_reply_return_error_message(self.reply_, "the command was dropped");
            return;
          }
          // The context is borrowed from `value`, so `value` is released only after the answer has
          // been built and returned.
          self.return_in(jsc_value_get_context(value), finish->second);
          g_object_unref(value);
        },
        held);
  }

  // Returns the answer, built in the given context (WebKit's current one).
  void return_in(JSCContext* context, const std::string& text) const {
    // Text that is not valid JSON gives null, and the page receives an error in place of a value.
    JSCValue* value = jsc_value_new_from_json(context, text.c_str());
    if (value == nullptr) {
      webkit_script_message_reply_return_error_message(reply_, "the answer could not be encoded");
      return;
    }
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

  // Starts sending a long answer as scripts and returns the marker the reply
  // carries instead; "" (json_value untouched) keeps the answer in the reply.
  std::string send_in_pieces(std::string& json_value) const {
    const LongAnswerRoute& route = *route_;
    // A limit of 0 switches the long route off, as does a missing callback. The limit itself still
    // fits in the reply: with `bytes` at 1000, an answer of 1000 bytes stays in it and one of 1001
    // goes on to the checks below.
    if (route.bytes == 0 || json_value.size() <= route.bytes || !route.token || !route.marker || !route.may_see ||
        !route.scripts) {
      return {};
    }
    if (view_ == nullptr) return {};
    const char* uri = webkit_web_view_get_uri(view_);
    // The page is checked before a token is made, so a page that may not see the scripts gets the
    // whole answer in its reply, as a short one would.
    if (!route.may_see(uri != nullptr ? uri : "")) return {};
    std::string token = route.token();
    if (token.empty()) return {};
    std::string marker = route.marker(token);
    if (marker.empty()) return {};
    // From here the answer belongs to the scripts, so no later path may return "": the caller
    // would then reply with a moved-from string.
    auto sender = std::make_unique<AnswerSender>(view_, route, route.scripts(std::move(token), std::move(json_value)));
    // The first script is handed to WebKit at once, ahead of the reply with the marker. If more
    // may follow, the idle source takes over the sender and deletes it through destroy();
    // otherwise the unique_ptr does. Idle priority lets input and posted tasks go before the
    // remaining scripts.
    if (sender->send_next()) {
      g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, AnswerSender::on_idle, sender.release(), AnswerSender::destroy);
    }
    return marker;
  }

  std::weak_ptr<PendingScriptReply> self_;
  WebKitScriptMessageReply* reply_;
  GWeakRef* context_;  // the message's context, while WebKit keeps it; freed with the reply
  WebKitWebView* view_;  // null: no view to send a long answer to
  const LongAnswerRoute* route_;
  bool answered_ = false;  // GTK thread only
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* impl = static_cast<WebviewWindow::Impl*>(data);
  // Made before anything else so that every way out, including a missing callback, leaves an
  // object whose destruction rejects the message.
  auto pending = PendingScriptReply::make(reply, jsc_value_get_context(value), impl->view, &impl->options.long_answers);
  // Indent 0 gives compact JSON. A value without a JSON form gives null and is passed on as an
  // empty message.
  char* text = jsc_value_to_json(value, 0);
  std::string message = text != nullptr ? text : "";
  g_free(text);
  // This is the address of the view at the time of the message. The callback receives it next to
  // the text and can judge by it who is asking.
  const char* uri = impl->view != nullptr ? webkit_web_view_get_uri(impl->view) : nullptr;
  if (!impl->options.on_script_message) return TRUE;
  try {
    impl->options.on_script_message(std::move(message), uri != nullptr ? uri : "", pending);
  } catch (...) {
    // Unanswered, the message is rejected when its last holder lets go.
    log(LogLevel::error, "quor::shell", "a script message handler threw");
  }
  // TRUE tells WebKit that the reply is taken care of, even if the answer comes later.
  return TRUE;
}

// --- web notifications: one origin may notify; the owner shows them ---------

void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
  auto* impl = static_cast<WebviewWindow::Impl*>(data);
  // No origin: nobody may notify (WebKit aborts on the opaque origin of "").
  const std::string& uri = impl->options.notification_origin;
  // The list does not own its element: g_list_free() releases only the links, and the origin is
  // given up separately after the call. A null list is GLib's empty list and allows nobody.
  WebKitSecurityOrigin* origin = uri.empty() ? nullptr : webkit_security_origin_new_for_uri(uri.c_str());
  GList* allowed = origin != nullptr ? g_list_append(nullptr, origin) : nullptr;
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  if (origin != nullptr) webkit_security_origin_unref(origin);
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  // Other kinds of permission are left to WebKit's default, which denies them.
  return FALSE;
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto* impl = static_cast<WebviewWindow::Impl*>(data);
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  if (impl->options.on_notification) impl->options.on_notification(title ? title : "", body ? body : "");
  // TRUE keeps WebKit from showing the notification itself, so without a callback nothing appears.
  return TRUE;
}

// --- window and view signals -------------------------------------------------

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<WebviewWindow::Impl*>(data);
  if (impl->options.on_close_requested) impl->options.on_close_requested();
  // TRUE stops GTK from destroying the window. Whether it closes is up to the owner, who can end
  // the loop with quit_loop().
  return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<WebviewWindow::Impl*>(data);
  // Both pointers are cleared before the loop is told to quit, so later calls such as focus() or
  // current_uri() find null instead of destroyed widgets.
  impl->window = nullptr;
  impl->view = nullptr;
  impl->quit_loop();
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* impl = static_cast<WebviewWindow::Impl*>(data);
  // Only an automation client closes the view (WebDriver's session end).
  if (impl->options.automation && impl->window != nullptr) gtk_widget_destroy(impl->window);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* impl = static_cast<WebviewWindow::Impl*>(data);
  // No second window is ever created; allowed links go to the system.
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri != nullptr) {
    // Only open_externally has an effect here; allow and deny both end with no new view.
    const NavigationDecision d =
        impl->decide(NavigationKind::new_window, uri, webkit_navigation_action_is_user_gesture(action) != FALSE);
    if (d == NavigationDecision::open_externally) impl->open_externally(uri);
  }
  // Null tells WebKit that no view was made for the request.
  return nullptr;
}

// Returning TRUE means the decision was settled here with use or ignore; FALSE hands it to
// WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* impl = static_cast<WebviewWindow::Impl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      const NavigationKind kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::new_window
                                                                                       : NavigationKind::navigation;
      const NavigationDecision d = impl->decide(kind, uri, webkit_navigation_action_is_user_gesture(action) != FALSE);
      // An allowed new-window request goes on to the create signal, where on_create asks again and
      // makes no view. An address meant for the system is ignored in the view first, then handed
      // over, and is not logged as refused.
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
      // Responses for subframes and for resources such as images are not put to the owner.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      // Asks once more now that the document has arrived, with the address of the response's
      // request. No gesture is known at this stage, so false is passed. Anything but allow,
      // open_externally included, refuses the document.
      if (impl->decide(NavigationKind::main_frame_response, uri, false) == NavigationDecision::allow) {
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

// The session drives the view the window already has, so no second one is made for it.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WebviewWindow::Impl*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<WebviewWindow::Impl*>(data);
  // WebKit's driver compares this name and version with the capabilities the client asked for, so
  // the options have to agree with what the client expects.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->options.automation_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(impl->options.version_major),
                                      static_cast<guint64>(impl->options.version_minor),
                                      static_cast<guint64>(impl->options.version_patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

}  // namespace

WebviewWindow::WebviewWindow() : impl_(std::make_unique<Impl>()) {}

// Defaulted here because the unique_ptr can delete Impl only where the type is complete.
WebviewWindow::~WebviewWindow() = default;

Status WebviewWindow::create(const WindowOptions& w, ViewOptions view_options) {
  Impl& s = *impl_;
  // Stored before anything else, because the code below hands out pointers into the stored copy:
  // scheme handlers and, later, the long-answer route. After this the options must not be
  // replaced, nor the scheme list resized.
  s.options = std::move(view_options);
  const ViewOptions& o = s.options;

  std::error_code ec;
  std::filesystem::create_directories(o.data_folder, ec);
  std::filesystem::create_directories(o.cache_folder, ec);
  WebKitWebsiteDataManager* data_manager =
      webkit_website_data_manager_new("base-data-directory", o.data_folder.c_str(), "base-cache-directory",
                                      o.cache_folder.c_str(), nullptr);
  s.web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  // The browser cache model keeps a preloaded chunk in memory for the import
  // that follows; with the document-viewer model every chunk is fetched twice.
  webkit_web_context_set_cache_model(s.web_context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  // Connected before the view exists, so that WebKit's first request for the allowed origins finds
  // the handler.
  g_signal_connect(s.web_context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), &s);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.web_context);
  for (const Scheme& scheme : o.schemes) {
    // The options live as long as the window; the handler is read from there.
    webkit_web_context_register_uri_scheme(s.web_context, scheme.name.c_str(), on_scheme_request,
                                           const_cast<SchemeHandler*>(&scheme.handler), nullptr);
  }
  for (const Scheme& scheme : o.schemes) {
    // Marked secure, the scheme does not count as mixed content inside secure pages; marked
    // CORS-enabled, it can be the target of cross-origin requests, which still need the matching
    // response headers.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.name.c_str());
  }
  if (o.automation) {
    webkit_web_context_set_automation_allowed(s.web_context, TRUE);
    g_signal_connect(s.web_context, "automation-started", G_CALLBACK(on_automation_started), &s);
  }

  s.content_manager = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive unheard. The part after
  // "::" limits the signal to this handler's name, which therefore has to be the name registered
  // next.
  g_signal_connect(s.content_manager, ("script-message-with-reply-received::" + o.script_handler_name).c_str(),
                   G_CALLBACK(on_script_message), &s);
  webkit_user_content_manager_register_script_message_handler_with_reply(s.content_manager,
                                                                          o.script_handler_name.c_str(), nullptr);
  for (const std::string& source : o.user_scripts) {
    // Runs before the page's own scripts and in the top frame only; subframes do not get these
    // scripts.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(s.content_manager, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Page script reaches the clipboard only within a user gesture (copy buttons
  // write inside the click); with access on, any script could read the system
  // clipboard (execCommand('paste')) or overwrite it at will.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  apply_headless_gpu_workaround(settings, gpu_workaround);

  // The context, the content manager and the automation flag can be set only while the view is
  // constructed, hence g_object_new() with properties instead of setters afterwards.
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.web_context, "user-content-manager",
                                        s.content_manager, "settings", settings, "is-controlled-by-automation",
                                        o.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(on_decide_policy), &s);
  g_signal_connect(s.view, "create", G_CALLBACK(on_create), &s);
  g_signal_connect(s.view, "close", G_CALLBACK(on_view_close), &s);
  g_signal_connect(s.view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(s.view, "show-notification", G_CALLBACK(on_show_notification), &s);

  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(s.window);
  gtk_window_set_title(window, w.title.c_str());
  gtk_window_set_default_size(window, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_decorated(window, w.decorations);
  if (w.icon_rgba != nullptr && w.icon_size > 0) {
    // Rows are packed at 4 bytes a pixel: an icon of size 32 has rows of 128 bytes and needs 4096
    // bytes in all. The pixbuf reads the caller's buffer in place and does not free it, so the
    // pixels have to stay valid while the icon is in use.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(w.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, w.icon_size, w.icon_size,
                                               w.icon_size * 4, nullptr, nullptr);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  // A request to close goes to the owner through on_delete_event; actual destruction, whatever its
  // cause, reaches on_window_destroy, which ends the loop.
  g_signal_connect(s.window, "delete-event", G_CALLBACK(on_delete_event), &s);
  g_signal_connect(s.window, "destroy", G_CALLBACK(on_window_destroy), &s);
  // The container takes over the new view's floating reference, so the view lives and dies with
  // the window and `view` in Impl is a borrowed pointer.
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  // Loaded only now, with the handlers connected, so the start page itself passes through
  // on_decide_policy.
  webkit_web_view_load_uri(s.view, o.start_url.c_str());
  gtk_widget_show_all(s.window);
  if (w.focus) gtk_window_present(window);
  return ok();
}

void WebviewWindow::run_loop() {
  // Set before gtk_main(), which blocks, so that handlers running inside the loop can end it. The
  // reset afterwards covers a loop that was ended by other means than quit_loop().
  impl_->loop_running = true;
  gtk_main();
  impl_->loop_running = false;
}

void WebviewWindow::quit_loop() { impl_->quit_loop(); }

void WebviewWindow::focus() {
  if (impl_->window == nullptr) return;
  GtkWindow* window = GTK_WINDOW(impl_->window);
  // A minimised window is restored before it is raised.
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

std::string WebviewWindow::current_uri() const {
  if (impl_->view == nullptr) return {};
  const char* uri = webkit_web_view_get_uri(impl_->view);
  // Returned as a copy, because WebKit's string can be replaced at the next navigation.
  return uri != nullptr ? uri : "";
}

// Does not wait for the script, and neither its result nor an error is reported. Once the window
// is destroyed the call does nothing.
void WebviewWindow::evaluate_script(const std::string& script) {
  if (impl_->view == nullptr) return;
  webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// `done` signals that the script has ended, not that it succeeded: it runs after an error too.
// Without a view it is called at once, before this function returns; otherwise it comes later from
// the GTK loop. It may be empty.
void WebviewWindow::evaluate_script(const std::string& script, std::function<void()> done) {
  if (impl_->view == nullptr) {
    if (done) done();
    return;
  }
  auto* held = new std::function<void()>(std::move(done));
  webkit_web_view_evaluate_javascript(
      impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Owns the function again, so it is freed after it has been called.
        std::unique_ptr<std::function<void()>> finish(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        if (*finish) (*finish)();
      },
      held);
}

// Borrowed pointers, as is the one from window(): both are null before create() and again after
// the window is destroyed, so callers should not keep them.
WebKitWebView* WebviewWindow::view() const { return impl_->view; }
GtkWindow* WebviewWindow::window() const {
  return impl_->window != nullptr ? GTK_WINDOW(impl_->window) : nullptr;
}

}  // namespace quor::webview
