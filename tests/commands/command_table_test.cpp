// The table against its golden list, name matching, and the dispatch's
// guarantees (synchronous answers in place, no exception escapes).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "commands/command_table.hpp"

using quor::commands::Json;

namespace {

// Checks the command table against a tab-separated list, then looks up, dispatches and runs
// commands. read_golden() turns the list into rows keyed by name, and signature() with type_word()
// writes a command's arguments in the same notation, so the two sides compare as strings.
// dispatch_now() turns the dispatch callback into a return value for commands that answer at once.
// The last test skips the table and passes hand-built commands straight to the runners.
struct GoldenRow {
  bool synchronous = false;
  std::string action;  // "-" for local commands
  std::string args;    // "key:type,key:type" in extraction order
};

// These words are the notation of the golden file, so changing one here means changing it there as
// well.
std::string type_word(quor::commands::ArgType type) {
  using quor::commands::ArgType;
  switch (type) {
    case ArgType::String: return "string";
    case ArgType::OptString: return "string?";
    case ArgType::Bool: return "bool";
    case ArgType::OptBool: return "bool?";
    case ArgType::Value: return "value";
    case ArgType::OptValue: return "value?";
    case ArgType::StringList: return "list";
    case ArgType::OptStringList: return "list?";
    case ArgType::U8: return "u8";
    case ArgType::U32: return "u32";
    case ArgType::OptU32: return "u32?";
    case ArgType::OptI64: return "i64?";
    case ArgType::U64: return "u64";
    case ArgType::OptU64: return "u64?";
    case ArgType::ClipboardFiles: return "files";
  }
  // The switch has no default label, which lets a compiler with switch warnings point out a type
  // that was added without a word. Such a type would come out as "?".
  return "?";
}

// Arguments are joined in table order, so swapping two of them changes the result. A String taskId
// followed by an OptU32 limit gives "taskId:string,limit:u32?", and a command without arguments
// gives an empty string. Input names and absence rules are not part of it.
std::string signature(const quor::commands::Command& command) {
  std::string out;
  for (const auto& arg : command.args) {
    if (!out.empty()) out += ',';
    out += std::string(arg.key) + ':' + type_word(arg.type);
  }
  return out;
}

// A file that cannot be opened gives an empty map, which the row count in the calling test then
// catches.
std::map<std::string, GoldenRow> read_golden() {
  std::ifstream in(std::string(QUOR_COMMANDS_TEST_DIR) + "/command_table.golden");
  std::map<std::string, GoldenRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, kind, action, args;
    std::getline(fields, name, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, action, '\t');
    // For a row without arguments this read finds nothing and args stays empty, which equals the
    // signature of a command without arguments.
    std::getline(fields, args, '\t');
    EXPECT_TRUE(kind == "sync" || kind == "async") << line;
    // emplace keeps the first row when a name occurs twice, and the false in second reports the
    // repeat.
    EXPECT_TRUE(rows.emplace(name, GoldenRow{kind == "sync", action, args}).second) << "repeated " << name;
  }
  return rows;
}

// The callback writes to a local through a reference, so it has to run before dispatch returns.
// Use this only for names answered in place: synchronous commands and unknown names. A later
// answer would write to a variable that is gone.
quor::Result<Json> dispatch_now(std::string_view name, Json args = Json::object()) {
  std::optional<quor::Result<Json>> out;
  quor::commands::dispatch(name, std::move(args), [&](quor::Result<Json> r) { out = std::move(r); });
  EXPECT_TRUE(out.has_value()) << "a synchronous answer was expected";
  return out ? std::move(*out) : quor::Result<Json>(quor::err("no answer"));
}

TEST(CommandTable, MatchesTheGoldenListNameForName) {
  const auto golden = read_golden();
  ASSERT_EQ(golden.size(), 154u);
  std::size_t sync = 0, forwarded = 0;
  for (const auto& [name, row] : golden) {
    // A bool adds 0 or 1, so these sums count the synchronous rows and the rows with a runtime
    // action.
    sync += row.synchronous;
    forwarded += row.action != "-";
  }
  // The two reveal commands wait for the file manager, opening a local file
  // reads it first, the recording status waits for the start-up restore of
  // the last recording, and pause and resume read who is signed in and wait
  // for the recorder's flush: tasks.
  EXPECT_EQ(sync, 7u);
  EXPECT_EQ(forwarded, 121u);  // the 120 forwarded commands and quor_validate_service_auth

  std::set<std::string> seen;
  for (const auto& command : quor::commands::command_table()) {
    const std::string name(command.name);
    EXPECT_TRUE(seen.insert(name).second) << "repeated " << name;
    auto it = golden.find(name);
    if (it == golden.end()) {
      // The checks below read the golden row, so a command without one is reported and skipped,
      // and the loop goes on to the rest.
      ADD_FAILURE() << name << " is not in the golden list";
      continue;
    }
    EXPECT_EQ(command.synchronous, it->second.synchronous) << name;
    // A local command has an empty action in the table but a dash in the golden file, so the empty
    // one is translated before comparing.
    EXPECT_EQ(command.action.empty() ? std::string("-") : std::string(command.action), it->second.action) << name;
    EXPECT_EQ(signature(command), it->second.args) << name;
    // Together with the next check, this requires exactly one handler, the one that matches the
    // flag.
    EXPECT_EQ(command.synchronous, static_cast<bool>(command.sync)) << name;
    EXPECT_EQ(!command.synchronous, static_cast<bool>(command.async)) << name;
    // Compares addresses: the lookup must return the table's own entry, which is why the loop
    // takes each command by reference.
    EXPECT_EQ(quor::commands::find_command(name), &command);
  }
  // Commands unknown to the golden list have already failed above, so equal sizes mean that no
  // golden row is left without a command.
  EXPECT_EQ(seen.size(), golden.size());
}

