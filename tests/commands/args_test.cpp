// Argument extraction: one table of cases per type word (absent, null, wrong
// type, range), the first failure only, and the input built from the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/args.hpp"

using quor::commands::Absent;
using quor::commands::ArgSpec;
using quor::commands::ArgType;
using quor::commands::Json;

namespace {

// Feeds small JSON texts to extract_arg and extract_args and compares what comes back, either
// dumped JSON or an error string, with literals. A table row passes through run(), which folds
// every outcome into one string, while reason() adds the fixed prefix, so that a failing row holds
// just the part that varies. The later tests call the extractors directly, because they look at
// things a string would hide: whether a value is present, and the input object and value list
// built from several specs.
struct Case {
  ArgType type;
  const char* args;      // JSON object holding (or not) the key "k"
  const char* expected;  // JSON of the value, "none" for no value, or the expected reason
  // Decides how expected is read: as the result itself when false, as a bare reason when true. A
  // failing row may leave expected null to mean the missing-key message; a passing row must not,
  // since it is turned into a std::string.
  bool fails = false;
};

// The result holds an optional, so there are three outcomes: an error, success without a value,
// and a value. The word none cannot be mistaken for a value, because a dumped string keeps its
// quotes and a JSON null dumps as null. That is how a null given as Value ("null") differs from
// one given as OptValue ("none").
std::string run(const Case& c) {
  const ArgSpec spec{"k", c.type, "k"};
  auto r = quor::commands::extract_arg("quor_cmd", Json::parse(c.args), spec);
  if (!r) return r.error();
  return *r ? quor::json::dump(**r) : std::string("none");
}

// The key and command name here must stay the same as those run() passes, or every failing row
// would mismatch.
std::string reason(const std::string& why) { return "invalid args `k` for command `quor_cmd`: " + why; }

// The reasons follow a pattern: a wrong JSON kind is an "invalid type", an integer outside the
// range an "invalid value". 9223372036854775808 still parses as an unsigned integer, so i64
// reports a bad value; 18446744073709551616 fits no 64-bit integer, parses as floating point, and
// so u64 reports a bad type.
TEST(ArgumentExtraction, TypeWordTable) {
  const std::string missing = reason("command quor_cmd missing required key k");
  const Case cases[] = {
      // string
      {ArgType::String, R"({"k":"x"})", R"("x")"},
      {ArgType::String, R"({"k":""})", R"("")"},
      {ArgType::String, R"({})", nullptr, true},
      {ArgType::String, R"({"k":null})", "invalid type: null, expected a string", true},
      {ArgType::String, R"({"k":7})", "invalid type: integer `7`, expected a string", true},
      {ArgType::String, R"({"k":{}})", "invalid type: map, expected a string", true},
      // string?
      {ArgType::OptString, R"({})", "none"},
      {ArgType::OptString, R"({"k":null})", "none"},
      {ArgType::OptString, R"({"k":"y"})", R"("y")"},
      {ArgType::OptString, R"({"k":false})", "invalid type: boolean `false`, expected a string", true},
      // bool / bool?
      {ArgType::Bool, R"({"k":true})", "true"},
      {ArgType::Bool, R"({})", nullptr, true},
      {ArgType::Bool, R"({"k":null})", "invalid type: null, expected a boolean", true},
      {ArgType::Bool, R"({"k":1})", "invalid type: integer `1`, expected a boolean", true},
      {ArgType::OptBool, R"({"k":null})", "none"},
      {ArgType::OptBool, R"({"k":"true"})", "invalid type: string \"true\", expected a boolean", true},
      // JSON value / JSON value?
      {ArgType::Value, R"({"k":null})", "null"},
      {ArgType::Value, R"({"k":[1,{"a":2}]})", R"([1,{"a":2}])"},
      {ArgType::Value, R"({})", nullptr, true},
      {ArgType::OptValue, R"({})", "none"},
      {ArgType::OptValue, R"({"k":null})", "none"},
      {ArgType::OptValue, R"({"k":"s"})", R"("s")"},
      // string list / string list?
      {ArgType::StringList, R"({"k":[]})", "[]"},
      {ArgType::StringList, R"({"k":["a","a"]})", R"(["a","a"])"},
      {ArgType::StringList, R"({"k":null})", "invalid type: null, expected a sequence", true},
      {ArgType::StringList, R"({"k":"a"})", "invalid type: string \"a\", expected a sequence", true},
      {ArgType::StringList, R"({"k":["a",null]})", "invalid type: null, expected a string", true},
      {ArgType::OptStringList, R"({"k":null})", "none"},
      {ArgType::OptStringList, R"({"k":[2]})", "invalid type: integer `2`, expected a string", true},
      // uint8
      {ArgType::U8, R"({"k":0})", "0"},
      {ArgType::U8, R"({"k":255})", "255"},
      {ArgType::U8, R"({"k":256})", "invalid value: integer `256`, expected u8", true},
      {ArgType::U8, R"({"k":-1})", "invalid value: integer `-1`, expected u8", true},
      {ArgType::U8, R"({"k":7.0})", "invalid type: floating point `7.0`, expected u8", true},
      {ArgType::U8, R"({"k":"7"})", "invalid type: string \"7\", expected u8", true},
      {ArgType::U8, R"({"k":null})", "invalid type: null, expected u8", true},
      {ArgType::U8, R"({})", nullptr, true},
      // uint32 / uint32?
      {ArgType::U32, R"({"k":4294967295})", "4294967295"},
      {ArgType::U32, R"({"k":4294967296})", "invalid value: integer `4294967296`, expected u32", true},
      {ArgType::OptU32, R"({"k":null})", "none"},
      {ArgType::OptU32, R"({"k":-1})", "invalid value: integer `-1`, expected u32", true},
      // int64?
      {ArgType::OptI64, R"({"k":-9223372036854775808})", "-9223372036854775808"},
      {ArgType::OptI64, R"({"k":9223372036854775807})", "9223372036854775807"},
      {ArgType::OptI64, R"({"k":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64", true},
      {ArgType::OptI64, R"({"k":1e3})", "invalid type: floating point `1000.0`, expected i64", true},
      {ArgType::OptI64, R"({})", "none"},
      // uint64 / uint64?
      {ArgType::U64, R"({"k":18446744073709551615})", "18446744073709551615"},
      {ArgType::U64, R"({"k":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64", true},
      {ArgType::U64, R"({"k":-3})", "invalid value: integer `-3`, expected u64", true},
      {ArgType::U64, R"({"k":1.5})", "invalid type: floating point `1.5`, expected u64", true},
      {ArgType::OptU64, R"({"k":0})", "0"},
      {ArgType::OptU64, R"({"k":null})", "none"},
  };
  for (const Case& c : cases) {
    // For the U8 row with 256 this wraps the reason into "invalid args `k` for command `quor_cmd`:
    // invalid value: integer `256`, expected u8". A failing row with a null reason takes the
    // missing-key message instead.
    const std::string expected = !c.fails ? c.expected : c.expected ? reason(c.expected) : missing;
    EXPECT_EQ(run(c), expected) << c.args << " as type " << static_cast<int>(c.type);
  }
}

TEST(ArgumentExtraction, CamelCaseKeyOnlyAndNonObjectArguments) {
  // The snake_case spelling is a different key.
  EXPECT_EQ(run({ArgType::String, R"({"session_id":"s"})", nullptr, true}),
            reason("command quor_cmd missing required key k"));
  // The type is optional, so success without a value shows that the key was treated as absent.
  const ArgSpec spec{"k", ArgType::OptString, "k"};
  // The last text is a JSON string equal to the key itself, which must not count as holding that
  // key.
  for (const char* args : {"null", "[]", "\"k\""}) {
    auto r = quor::commands::extract_arg("quor_cmd", Json::parse(args), spec);
    ASSERT_TRUE(r.ok()) << args;
    EXPECT_FALSE(r->has_value());
  }
  // A raw byte body instead of an argument object.
  auto bytes = quor::commands::extract_arg("quor_cmd", Json::binary({1, 2}), spec);
  // Bytes are not treated like null or a list: even an optional key fails, with its own message.
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(),
            reason("command quor_cmd expected a value for key k but the IPC call used a bytes payload"));
}

