/*
 * Pins the text helpers byte for byte: trimming, lower-casing, UTF-8 checks and repair, JSON
 * quoting and system error text. Literals are split where the next letter would be read as one
 * more hex digit.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/text/text.hpp"

namespace quor::text {
namespace {

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  // U+3000 in front and U+00A0 behind are stripped along with the ASCII space; the space between a
  // and b stays.
  EXPECT_EQ(trim("\xE3\x80\x80 \t a b\xC2\xA0\n"), "a b");
  EXPECT_EQ(trim("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // ZERO WIDTH SPACE is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(Text, LowerCasing) {
  const std::pair<std::string, std::string> cases[] = {
      {"Wang.Li", "wang.li"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},        // İ -> i + combining dot above
      {"\xE2\x84\xAA" "elvin", "kelvin"},              // KELVIN SIGN
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος (final sigma)
      {"\xCE\xA3" "A", "\xCF\x83" "a"},                // Σ at start stays σ
      {"\xC3\x84\xC3\x96", "\xC3\xA4\xC3\xB6"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unicode_lower(in), out) << in;
  EXPECT_EQ(ascii_lower("\xC3\x84" "AbC"), "\xC3\x84" "abc");
  EXPECT_TRUE(ascii_iequals("Wang.LI", "wang.li"));
  EXPECT_FALSE(ascii_iequals("wang", "wan"));
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("a\xEF\xBF\xBD"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  // E2 82 opens a three-byte sequence that b cuts short, so the two bytes share one replacement.
  // FF and FE below can start nothing and get one each.
  EXPECT_EQ(lossy_utf8("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");  // one replacement per maximal subpart
  EXPECT_EQ(lossy_utf8("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // One unit each for the first two characters and a surrogate pair for the third: 1 + 1 + 2 = 4.
  EXPECT_EQ(utf16_length("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), 4u);
}

TEST(Text, JsonQuote) {
  EXPECT_EQ(json_quote("a\"\\\n\x01/\xFF"), "\"a\\\"\\\\\\n\\u0001/\xEF\xBF\xBD\"");
}

TEST(Text, OsErrorText) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quor::text
