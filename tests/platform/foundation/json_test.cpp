/*
 * Pins what the JSON reader and writer do, down to the exact text: which inputs parse refuses and
 * at what position, what each ReadOptions flag lets through, and how dump spells its output. The
 * larger tests run a table of cases through parse and compare whole error strings, so a changed
 * word or column fails. Strings that are not valid UTF-8 are spelled as hex bytes.
 */
#include <gtest/gtest.h>

#include "platform/json/json.hpp"

namespace quor::json {
namespace {

struct RefusalCase {
  const char* name;
  std::string input;
  // Empty braces in a row give default options, which is the strict reader.
  ReadOptions options;
  std::string error;
};

TEST(StrictJson, RefusesWithPosition) {
  // Two levels are allowed, so in `[[[1]]]` the third bracket, at column 3, is the one refused.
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
    // Fatal, so a case that wrongly parses ends the loop; a wrong message only marks its own row.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(StrictJson, OptionsRelaxEachRule) {
  ReadOptions relaxed;
  relaxed.allow_bom = true;
  relaxed.allow_duplicate_keys = true;
  relaxed.allow_trailing = true;
  // One input breaks three rules at once: a byte order mark, a repeated key and text after the
  // value.
  auto r = parse("\xEF\xBB\xBF{\"a\":1,\"a\":2} tail", relaxed);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["a"], 2);

  auto ordered = parse_ordered("{\"z\":1,\"a\":2,\"z\":3}", relaxed);
  ASSERT_TRUE(ordered.ok());
  // The repeated key keeps its first place but takes its last value: z stays ahead of a and reads
  // 3.
  EXPECT_EQ(dump(*ordered), "{\"z\":3,\"a\":2}");
}

TEST(StrictJson, NumberKindsAreKept) {
  // The fifth number is 2^64 - 1, the largest that fits 64 unsigned bits. The sixth is one more
  // and becomes a float instead of being refused.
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
  // A raw literal, so the parser itself sees the escapes. The pair d83d, de00 joins into one code
  // point of four UTF-8 bytes, while the unescaped character at the end passes through unchanged.
  auto r = parse(R"("\u00e9\ud83d\ude00\/\n中")");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80/\n\xE4\xB8\xAD");
}

// Unpaired surrogate escapes: replaced when the reader is told to, refused
// otherwise; a malformed escape is refused either way.
TEST(StrictJson, UnpairedSurrogates) {
  ReadOptions lenient;
  lenient.unpaired_surrogate_as_replacement = true;
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string input;
    std::string read;    // what the lenient reader gives; empty: refused
    std::string strict;  // the strict reader's refusal; empty: read as by the lenient one
  };
  const Case cases[] = {
      {"cut emoji at the end", R"("ok \ud83d")", "ok " + fffd, "unexpected end of hex escape at line 1 column 11"},
      {"lone low", R"("\ude00b")", fffd + "b", "lone leading surrogate in hex escape at line 1 column 2"},
      {"reversed pair", R"("\ude00\ud83d")", fffd + fffd, "lone leading surrogate in hex escape at line 1 column 2"},
      {"high before a full pair", R"("\ud83d\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80",
       "lone leading surrogate in hex escape at line 1 column 2"},
      {"high before a plain escape", R"("\ud83d\u0041\n")", fffd + "A\n",
       "lone leading surrogate in hex escape at line 1 column 2"},
      {"high before another escape", R"("\ud83d\t")", fffd + "\t", "unexpected end of hex escape at line 1 column 8"},
      {"valid pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", ""},
      {"truncated escape", R"("\ud83")", "", "invalid escape at line 1 column 7"},
      {"truncated second escape", R"("\ud83d\u12")", "", "invalid escape at line 1 column 12"},
      {"second escape not hex", R"("\ud83d\uzzzz")", "", "invalid escape at line 1 column 10"},
      {"ends inside the escape", "\"\\ud83d\\u", "", "EOF while parsing a string at line 1 column 9"},
      {"invalid utf8 before it", "\"\xC3\x28\\ud83d\"", "", "invalid unicode code point at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto relaxed = parse(c.input, lenient);
    auto strict = parse(c.input);
    // Refusals that leniency does not cover must read the same from both readers, so the strict
    // text serves for both.
    if (c.read.empty()) {
      ASSERT_FALSE(relaxed.ok()) << c.name;
      EXPECT_EQ(relaxed.error(), c.strict) << c.name;
    } else {
      ASSERT_TRUE(relaxed.ok()) << c.name << ": " << relaxed.error();
      EXPECT_EQ(relaxed->get<std::string>(), c.read) << c.name;
    }
    if (c.strict.empty()) {
      ASSERT_TRUE(strict.ok()) << c.name;
      EXPECT_EQ(strict->get<std::string>(), c.read) << c.name;
    } else {
      ASSERT_FALSE(strict.ok()) << c.name;
      EXPECT_EQ(strict.error(), c.strict) << c.name;
    }
  }
  // Object keys are decoded like other strings, so the replacement applies to them too.
  auto key = parse(R"({"\ud83d":1})", lenient);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ((*key)[fffd], 1);
}

TEST(JsonDump, SortedCompactAndNeverThrows) {
  Json v = {{"b", 1}, {"a", {{"d", "x"}, {"c", nullptr}}}};
  EXPECT_EQ(dump(v), R"({"a":{"c":null,"d":"x"},"b":1})");
  EXPECT_EQ(dump_pretty(Json{{"a", 1}}), "{\n  \"a\": 1\n}");
  // The literal is split because a hex escape takes in each hex digit that follows, and b is one.
  // The byte FF cannot occur in UTF-8, so dump must write U+FFFD for it.
  Json bad = std::string("a\xFF") + "b";
  EXPECT_EQ(dump(bad), "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(dump(Json("\x01")), "\"\\u0001\"");
}

}  // namespace
}  // namespace quor::json
