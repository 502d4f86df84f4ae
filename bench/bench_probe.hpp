#pragma once
// Shared by both benchmark programs: once the page has loaded, waits until the
// element the user first sees exists (the app's login screen, the floor's
// heading) and two animation frames more (it has been painted), prints
// "painted", then the page's own timeline of the start (a "timeline" line:
// navigation, every fetched resource, marks and paints, in ms from the
// page's time origin), then runs the round-trip script and prints its JSON
// result and quits. Steps of the UI process are printed as they happen
// ("mark <name> <ms since the epoch>"), so that both sides share one clock.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include <glib.h>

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

// Prints one step of the UI process with the wall clock, which the page's
// time origin shares.
inline void mark(const char* name) {
  std::printf("mark %s %.3f\n", name, static_cast<double>(g_get_real_time()) / 1000.0);
  std::fflush(stdout);
}

// The page's view of its own start: when the document was requested and
// parsed, when each resource (chunks, style sheets) was requested and
// arrived, the marks and paint entries the page recorded, and when the first
// screen's element appeared (`appeared`, set by the painted script).
inline const char* timeline_script() {
  return "const round = (x) => Math.round(x * 10) / 10;\n"
         "const nav = performance.getEntriesByType('navigation')[0] || {};\n"
         "const named = (list) => list.map((e) => ({ name: String(e.name).split('/').pop(), start: round(e.startTime),\n"
         "  end: round(e.responseEnd !== undefined ? e.responseEnd : e.startTime + e.duration) }));\n"
         "return JSON.stringify({ origin: performance.timeOrigin,\n"
         "  nav: { request: round(nav.requestStart || 0), response: round(nav.responseEnd || 0),\n"
         "         interactive: round(nav.domInteractive || 0), loaded: round(nav.loadEventEnd || 0) },\n"
         "  resources: named(performance.getEntriesByType('resource')),\n"
         "  marks: named(performance.getEntriesByType('mark')).concat(named(performance.getEntriesByType('measure'))),\n"
         "  paints: named(performance.getEntriesByType('paint')),\n"
         "  appeared: round(window.__benchAppeared || 0), painted: round(performance.now()) });";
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
         "  const check = () => { if (document.querySelector(sel)) { window.__benchAppeared = performance.now(); observer.disconnect(); clearTimeout(timer); resolve(); } };\n"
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

inline void on_timeline(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) {
    char* text = jsc_value_to_string(value);
    std::printf("timeline %s\n", text);
    g_free(text);
    g_object_unref(value);
  }
  if (error != nullptr) g_error_free(error);  // the timeline is an extra: the round trips still run
  std::fflush(stdout);
  auto* probe = static_cast<Probe*>(data);
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), probe->script.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_round_trips, probe);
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
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), timeline_script(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_timeline, data);
}

inline void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (!probe->started) {
    if (event == WEBKIT_LOAD_STARTED) mark("load-started");
    if (event == WEBKIT_LOAD_COMMITTED) mark("load-committed");
    if (event == WEBKIT_LOAD_FINISHED) mark("load-finished");
  }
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
