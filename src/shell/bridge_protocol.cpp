/*
 * Builds the script the page runs to reach the core, checks the messages that script posts, and
 * formats the answers going back. The token from make_bridge_token is spliced into bridge_script
 * and must be the one later given to parse_bridge_message, which turns a posted message into a
 * BridgeCall. The result returns through reply_envelope. A long envelope instead goes through
 * LongReplyWriter, whose next() is called until it yields an empty string, while the message's own
 * reply carries long_reply_marker with the same token. The JavaScript and the C++ here are two
 * halves of one protocol, so key names, prefixes and envelope shape must change together.
 */
#include "shell/bridge_protocol.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "shell/navigation_policy.hpp"

namespace quor::shell {

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so got tracks the filled prefix and the loop
  // asks for the remainder. An interrupted call is simply repeated; another error gives up with an
  // empty string rather than partly filled bytes.
  while (got < bytes) {
    const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes * 2);
  for (char c : raw) {
    // char may be signed, and a negative value would index outside the table. Byte 0xe9 gives
    // hex[14] and hex[9], so "e9".
    const auto b = static_cast<unsigned char>(c);
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

std::string make_bridge_token() {
  std::string token = random_hex(32);
  // An empty token would still compare equal to an empty one in a message, so start-up fails here
  // instead of going on.
  if (token.empty()) throw std::runtime_error("no randomness for the bridge token");
  return token;
}

bool constant_time_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered over the full length with no early exit, so the time taken does not
  // tell how many leading characters matched. Only a length mismatch returns at once.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string bridge_script(std::string_view token) {
  // The script is cut where C++ values go in: handler name, token, channel prefix. It does nothing
  // in a subframe or where the API already exists.
  static constexpr std::string_view head = R"JS((function () {
  'use strict';
  if (window.__QUOR_IPC__ || window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[')JS";
  // Without the message handler the API stays undefined, which is why deliver_to_page tests for it
  // before calling. The token lives in a variable of the enclosing function and is not put on the
  // API object.
  static constexpr std::string_view mid = R"JS('];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var token = ')JS";
  // Callback ids start at 1, leaving 0 free as channel_id's "no channel". deliver drops unknown
  // ids and unparsable text, and rethrows a callback's error from a timer so that it surfaces
  // without breaking the delivery. A Channel serialises itself through toJSON, so id 7 inside
  // arguments becomes "__CHANNEL__:7".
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
  // invoke sends its arguments as JSON text inside the message, with missing or null ones as {}.
  // In its reply handler answered() must run last: a marker is entered in waiting first, so
  // forgetStrays keeps the pieces already received for it. A missing piece makes fill throw, and
  // the promise is then rejected as an invalid reply. fill uses defineProperty because plain
  // assignment to a "__proto__" key would change the prototype.
  static constexpr std::string_view tail2 = R"JS(' + this.id; };
  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }
  // A long answer comes as calls to answer(): its long strings in pieces,
  // then the rest as JSON text, where {token: n} stands for string n; its message's reply
  // is only a marker naming the same one-time token. Either may come first:
  // the calls are taken while any message is unanswered or once the marker
  // named them, an answer waits for its marker, a marker for its answer; a
  // token settles once and anything else is dropped.
  var waiting = new Map();
  var pieces = new Map();
  var early = new Map();
  var used = new Set();
  var unanswered = 0;
  function fill(value, later, texts) {
    if (value === null || typeof value !== 'object') return value;
    var keys = Object.keys(value);
    if (!Array.isArray(value) && keys.length === 1 && keys[0] === later) {
      var parts = texts[value[later]];
      if (!parts) throw new Error('missing text');
      return parts.join('');
    }
    for (var i = 0; i < keys.length; i++) {
      var item = value[keys[i]];
      var filled = fill(item, later, texts);
      if (filled !== item) {
        Object.defineProperty(value, keys[i], { value: filled, writable: true, enumerable: true, configurable: true });
      }
    }
    return value;
  }
  function answer(message) {
    var later = message && message.later;
    if (typeof later !== 'string' || used.has(later)) return;
    var texts = pieces.get(later);
    if (!texts) {
      if (!waiting.has(later) && (unanswered === 0 || early.has(later))) return;
      texts = [];
      pieces.set(later, texts);
    }
    if (typeof message.text === 'number' && typeof message.part === 'string') {
      (texts[message.text] || (texts[message.text] = [])).push(message.part);
      return;
    }
    if (typeof message.rest !== 'string') return;
    pieces.delete(later);
    var reply = null;
    try { reply = fill(JSON.parse(message.rest), later, texts); } catch (_) { reply = null; }
    var settle = waiting.get(later);
    if (settle) { waiting.delete(later); used.add(later); settle(reply); }
    else early.set(later, reply);
  }
  function forgetStrays() {
    early.clear();
    pieces.forEach(function (_, later) { if (!waiting.has(later)) pieces.delete(later); });
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var text;
      try { text = JSON.stringify(args === undefined || args === null ? {} : args); }
      catch (e) { reject(errorText(e)); return; }
      function settle(reply) {
        if (reply && reply.ok === true) resolve(reply.value === undefined ? null : reply.value);
        else reject(reply && typeof reply.error === 'string' ? reply.error : 'invalid reply from the core');
      }
      function answered() { if (--unanswered === 0) forgetStrays(); }
      unanswered++;
      post({ token: token, cmd: String(cmd), args: text }).then(function (reply) {
        var later = reply && typeof reply.later === 'string' && reply.ok === undefined ? reply.later : null;
        if (later === null) settle(reply);
        else if (used.has(later) || waiting.has(later)) settle(null);
        else if (early.has(later)) { var value = early.get(later); early.delete(later); used.add(later); settle(value); }
        else waiting.set(later, settle);
        answered();
      }, function (e) { answered(); reject(errorText(e)); });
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
    __deliver: deliver,
    __answer: answer
  });
  Object.defineProperty(window, '__QUOR_IPC__', { value: api, writable: false, configurable: false, enumerable: false });
})();
)JS";
  std::string script;
  // The spare 128 bytes cover the three inserted values: 8 for the handler name, 64 for the token
  // and 12 for the prefix, 84 in all.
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

