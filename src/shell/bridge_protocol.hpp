#pragma once
// The page side of the command bridge and the checks on every message.
//
// A document-start script, injected into the top frame only, defines
// window.__QUOR_IPC__ with invoke(cmd, args), convertFileSrc(path), Channel
// and transformCallback. Each message it posts carries a token drawn at every
// launch that only the injected script knows; a message without it, or one
// arriving while the main frame does not show the app, is refused.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::shell {

inline constexpr std::string_view kBridgeHandlerName = "quor_ipc";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// 32 random bytes as 64 lower-case hex digits.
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

// A channel reference ("__CHANNEL__:<id>") as sent inside arguments, or 0.
std::uint64_t channel_id(const json::Json& value);

bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace quor::shell
