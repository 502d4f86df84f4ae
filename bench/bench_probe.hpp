#pragma once
// Shared by both benchmark programs: once the page has loaded, waits until the
// element the user first sees exists (the app's login screen, the floor's
// heading) and two animation frames more (it has been painted), prints
// "painted", then runs the round-trip script and prints its JSON result and
// quits.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace quor::bench {

// `call` is a JS expression of one argument-less function returning a promise
// for one command round trip.
inline std::string round_trip_script(const std::string& call) {
  return "const call = " + call + ";\n"
         "const seqN = 300;\n"
         "for (let i = 0; i < 20; i++) await call();\n"
         "let t0 = performance.now();\n"
         "for (let i = 0; i < seqN; i++) await call();\n"
         "const seq = (performance.now() - t0) / seqN;\n"
         "t0 = performance.now();\n"
         "await Promise.all(Array.from({ length: 1000 }, () => call()));\n"
         "const conc = performance.now() - t0;\n"
         "return JSON.stringify({ seq_ms: seq, concurrent_1000_ms: conc });\n";
}

struct Probe {
  std::string script;
  std::string ready_selector;
  bool started = false;
};

// Resolves once `selector` matches (checked on every DOM change) and two
// animation frames have passed since; rejects after 30 s.
inline std::string painted_script(const std::string& selector) {
  return "const sel = " + selector + ";\n"
         "await new Promise((resolve, reject) => {\n"
         "  const check = () => { if (document.querySelector(sel)) { observer.disconnect(); clearTimeout(timer); resolve(); } };\n"
         "  const observer = new MutationObserver(check);\n"
         "  const timer = setTimeout(() => { observer.disconnect(); reject(new Error('no ' + sel)); }, 30000);\n"
         "  observer.observe(document, { childList: true, subtree: true });\n"
         "  check();\n"
         "});\n"
         "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
}

inline void on_round_trips(GObject* view, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::printf("error %s\n", error != nullptr ? error->message : "?");
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    std::printf("result %s\n", text);
    g_free(text);
    g_object_unref(value);
  }
  std::fflush(stdout);
  delete probe;
  std::_Exit(0);
}

inline void on_painted(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    std::printf("error %s\n", error->message);
    std::fflush(stdout);
    g_error_free(error);
    std::_Exit(1);
  }
  std::printf("painted\n");
  std::fflush(stdout);
  auto* probe = static_cast<Probe*>(data);
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), probe->script.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_round_trips, probe);
}

inline void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (event != WEBKIT_LOAD_FINISHED || probe->started) return;
  probe->started = true;
  const std::string paint = painted_script(probe->ready_selector);
  webkit_web_view_call_async_javascript_function(view, paint.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_painted, probe);
}

// `ready_selector` is a JS string literal naming the first screen's element.
inline void attach_probe(WebKitWebView* view, const std::string& call, const std::string& ready_selector) {
  auto* probe = new Probe{round_trip_script(call), ready_selector};
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), probe);
}

}  // namespace quor::bench
