// The floor: a bare GTK3 + WebKitGTK window loading a small page from a
// custom scheme, with a reply handler that answers a fixed value. Nothing of
// Quor's shell is involved but the headless rendering switch, applied under
// the same condition as in the app so that both render the same way.

#include <cstring>
#include <string>

#include "bench/bench_probe.hpp"
#include "platform/webview/headless_gpu_workaround.hpp"

namespace {

// The heading inside #root is what the probe's selector '#root h1' waits for, so the two must
// change together.
const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>floor</title></head>"
    "<body><div id=root><h1>floor</h1></div></body></html>";

const char* kAnswer =
    R"([{"id":"weekly","title":"我有一份周报","helper":"生成本周重点、风险和下周行动","icon":"clipboard"},)"
    R"({"id":"meeting","title":"我刚开完一个会","helper":"抽取行动项、决策和待确认问题","icon":"mic"},)"
    R"({"id":"interview","title":"我刚访谈了客户","helper":"识别痛点、机会和下一步推进","icon":"users"},)"
    R"({"id":"opportunity","title":"分析客户 / 商机","helper":"判断健康度、赢率和升级事项","icon":"goal"},)"
    R"({"id":"offering","title":"判断产品 / 方案机会","helper":"提炼市场信号和下一步验证","icon":"layers"},)"
    R"({"id":"quillmart","title":"经营分析 / 项目进展","helper":"查经营事实、识风险、推项目","icon":"chart-combined"}])";

void on_request(WebKitURISchemeRequest* request, gpointer) {
  // No destroy function is given because the stream only borrows kPage, which lives as long as the
  // program.
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  // The request holds its own reference to the stream, so ours is dropped here.
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // The JSON is parsed anew for each message, so every measured round trip pays for building the
  // value. It is built in the caller's JS context.
  JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), kAnswer);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  // TRUE tells WebKit that the message was handled and its reply given.
  return TRUE;
}

}  // namespace

int main() {
  quor::bench::mark("main");
  // Runs before gtk_init() and before any web process starts, because environment changes made
  // later would miss whatever has already read them. The result is kept for the settings below.
  const bool headless = quor::webview::apply_headless_gpu_workaround_env();
  gtk_init(nullptr, nullptr);
  quor::bench::mark("shell-built");
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", on_request, nullptr, nullptr);
  // Pages of the scheme then count as a secure context, as https pages do.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can arrive unheard. The detail
  // after "::" must equal the registered name, which the page also uses in messageHandlers.floor.
  g_signal_connect(ucm, "script-message-with-reply-received::floor", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "floor", nullptr);
  WebKitSettings* settings = webkit_settings_new();
  quor::webview::apply_headless_gpu_workaround(settings, headless);
  // The web context and content manager can be set only at construction, hence g_object_new with
  // all three.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            ucm, "settings", settings, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 960);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Attached before the load begins, or the "load-started" mark would be missed. on_message
  // ignores the cmd and args fields.
  quor::bench::attach_probe(view, "() => window.webkit.messageHandlers.floor.postMessage({ cmd: 'x', args: '{}' })",
                            "'#root h1'");
  webkit_web_view_load_uri(view, "floor://localhost/index.html");
  gtk_widget_show_all(window);
  quor::bench::mark("window-created");
  // Nothing here quits the loop; the probe ends the process with _Exit.
  gtk_main();
  return 0;
}
