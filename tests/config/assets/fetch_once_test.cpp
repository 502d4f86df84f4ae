// The page's chunks reach the webview once per page: a module that was
// preloaded (statically in the document, or by the loader before a dynamic
// import) is not requested a second time when it is imported. The page below
// is shaped like the built front end: the entry module with a preloaded
// static import, then a UI module loaded through a preload link and import().
// Needs a display (the test run happens inside the desktop harness).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <unistd.h>

#include "platform/webview/webview.hpp"

namespace {

namespace wv = quor::webview;

// Maps each path to its content type and body. The table both answers the requests and supplies
// the list of paths expected at the end, so a file added here must also be used by the page. The
// exports build up a string: vendor is "v", shared "vs" and ui "vsu", so the entry module sets the
// title "done vvsu" only if each import worked.
const std::map<std::string, std::pair<std::string, std::string>>& pages() {
  static const std::map<std::string, std::pair<std::string, std::string>> files = {
      {"/index.html",
       {"text/html",
        "<!doctype html><html><head><meta charset=utf-8>"
        "<script type=\"module\" crossorigin src=\"./assets/entry.js\"></script>"
        "<link rel=\"modulepreload\" crossorigin href=\"./assets/vendor.js\">"
        "<link rel=\"stylesheet\" href=\"./assets/styles.css\">"
        "</head><body><div id=root></div></body></html>"}},
      {"/assets/entry.js",
       {"text/javascript",
        "import { vendor } from './vendor.js';\n"
        "const preload = (href) => new Promise((resolve, reject) => {\n"
        "  const link = document.createElement('link');\n"
        "  link.rel = 'modulepreload'; link.crossOrigin = ''; link.href = href;\n"
        "  link.addEventListener('load', resolve); link.addEventListener('error', reject);\n"
        "  document.head.appendChild(link);\n"
        "});\n"
        "Promise.all([preload('./assets/shared.js'), preload('./assets/ui.js')])\n"
        "  .then(() => import('./ui.js'))\n"
        "  .then((m) => { document.title = 'done ' + vendor + m.ui; })\n"
        "  .catch((e) => { document.title = 'failed ' + e; });\n"}},
      {"/assets/vendor.js", {"text/javascript", "export const vendor = 'v';\n"}},
      {"/assets/shared.js", {"text/javascript", "import { vendor } from './vendor.js';\nexport const shared = vendor + 's';\n"}},
      {"/assets/ui.js", {"text/javascript", "import { shared } from './shared.js';\nexport const ui = shared + 'u';\n"}},
      {"/assets/styles.css", {"text/css", "body { margin: 0; }\n"}},
  };
  return files;
}

struct Counter {
  // Guards the map both in the scheme handler and in the final comparison.
  std::mutex mutex;
  std::map<std::string, int> requests;
};

std::string path_of(const std::string& uri) {
  const std::string origin = "fetchonce://localhost";
  std::string path = uri.rfind(origin, 0) == 0 ? uri.substr(origin.size()) : uri;
  const auto cut = path.find_first_of("?#");
  return cut == std::string::npos ? path : path.substr(0, cut);
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(view);
  // The signal fires on each title change and the title may be null, so the loop ends only on the
  // two texts the entry module sets when it finishes. Ending on "failed" too reports a script
  // error at once instead of after the time limit.
  if (title != nullptr && (g_str_has_prefix(title, "done") || g_str_has_prefix(title, "failed"))) {
    static_cast<wv::WebviewWindow*>(data)->quit_loop();
  }
}

TEST(PageLoad, EveryChunkIsRequestedOncePerPage) {
  wv::adopt_gtk_thread();
  ASSERT_TRUE(wv::init().ok()) << "no display: run inside tests/harness/desktop-run";

  // The process id keeps the data and cache folders of runs going on at the same time apart.
  const auto folder = std::filesystem::temp_directory_path() / ("quor-fetch-once-" + std::to_string(getpid()));
  // The scheme handler captures this by reference. It is declared before the window, so it is
  // destroyed after it.
  Counter counter;
  wv::ViewOptions view;
  view.data_folder = folder / "data";
  view.cache_folder = folder / "cache";
  view.script_handler_name = "fetchonce";
  view.on_script_message = [](std::string, std::string, std::shared_ptr<wv::ScriptReply> reply) { reply->answer("null"); };
  view.start_url = "fetchonce://localhost/index.html";
  view.decide_navigation = [](const wv::NavigationRequest&) { return wv::NavigationDecision::allow; };
  view.schemes.push_back({"fetchonce", [&counter](wv::SchemeRequest request, wv::SchemeResponder respond) {
                            const std::string path = path_of(request.uri);
                            {
                              std::lock_guard lock(counter.mutex);
                              // Counting comes before the lookup, so a request for an unknown path
                              // is recorded too and makes the final comparison fail. The lock is
                              // released before the response is sent.
                              ++counter.requests[path];
                            }
                            wv::SchemeResponse response;
                            auto found = pages().find(path);
                            if (found == pages().end()) {
                              response.status = 404;
                            } else {
                              response.headers.emplace_back("Content-Type", found->second.first);
                              response.body = found->second.second;
                            }
                            respond(std::move(response));
                          }});

  wv::WebviewWindow window;
  wv::WindowOptions options;
  options.title = "fetch once";
  options.focus = false;
  ASSERT_TRUE(window.create(options, std::move(view)).ok());
  // Connected after create(), which sets up the view, and before the loop runs, so the final title
  // is not missed. The window is passed on as the data that on_title casts back.
  g_signal_connect(window.view(), "notify::title", G_CALLBACK(on_title), &window);
  // Ends the loop after 30 seconds if the page sets no final title, so the test fails at the title
  // check instead of hanging.
  const guint deadline = g_timeout_add_seconds(
      30, [](gpointer data) -> gboolean {
        static_cast<wv::WebviewWindow*>(data)->quit_loop();
        return G_SOURCE_REMOVE;
      },
      &window);
  window.run_loop();
  g_source_remove(deadline);

  const char* title = webkit_web_view_get_title(window.view());
  EXPECT_STREQ(title, "done vvsu");
  std::lock_guard lock(counter.mutex);
  std::map<std::string, int> expected;
  // Each path must appear exactly once. vendor.js is the hardest case: it is preloaded by the
  // document and imported by both entry.js and shared.js. Comparing whole maps catches repeated,
  // missing and extra requests alike.
  for (const auto& [path, file] : pages()) expected[path] = 1;
  EXPECT_EQ(counter.requests, expected);
  std::error_code ec;
  // The error code overload does not throw on a file system error, so leftovers that cannot be
  // removed do not fail the test.
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