// The checks run from the frame to the token to the command. Up to that point each failure gives
// the same text, so the sender does not learn which check failed; once the token has matched,
// errors name the command.
Result<BridgeCall> parse_bridge_message(std::string_view message_json, std::string_view expected_token,
                                        std::string_view main_frame_uri) {
  static constexpr std::string_view refused = "the command bridge refused the message";
  if (!is_app_uri(main_frame_uri)) return err(std::string(refused));
  auto message = json::parse(message_json);
  if (!message || !message->is_object()) return err(std::string(refused));
  const auto token = message->find("token");
  // The type test has to come before get_ref, which needs a string.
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
  // The arguments are a second JSON document inside a string, hence the second parse with its own
  // limits.
  auto parsed = json::parse(args->get_ref<const std::string&>(), json::ReadOptions{.allow_duplicate_keys = true, .max_depth = 512});
  if (!parsed) return err("invalid args for command " + call.command + ": " + parsed.error());
  // Routing looks up arguments by key, so arrays and bare values stop here and BridgeCall keeps
  // its promise of an object.
  if (!parsed->is_object()) return err("invalid args for command " + call.command + ": expected an object");
  call.args = std::move(parsed).value();
  return call;
}

// The script resolves only on ok being true and otherwise rejects with the error string. A null
// result still writes its value key: {"ok":true,"value":null}.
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

// The marker has no ok key; that absence is how invoke tells it from an ordinary envelope.
std::string long_reply_marker(std::string_view token) {
  return json::dump(json::Json{{"later", std::string(token)}});
}

LongReplyWriter::LongReplyWriter(std::string token, std::string envelope, std::size_t piece_bytes,
                                 std::size_t long_text)
    : token_(std::move(token)),
      envelope_(std::move(envelope)),
      piece_bytes_(std::max<std::size_t>(piece_bytes, 8)),
      long_text_(long_text) {}

// Records the long string values in envelope order; a string's index in texts_ is the number the
// page knows it by. The scan steps two bytes over a backslash, so an escaped quote does not end a
// string.
void LongReplyWriter::find_long_texts() {
  const std::string& e = envelope_;
  std::size_t i = 0;
  while (i < e.size()) {
    if (e[i] != '"') {
      ++i;
      continue;
    }
    const std::size_t begin = i + 1;
    std::size_t j = begin;
    while (j < e.size() && e[j] != '"') j += e[j] == '\\' ? 2 : 1;
    if (j >= e.size()) return;  // not JSON: everything goes in the value
    std::size_t after = j + 1;
    while (after < e.size() && (e[after] == ' ' || e[after] == '\t' || e[after] == '\n' || e[after] == '\r')) ++after;
    // A string followed by a colon is a key and stays in the rest, since the object standing in
    // for a text can only take the place of a value.
    const bool key = after < e.size() && e[after] == ':';
    if (!key && j - begin > long_text_) texts_.push_back({begin, j});
    i = j + 1;
  }
}