TEST(ArgumentExtraction, OnlyTheFirstFailureIsReportedAndInputFollowsTheRules) {
  // Each spec gives the argument key, its type, the name it takes in the input, and optionally
  // what to write when it is absent. The order matters, as it decides which failure is reported
  // first and where each value lands in values.
  const std::vector<ArgSpec> specs = {
      {"taskId", ArgType::String, "task_id"},
      {"limit", ArgType::OptU32, "limit"},
      {"status", ArgType::OptString, "status", Absent::Omit},
      {"reason", ArgType::OptString, "reason", Absent::Text, "manual"},
      {"force", ArgType::OptBool, "force", Absent::False},
      {"dirs", ArgType::OptStringList, "allow_relative_dirs", Absent::EmptyList},
      {"note", ArgType::OptString, "note"},
      {"local", ArgType::OptString, ""},
  };
  // Both arguments are bad: taskId is missing and -1 is outside u32. Its spec comes first, so
  // taskId is the one named, and nothing is said of limit.
  auto both_bad = quor::commands::extract_args("quor_cmd", Json::parse(R"({"limit":-1})"), specs);
  ASSERT_FALSE(both_bad.ok());
  EXPECT_EQ(both_bad.error(), "invalid args `taskId` for command `quor_cmd`: command quor_cmd missing required key taskId");

  // With only taskId and local given, each absence rule shows: status is left out, reason becomes
  // "manual", force false and dirs an empty list, while limit, which has no rule, becomes null.
  // The explicit null for note ends the same way as an absent key. The local value stays out of
  // the input.
  auto absent = quor::commands::extract_args("quor_cmd", Json::parse(R"({"taskId":"t","note":null,"local":"x"})"), specs);
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_EQ(quor::json::dump(absent->input),
            R"({"allow_relative_dirs":[],"force":false,"limit":null,"note":null,"reason":"manual","task_id":"t"})");
  // There is one entry per spec, absent ones included, so a value can be found by its spec's
  // position. The last entry is local, which is reachable here although the input lacks it.
  ASSERT_EQ(absent->values.size(), specs.size());
  EXPECT_EQ(*absent->values.back(), "x");

  // An empty string is a given value, not an absent one: status is kept instead of omitted, and
  // reason does not fall back to "manual".
  auto given = quor::commands::extract_args(
      "quor_cmd", Json::parse(R"({"taskId":"t","limit":3,"status":"","reason":"","force":true,"dirs":["a"]})"), specs);
  ASSERT_TRUE(given.ok()) << given.error();
  EXPECT_EQ(quor::json::dump(given->input),
            R"({"allow_relative_dirs":["a"],"force":true,"limit":3,"note":null,"reason":"","status":"","task_id":"t"})");
}

// With kWholeInput the value becomes the input itself instead of a member of it, so
// {"input":{"a":1}} gives {"a":1}.
TEST(ArgumentExtraction, WholeInputArgument) {
  const std::vector<ArgSpec> specs = {{"input", ArgType::Value, quor::commands::kWholeInput}};
  auto r = quor::commands::extract_args("quor_cmd", Json::parse(R"({"input":{"a":1}})"), specs);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(quor::json::dump(r->input), R"({"a":1})");
  // Value accepts null, so the whole input may be null and not an object; code that reads it
  // cannot count on members.
  auto null_input = quor::commands::extract_args("quor_cmd", Json::parse(R"({"input":null})"), specs);
  ASSERT_TRUE(null_input.ok());
  EXPECT_TRUE(null_input->input.is_null());
}

}  // namespace
