/*
 * Exercises the command table by lookup, by dispatch and by running handlers directly. Dispatch
 * goes by name and hands its result to a callback, while run_sync and run_async take a command,
 * which lets the later tests use handlers that are not in the table. Failures, including
 * exceptions thrown by a handler, must arrive as error results.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <set>
#include <string>

#include "commands/command_table.hpp"

using quor::commands::Json;

namespace {

// Use this for commands that answer before dispatch returns: the callback writes to a local
// variable by reference.
quor::Result<Json> dispatch_now(std::string_view name, Json args = Json::object()) {
  std::optional<quor::Result<Json>> out;
  quor::commands::dispatch(name, std::move(args), [&](quor::Result<Json> r) { out = std::move(r); });
  EXPECT_TRUE(out.has_value()) << "a synchronous answer was expected";
  // EXPECT_TRUE does not stop the function, so a missing answer is turned into an error here and
  // the empty optional is not dereferenced.
  return out ? std::move(*out) : quor::Result<Json>(quor::err("no answer"));
}

TEST(CommandTable, UnknownCommandIsRejectedByName) {
  auto r = dispatch_now("quor_nope");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Command quor_nope not found");
  EXPECT_EQ(quor::commands::find_command("plugin:log|log"), nullptr);
}

TEST(CommandTable, ListIntentsAnswersTheSixIntentsInOrder) {
  const quor::commands::Command* command = quor::commands::find_command("quor_list_intents");
  ASSERT_NE(command, nullptr);
  EXPECT_TRUE(command->synchronous);
  auto first = dispatch_now("quor_list_intents");
  ASSERT_TRUE(first.ok());
  const Json expected = Json::parse(R"([
    {"id":"weekly","title":"我有一份周报","helper":"生成本周重点、风险和下周行动","icon":"clipboard"},
    {"id":"meeting","title":"我刚开完一个会","helper":"抽取行动项、决策和待确认问题","icon":"mic"},
    {"id":"interview","title":"我刚访谈了客户","helper":"识别痛点、机会和下一步推进","icon":"users"},
    {"id":"opportunity","title":"分析客户 / 商机","helper":"判断健康度、赢率和升级事项","icon":"goal"},
    {"id":"offering","title":"判断产品 / 方案机会","helper":"提炼市场信号和下一步验证","icon":"layers"},
    {"id":"quillmart","title":"经营分析 / 项目进展","helper":"查经营事实、识风险、推项目","icon":"chart-combined"}
  ])");
  EXPECT_EQ(*first, expected);
  // Arguments are ignored and every call answers the same.
  auto second = dispatch_now("quor_list_intents", Json{{"anything", 1}});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(quor::json::dump(*second), quor::json::dump(*first));

  // The icon names an intent may use; an intent with a name outside this set fails the loop below.
  const std::set<std::string> icon_map{"bell",    "briefcase", "calendar", "chart-combined", "clipboard",
                                       "compass", "goal",      "layers",   "list",           "message",
                                       "mic",     "radar",     "users"};
  for (const Json& intent : *first) EXPECT_TRUE(icon_map.count(intent.at("icon").get<std::string>()));
}

TEST(CommandTable, NamesAreUnique) {
  std::set<std::string_view> names;
  for (const auto& command : quor::commands::command_table()) {
    // insert reports false in second when the name is already there, which is how a duplicate
    // shows.
    EXPECT_TRUE(names.insert(command.name).second) << command.name;
    // Together with the next line this demands exactly one handler per command, the one its
    // synchronous flag selects.
    EXPECT_EQ(command.synchronous, static_cast<bool>(command.sync));
    EXPECT_EQ(!command.synchronous, static_cast<bool>(command.async));
  }
}

}  // namespace

namespace {

// args is taken by value, so it lives in the coroutine's own frame while the task waits to run.
quor::async::Task<quor::Result<Json>> echo(Json args) { co_return args; }
quor::async::Task<quor::Result<Json>> throws(Json) {
  throw std::runtime_error("boom");
  // Never reached, but co_return is what makes this function a coroutine. Without it the exception
  // would leave the plain call and not come out of the task.
  co_return Json(nullptr);
}

TEST(CommandTable, AsyncHandlersRunOnTheExecutorAndNeverThrowOut) {
  const quor::commands::Command ok_command{"quor_test_echo", false, {}, &echo};
  auto r = quor::async::block_on(quor::commands::run_async(ok_command, Json{{"a", 1}}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (Json{{"a", 1}}));
  const quor::commands::Command bad{"quor_test_throw", false, {}, &throws};
  auto failed = quor::async::block_on(quor::commands::run_async(bad, Json::object()));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "command quor_test_throw failed: boom");
  // The lambda needs its written return type, because a body that only throws would be deduced as
  // void.
  const quor::commands::Command sync_throw{"quor_test_sync", true,
                                           [](const Json&) -> quor::Result<Json> { throw std::logic_error("bad"); },
                                           {}};
  auto sync_failed = quor::commands::run_sync(sync_throw, Json::object());
  ASSERT_FALSE(sync_failed.ok());
  EXPECT_EQ(sync_failed.error(), "command quor_test_sync failed: bad");
}

}  // namespace
