// The command bridge: the page posts {token, cmd, args} through a
// script-message-with-reply handler; the core answers through the reply with
// an envelope the injected script unwraps into a resolved value or a rejected
// string. Application commands go to the command table; plugin commands are
// checked against the window's grants first. Events and channel messages
// travel the other way by evaluating a call to the injected deliver function.

#include <memory>
#include <string>

#include "commands/command_table.hpp"
#include "config/grants.hpp"
#include "platform/core/app_events.hpp"
#include "platform/log/log_file.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/shell_impl.hpp"

namespace quor::shell {

using logging::log;
using logging::LogLevel;

namespace {

using Reply = std::shared_ptr<webview::ScriptReply>;

// A completion callable from any thread, at most once; the answer reaches the page on the GTK thread.
std::function<void(Result<json::Json>)> completion_for(Reply reply) {
  return [reply = std::move(reply)](Result<json::Json> result) { reply->answer(reply_envelope(result)); };
}

void answer(const Reply& reply, const Result<json::Json>& result) { reply->answer(reply_envelope(result)); }

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool okc = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '/' || c == ':' || c == '_';
    if (!okc) return false;
  }
  return true;
}

AppShell::Impl* event_target = nullptr;  // the shell that receives core events (GTK thread)

}  // namespace

void AppShell::Impl::install_event_sink() {
  event_target = this;
  set_event_sink([](std::string_view event, std::string_view payload_json) {
    auto payload = json::parse(payload_json, json::ReadOptions{.allow_duplicate_keys = true, .max_depth = 512});
    if (!payload) return;
    webview::invoke_on_gtk_thread([event = std::string(event), payload = std::move(payload).value()] {
      if (event_target != nullptr) event_target->deliver_event(event, payload);
    });
  });
}

void AppShell::Impl::deliver_to_page(std::uint64_t handler, const json::Json& message) {
  if (!is_app_uri(window.current_uri())) return;
  // The message travels as a JSON string literal that the page parses; JSON
  // string escaping keeps it inert as script text.
  std::string script = "window.__QUOR_IPC__&&window.__QUOR_IPC__.__deliver(";
  script += std::to_string(handler);
  script += ',';
  script += json::dump(json::Json(json::dump(message)));
  script += ");";
  window.evaluate_script(script);
}

void AppShell::Impl::deliver_event(std::string_view event, const json::Json& payload) {
  auto it = listeners.find(event);
  if (it == listeners.end()) return;
  const std::vector<EventListener> targets = it->second;  // a listener may unlisten while we deliver
  for (const EventListener& listener : targets) {
    deliver_to_page(listener.handler,
                    json::Json{{"event", std::string(event)}, {"id", listener.event_id}, {"payload", payload}});
  }
}

void AppShell::Impl::open_externally(const std::string& url) {
  Plugin* opener = find_plugin("opener");
  if (opener == nullptr) return;
  opener->invoke("open_url", json::Json{{"url", url}}, [url](Result<json::Json> result) {
    if (!result) log(LogLevel::warn, "quor::shell", "cannot open " + url + ": " + result.error());
  });
}

namespace {

Result<json::Json> handle_event_command(AppShell::Impl& impl, std::string_view command, const json::Json& args) {
  const auto event = args.find("event");
  if (event == args.end() || !event->is_string() || !valid_event_name(event->get_ref<const std::string&>())) {
    return err("invalid args `event` for command `" + std::string(command) + "`");
  }
  const std::string& name = event->get_ref<const std::string&>();
  if (command == "listen") {
    const auto handler = args.find("handler");
    if (handler == args.end() || !handler->is_number_unsigned()) {
      return err("invalid args `handler` for command `listen`");
    }
    const std::uint64_t id = impl.next_event_id++;
    impl.listeners[name].push_back({id, handler->get<std::uint64_t>()});
    return json::Json(id);
  }
  if (command == "unlisten") {
    const auto event_id = args.find("eventId");
    if (event_id == args.end() || !event_id->is_number_unsigned()) {
      return err("invalid args `eventId` for command `unlisten`");
    }
    auto it = impl.listeners.find(name);
    if (it != impl.listeners.end()) {
      std::erase_if(it->second, [&](const EventListener& l) { return l.event_id == event_id->get<std::uint64_t>(); });
      if (it->second.empty()) impl.listeners.erase(it);
    }
    return json::Json(nullptr);
  }
  if (command == "emit" || command == "emit_to") {
    const auto payload = args.find("payload");
    impl.deliver_event(name, payload != args.end() ? *payload : json::Json(nullptr));
    return json::Json(nullptr);
  }
  return err("plugin:event|" + std::string(command) + " not allowed");
}

void route(AppShell::Impl& impl, BridgeCall call, const Reply& reply) {
  if (!config::is_plugin_command(call.command)) {
    commands::dispatch(call.command, std::move(call.args), completion_for(reply));
    return;
  }
  std::string_view key = call.command;
  std::string_view url;
  if (const auto u = call.args.find("url"); u != call.args.end() && u->is_string()) {
    url = u->get_ref<const std::string&>();
  }
  Status allowed = config::check_plugin_call(key, config::PluginCaller{"main", true}, url);
  if (!allowed) {
    answer(reply, err(allowed.error()));
    return;
  }
  const std::string_view rest = key.substr(std::string_view("plugin:").size());
  const std::size_t bar = rest.find('|');
  const std::string_view ns = rest.substr(0, bar);
  const std::string_view command = rest.substr(bar + 1);
  if (ns == "event") {
    answer(reply, handle_event_command(impl, command, call.args));
    return;
  }
  Plugin* plugin = impl.find_plugin(ns);
  if (plugin == nullptr) {
    answer(reply, err("plugin " + std::string(ns) + " not found"));
    return;
  }
  plugin->invoke(command, std::move(call.args), completion_for(reply));
}

}  // namespace

void AppShell::Impl::on_bridge_message(std::string message, std::string main_frame_uri, Reply reply) {
  auto call = parse_bridge_message(message, token, main_frame_uri);
  if (!call) {
    log(LogLevel::warn, "quor::shell", call.error());
    answer(reply, err(call.error()));
    return;
  }
  try {
    route(*this, std::move(call).value(), reply);
  } catch (const std::exception& e) {
    answer(reply, err(std::string("the command failed: ") + e.what()));
  } catch (...) {
    answer(reply, err("the command failed"));
  }
}

}  // namespace quor::shell
