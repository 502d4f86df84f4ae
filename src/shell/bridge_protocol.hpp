#pragma once
// The page side of the command bridge and the checks on every message.
//
// A document-start script, injected into the top frame only, defines
// window.__QUOR_IPC__ with invoke(cmd, args), convertFileSrc(path), Channel
// and transformCallback. Each message it posts carries a token drawn at every
// launch that only the injected script knows; a message without it, or one
// arriving while the main frame does not show the app, is refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::shell {

inline constexpr std::string_view kBridgeHandlerName = "quor_ipc";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// 32 random bytes as 64 lower-case hex digits.
// `bytes` random bytes as lower-case hex digits; "" when the system has no randomness to give.
std::string random_hex(std::size_t bytes);

std::string make_bridge_token();

// The injected script for this launch's token.
std::string bridge_script(std::string_view token);

struct BridgeCall {
  std::string command;
  json::Json args;  // always an object
};

// Checks and unpacks one message (`message_json` is the posted object as
// JSON text). `main_frame_uri` is what the main frame shows right now.
Result<BridgeCall> parse_bridge_message(std::string_view message_json, std::string_view expected_token,
                                        std::string_view main_frame_uri);

// The envelope the injected script unwraps: {"ok":true,"value":V} or {"ok":false,"error":"text"}.
std::string reply_envelope(const Result<json::Json>& result);

// Answers longer than this (envelope bytes) reach the page as scripts.
inline constexpr std::size_t kLongReplyBytes = 256 * 1024;

// What a long answer's message reply carries: {"later":"<token>"}.
std::string long_reply_marker(std::string_view token);

// Writes the scripts that hand the page a long answer's envelope (JSON text)
// under its token (lower-case hex digits), each a call of
// __QUOR_IPC__.__answer with one JSON literal, which the engine parses as JSON
// rather than as a program. Every string longer than `long_text` bytes of JSON
// text goes first, in pieces of at most `piece_bytes`: {"later":token,
// "text":n,"part":piece}; then the rest, with {token:n} standing for string
// n, as JSON text in a string: {"later":token,"rest":"..."}.
class LongReplyWriter {
 public:
  LongReplyWriter(std::string token, std::string envelope, std::size_t piece_bytes = 256 * 1024,
                  std::size_t long_text = 16 * 1024);
  // The next script; "" after the last, and for a malformed token.
  std::string next();

 private:
  struct Span {
    std::size_t begin;  // the string's contents, between its quotes
    std::size_t end;
  };
  void find_long_texts();

  std::string token_;
  std::string envelope_;
  std::size_t piece_bytes_;
  std::size_t long_text_;
  std::vector<Span> texts_;
  bool scanned_ = false;
  bool done_ = false;
  std::size_t text_ = 0;
  std::size_t at_ = 0;
};

// A channel reference ("__CHANNEL__:<id>") as sent inside arguments, or 0.
std::uint64_t channel_id(const json::Json& value);

bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace quor::shell