TEST(CommandTable, NameMatchingIsExactAndBoundedByLength) {
  std::set<std::size_t> lengths;
  for (const auto& command : quor::commands::command_table()) {
    EXPECT_GE(command.name.size(), 10u) << command.name;
    EXPECT_LE(command.name.size(), 44u) << command.name;
    EXPECT_TRUE(command.name.starts_with("quor_") || command.name.starts_with("ble_")) << command.name;
    lengths.insert(command.name.size());
  }
  // No command name has one of these lengths. Adding a command with, say, a 36-character name
  // means updating this list.
  for (std::size_t n : {36u, 38u, 40u, 42u, 43u}) EXPECT_FALSE(lengths.count(n)) << n;

  EXPECT_NE(quor::commands::find_command("ble_status"), nullptr);                                    // 10 bytes
  EXPECT_NE(quor::commands::find_command("quor_get_operating_overview_bootstrap_status"), nullptr);  // 44 bytes
  // Near misses of real names: other case, a space at either end, one character too few or too
  // many. None may be trimmed, folded or completed into a match.
  const char* declined[] = {
      "QUOR_LIST_SESSIONS", "quor_list_sessions ", " quor_list_sessions", "quor_list_session",
      "ble_statu",                                       // 9 bytes
      "quor_get_operating_overview_bootstrap_status_",  // 45 bytes
      "plugin:log|log", "",
  };
  for (const char* name : declined) {
    EXPECT_EQ(quor::commands::find_command(name), nullptr) << name;
  }
  EXPECT_EQ(quor::commands::find_command(std::string(4096, 'q')), nullptr);
  // An unknown name is answered through the callback before dispatch returns, with an error that
  // repeats the name as given.
  auto r = dispatch_now("quor_list_session");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Command quor_list_session not found");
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
  // Comparing parsed values makes the order of keys inside an object irrelevant, while the order
  // of the six entries still counts.
  EXPECT_EQ(*first, expected);
  // Arguments are ignored and every call answers the same.
  auto second = dispatch_now("quor_list_intents", Json{{"anything", 1}});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(quor::json::dump(*second), quor::json::dump(*first));
}

// The failed extraction must arrive through the same callback as a normal answer, with the
// extractor's message unchanged.
TEST(CommandTable, SynchronousArgumentFailureIsAnsweredInPlace) {
  auto r = dispatch_now("ble_advise", Json{{"sizeBytes", 1.5}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid args `sizeBytes` for command `ble_advise`: invalid type: floating point `1.5`, expected u64");
  auto advice = dispatch_now("ble_advise", Json{{"sizeBytes", 240001}});
  ASSERT_TRUE(advice.ok()) << advice.error();
  EXPECT_EQ((*advice)["recommend_usb"], true);
  // 2400010 / 62464 is about 38.4, so rounding down would answer 38.
  EXPECT_EQ((*advice)["eta_seconds"], 39);  // ceil(240001 * 10 / 62464)
}

quor::async::Task<quor::Result<Json>> echo(Json args) { co_return args; }
quor::async::Task<quor::Result<Json>> throws(Json) {
  throw std::runtime_error("boom");
  // Never reached, but the co_return makes this function a coroutine. Without it the exception
  // would leave the plain call, before there was a task to run.
  co_return Json(nullptr);
}

TEST(CommandTable, HandlersNeverThrowOut) {
  // The third field is the synchronous handler and the fourth the asynchronous one; only the one
  // that fits the flag is filled.
  const quor::commands::Command ok_command{"quor_test_echo", false, {}, &echo};
  auto r = quor::async::block_on(quor::commands::run_async(ok_command, Json{{"a", 1}}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (Json{{"a", 1}}));
  const quor::commands::Command bad{"quor_test_throw", false, {}, &throws};
  // The exception must come back as an ordinary error made of the command name and the what()
  // text, not pass through block_on.
  auto failed = quor::async::block_on(quor::commands::run_async(bad, Json::object()));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "command quor_test_throw failed: boom");
  // The lambda spells out its return type because its body only throws, from which void would be
  // deduced.
  const quor::commands::Command sync_throw{"quor_test_sync", true,
                                           [](const Json&) -> quor::Result<Json> { throw std::logic_error("bad"); },
                                           {}};
  auto sync_failed = quor::commands::run_sync(sync_throw, Json::object());
  ASSERT_FALSE(sync_failed.ok());
  EXPECT_EQ(sync_failed.error(), "command quor_test_sync failed: bad");
}

}  // namespace