// Each call yields one script: first the pieces of each text in order, then the rest. The page
// fills the texts in when the rest arrives, so the scripts must run in the order they were
// returned.
std::string LongReplyWriter::next() {
  if (done_) return {};
  // The token is copied into the script unescaped, so anything but lower-case hex digits ends the
  // writer with no output.
  if (token_.empty() || token_.find_first_not_of("0123456789abcdef") != std::string::npos) {
    done_ = true;
    return {};
  }
  if (!scanned_) {
    find_long_texts();
    scanned_ = true;
  }
  std::string script = "__QUOR_IPC__.__answer({\"later\":\"";
  script += token_;
  if (text_ < texts_.size()) {
    const Span& text = texts_[text_];
    // at_ is an offset into the envelope, reset to 0 between texts. A text starts after its
    // opening quote, so 0 lies before it and means "not begun".
    if (at_ < text.begin) at_ = text.begin;
    std::size_t cut = std::min(text.end, at_ + piece_bytes_);
    if (cut < text.end) {
      // Never inside a UTF-8 sequence or an escape.
      while (cut > at_ && (static_cast<unsigned char>(envelope_[cut]) & 0xC0) == 0x80) --cut;
      for (std::size_t k = cut; k > at_ && k + 6 > cut; --k) {
        if (envelope_[k - 1] != '\\') continue;
        std::size_t run = 0;
        for (std::size_t b = k; b > at_ && envelope_[b - 1] == '\\'; --b) ++run;
        const std::size_t start = k - 1;  // the last backslash of the run
        // Backslashes pair up from the left, so only an odd run leaves its last one opening an
        // escape. Counting may stop at at_ because no piece begins inside an escape.
        if (run % 2 == 1) {
          const std::size_t length = envelope_[k] == 'u' ? 6 : 2;
          if (start + length > cut) cut = start;
        }
        break;
      }
    }
    script += "\",\"text\":";
    script += std::to_string(text_);
    script += ",\"part\":\"";
    // The bytes are already escaped JSON text and go between the new quotes unchanged; escaping
    // them again would alter the string.
    script.append(envelope_, at_, cut - at_);
    script += "\"});";
    at_ = cut;
    if (at_ >= text.end) {
      ++text_;
      at_ = 0;
    }
    return script;
  }
  done_ = true;
  std::string rest;
  std::size_t from = 0;
  for (std::size_t n = 0; n < texts_.size(); ++n) {
    // Stops before the opening quote, and from resumes after the closing one, so the whole literal
    // is replaced: {"ok":true,"value":"..."} becomes {"ok":true,"value":{"<token>":0}}.
    rest.append(envelope_, from, texts_[n].begin - 1 - from);
    rest += "{\"";
    rest += token_;
    rest += "\":";
    rest += std::to_string(n);
    rest += '}';
    from = texts_[n].end + 1;
  }
  rest.append(envelope_, from);
  // The rest as a string the page parses with JSON.parse: objects built by
  // the script's own parser would treat a "__proto__" key as the prototype.
  script += "\",\"rest\":";
  script += json::dump(json::Json(std::move(rest)));
  script += "});";
  return script;
}

// Returns 0 for anything that is not exactly the prefix and a decimal number that fits 64 bits.
std::uint64_t channel_id(const json::Json& value) {
  if (!value.is_string()) return 0;
  const std::string& s = value.get_ref<const std::string&>();
  if (!std::string_view(s).starts_with(kChannelPrefix)) return 0;
  std::uint64_t id = 0;
  const char* begin = s.data() + kChannelPrefix.size();
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(begin, end, id);
  // Requiring p to reach the end refuses trailing text: "__CHANNEL__:7" gives 7, "__CHANNEL__:7x"
  // gives 0. Missing digits and overflow show up in ec.
  if (ec != std::errc{} || p != end) return 0;
  return id;
}

}  // namespace quor::shell
