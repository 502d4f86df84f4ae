#include <gtest/gtest.h>

#include "platform/json/json.hpp"

namespace quor::json {
namespace {

struct RefusalCase {
  const char* name;
  std::string input;
  ReadOptions options;
  std::string error;
};

TEST(StrictJson, RefusesWithPosition) {
  ReadOptions shallow;
  shallow.max_depth = 2;
  const RefusalCase cases[] = {
      {"bom", "\xEF\xBB\xBF{}", {}, "unexpected byte order mark at line 1 column 1"},
      {"duplicate", "{\"a\":1,\n \"a\":2}", {}, "duplicate field `a` at line 2 column 2"},
      {"trailing value", "{} {}", {}, "trailing characters at line 1 column 4"},
      {"too deep", "[[[1]]]", shallow, "recursion limit exceeded at line 1 column 3"},
      {"eof", "{\"a\":", {}, "EOF while parsing a value at line 1 column 5"},
      {"lone surrogate", "\"\\udc00\"", {}, "lone leading surrogate in hex escape at line 1 column 2"},
      {"invalid utf8", "\"\xC3\x28\"", {}, "invalid unicode code point at line 1 column 2"},
      {"control char", "\"a\nb\"", {}, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"trailing comma", "[1,]", {}, "trailing comma at line 1 column 4"},
      {"leading zero", "01", {}, "trailing characters at line 1 column 2"},
      {"bare word", "nul", {}, "EOF while parsing a value at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.input, c.options);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(StrictJson, OptionsRelaxEachRule) {
  ReadOptions relaxed;
  relaxed.allow_bom = true;
  relaxed.allow_duplicate_keys = true;
  relaxed.allow_trailing = true;
  auto r = parse("\xEF\xBB\xBF{\"a\":1,\"a\":2} tail", relaxed);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["a"], 2);

  auto ordered = parse_ordered("{\"z\":1,\"a\":2,\"z\":3}", relaxed);
  ASSERT_TRUE(ordered.ok());
  EXPECT_EQ(dump(*ordered), "{\"z\":3,\"a\":2}");
}

TEST(StrictJson, NumberKindsAreKept) {
  auto r = parse(R"([1, -1, 1.0, 1e2, 18446744073709551615, 18446744073709551616])");
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& a = *r;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_TRUE(a[1].is_number_integer() && !a[1].is_number_unsigned());
  EXPECT_TRUE(a[2].is_number_float());
  EXPECT_TRUE(a[3].is_number_float());
  EXPECT_TRUE(a[4].is_number_unsigned());
  EXPECT_TRUE(a[5].is_number_float());
}

TEST(StrictJson, StringsDecodeEscapesAndKeepUtf8) {
  auto r = parse(R"("\u00e9\ud83d\ude00\/\n中")");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80/\n\xE4\xB8\xAD");
}

TEST(JsonDump, SortedCompactAndNeverThrows) {
  Json v = {{"b", 1}, {"a", {{"d", "x"}, {"c", nullptr}}}};
  EXPECT_EQ(dump(v), R"({"a":{"c":null,"d":"x"},"b":1})");
  EXPECT_EQ(dump_pretty(Json{{"a", 1}}), "{\n  \"a\": 1\n}");
  Json bad = std::string("a\xFF") + "b";
  EXPECT_EQ(dump(bad), "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(dump(Json("\x01")), "\"\\u0001\"");
}

}  // namespace
}  // namespace quor::json
