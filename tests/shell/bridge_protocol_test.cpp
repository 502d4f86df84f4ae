/*
 * Checks the text protocol between the page and the native side in both directions. Incoming
 * messages are accepted only with the expected token, an app address for the main frame and a
 * command name, and their arguments are parsed from a nested JSON string. Outgoing results are
 * wrapped in an envelope that the page can tell apart by its ok field.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/bridge_protocol.hpp"

using quor::json::Json;
using quor::shell::parse_bridge_message;

namespace {

const std::string kToken(64, 'a');
constexpr const char* kApp = "quor://localhost/index.html";

std::string message(const Json& m) { return quor::json::dump(m); }

TEST(BridgeProtocol, TokensAreFreshHex) {
  const std::string a = quor::shell::make_bridge_token();
  const std::string b = quor::shell::make_bridge_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string script = quor::shell::bridge_script(a);
  // The script has to carry the token as a quoted literal, since the page side must send the same
  // value back with each message.
  EXPECT_NE(script.find("'" + a + "'"), std::string::npos);
  EXPECT_NE(script.find("__QUOR_IPC__"), std::string::npos);
  EXPECT_NE(script.find("__CHANNEL__:"), std::string::npos);
}

TEST(BridgeProtocol, AcceptsAWellFormedMessageFromTheApp) {
  auto call = parse_bridge_message(message({{"token", kToken}, {"cmd", "quor_list_intents"}, {"args", "{}"}}),
                                   kToken, kApp);
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->command, "quor_list_intents");
  // args travels as a string holding JSON, so "{}" must come out as an object and not as the
  // two-character string.
  EXPECT_EQ(call->args, Json::object());
  auto with_args = parse_bridge_message(
      message({{"token", kToken}, {"cmd", "x"}, {"args", R"({"path":"/a","n":[1,2]})"}}), kToken, kApp);
  ASSERT_TRUE(with_args.ok());
  EXPECT_EQ(with_args->args.at("path"), "/a");
}

TEST(BridgeProtocol, RefusesForeignOrForgedMessages) {
  const std::string refused = "the command bridge refused the message";
  struct Case {
    std::string text;
    const char* main_frame;
  };
  // The first eight rows each spoil one part of a good message, so the refusal can be traced to
  // that part. The last two are not message objects at all.
  const Case cases[] = {
      {message({{"cmd", "x"}, {"args", "{}"}}), kApp},                                  // no token
      {message({{"token", std::string(64, 'b')}, {"cmd", "x"}, {"args", "{}"}}), kApp},  // wrong token
      {message({{"token", kToken.substr(1)}, {"cmd", "x"}, {"args", "{}"}}), kApp},      // prefix of the token
      {message({{"token", 5}, {"cmd", "x"}, {"args", "{}"}}), kApp},
      {message({{"token", kToken}, {"cmd", "x"}, {"args", "{}"}}), "https://evil.example/"},
      {message({{"token", kToken}, {"cmd", "x"}, {"args", "{}"}}), "quor://evil/index.html"},
      {message({{"token", kToken}, {"cmd", "x"}, {"args", "{}"}}), ""},
      {message({{"token", kToken}, {"args", "{}"}}), kApp},  // no command
      {"not json", kApp},
      {"[1]", kApp},
  };
  for (const Case& c : cases) {
    auto call = parse_bridge_message(c.text, kToken, c.main_frame);
    ASSERT_FALSE(call.ok()) << c.text << " on " << c.main_frame;
    // One fixed text for each of these refusals, so the reply does not say which check failed.
    EXPECT_EQ(call.error(), refused);
  }
}

TEST(BridgeProtocol, ArgumentsMustBeAnObject) {
  for (const char* args : {"[1]", "3", "\"s\"", "{bad"}) {
    auto call = parse_bridge_message(message({{"token", kToken}, {"cmd", "quor_x"}, {"args", args}}), kToken, kApp);
    ASSERT_FALSE(call.ok()) << args;
    // Token and frame are good here, so the error may name the command.
    EXPECT_TRUE(call.error().starts_with("invalid args for command quor_x")) << call.error();
  }
}

TEST(BridgeProtocol, ReplyEnvelopeAndChannelReferences) {
  EXPECT_EQ(quor::shell::reply_envelope(quor::Result<Json>(Json::array({1}))), R"({"ok":true,"value":[1]})");
  EXPECT_EQ(quor::shell::reply_envelope(quor::Result<Json>(Json(nullptr))), R"({"ok":true,"value":null})");
  // The keys come out in alphabetical order, which puts "error" before "ok" in the exact text.
  EXPECT_EQ(quor::shell::reply_envelope(quor::Result<Json>(quor::err("Command quor_nope not found"))),
            R"({"error":"Command quor_nope not found","ok":false})");
  EXPECT_EQ(quor::shell::channel_id(Json("__CHANNEL__:42")), 42u);
  // Zero means "no channel": it is the answer for a missing number, for trailing characters after
  // the digits and for a value that is not a string.
  EXPECT_EQ(quor::shell::channel_id(Json("__CHANNEL__:")), 0u);
  EXPECT_EQ(quor::shell::channel_id(Json("__CHANNEL__:4x")), 0u);
  EXPECT_EQ(quor::shell::channel_id(Json(42)), 0u);
}

}  // namespace
