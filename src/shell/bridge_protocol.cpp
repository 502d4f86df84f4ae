#include "shell/bridge_protocol.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "shell/navigation_policy.hpp"

namespace quor::shell {

std::string make_bridge_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no randomness for the bridge token");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

bool constant_time_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string bridge_script(std::string_view token) {
  static constexpr std::string_view head = R"JS((function () {
  'use strict';
  if (window.__QUOR_IPC__ || window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[')JS";
  static constexpr std::string_view mid = R"JS('];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var token = ')JS";
  static constexpr std::string_view tail = R"JS(';
  var callbacks = new Map();
  var nextId = 1;
  function transformCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, function (payload) {
      if (once) callbacks.delete(id);
      if (typeof fn === 'function') fn(payload);
    });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function deliver(id, text) {
    var cb = callbacks.get(id);
    if (!cb) return;
    var payload;
    try { payload = JSON.parse(text); } catch (_) { return; }
    try { cb(payload); } catch (e) { setTimeout(function () { throw e; }, 0); }
  }
  function Channel(onmessage) {
    var self = this;
    this.onmessage = typeof onmessage === 'function' ? onmessage : function () {};
    this.id = transformCallback(function (message) { self.onmessage(message); });
  }
  Channel.prototype.toJSON = function () { return ')JS";
  static constexpr std::string_view tail2 = R"JS(' + this.id; };
  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var text;
      try { text = JSON.stringify(args === undefined || args === null ? {} : args); }
      catch (e) { reject(errorText(e)); return; }
      post({ token: token, cmd: String(cmd), args: text }).then(function (reply) {
        if (reply && reply.ok === true) resolve(reply.value === undefined ? null : reply.value);
        else reject(reply && typeof reply.error === 'string' ? reply.error : 'invalid reply from the core');
      }, function (e) { reject(errorText(e)); });
    });
  }
  function convertFileSrc(path, protocol) {
    return (protocol || 'asset') + '://localhost/' + encodeURIComponent(String(path));
  }
  var api = Object.freeze({
    invoke: invoke,
    convertFileSrc: convertFileSrc,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    Channel: Channel,
    __deliver: deliver
  });
  Object.defineProperty(window, '__QUOR_IPC__', { value: api, writable: false, configurable: false, enumerable: false });
})();
)JS";
  std::string script;
  script.reserve(head.size() + mid.size() + tail.size() + tail2.size() + 128);
  script += head;
  script += kBridgeHandlerName;
  script += mid;
  script += token;  // hex digits only
  script += tail;
  script += kChannelPrefix;
  script += tail2;
  return script;
}

Result<BridgeCall> parse_bridge_message(std::string_view message_json, std::string_view expected_token,
                                        std::string_view main_frame_uri) {
  static constexpr std::string_view refused = "the command bridge refused the message";
  if (!is_app_uri(main_frame_uri)) return err(std::string(refused));
  auto message = json::parse(message_json);
  if (!message || !message->is_object()) return err(std::string(refused));
  const auto token = message->find("token");
  if (token == message->end() || !token->is_string() ||
      !constant_time_equals(token->get_ref<const std::string&>(), expected_token)) {
    return err(std::string(refused));
  }
  const auto cmd = message->find("cmd");
  if (cmd == message->end() || !cmd->is_string()) return err(std::string(refused));
  BridgeCall call;
  call.command = cmd->get<std::string>();
  const auto args = message->find("args");
  if (args == message->end() || !args->is_string()) return err("invalid args for command " + call.command);
  auto parsed = json::parse(args->get_ref<const std::string&>(), json::ReadOptions{.allow_duplicate_keys = true, .max_depth = 512});
  if (!parsed) return err("invalid args for command " + call.command + ": " + parsed.error());
  if (!parsed->is_object()) return err("invalid args for command " + call.command + ": expected an object");
  call.args = std::move(parsed).value();
  return call;
}

std::string reply_envelope(const Result<json::Json>& result) {
  json::Json envelope = json::Json::object();
  if (result.ok()) {
    envelope["ok"] = true;
    envelope["value"] = result.value();
  } else {
    envelope["ok"] = false;
    envelope["error"] = result.error();
  }
  return json::dump(envelope);
}

std::uint64_t channel_id(const json::Json& value) {
  if (!value.is_string()) return 0;
  const std::string& s = value.get_ref<const std::string&>();
  if (!std::string_view(s).starts_with(kChannelPrefix)) return 0;
  std::uint64_t id = 0;
  const char* begin = s.data() + kChannelPrefix.size();
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(begin, end, id);
  if (ec != std::errc{} || p != end) return 0;
  return id;
}

}  // namespace quor::shell
