#pragma once
// Text helpers that must not depend on the process locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace quor::text {

bool is_valid_utf8(std::string_view bytes);
// The single place where arbitrary bytes (paths, device strings) become UTF-8:
// every invalid sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);
// Trims leading and trailing White_Space code points (input must be UTF-8).
std::string_view trim(std::string_view utf8);

std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
// Full Unicode lower-casing, locale independent: U+0130 -> "i\u0307",
// U+212A KELVIN SIGN -> "k", final sigma rule for U+03A3.
std::string unicode_lower(std::string_view utf8);

// Number of UTF-16 code units needed to encode a UTF-8 string (invalid bytes count as one unit each).
std::size_t utf16_length(std::string_view utf8);

// Decodes one code point at `pos`, advancing it; returns U+FFFD for invalid input (advancing one byte).
char32_t decode_utf8(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// A JSON string literal (quotes included) for text written by hand into JSON
// records: invalid UTF-8 becomes U+FFFD; escapes as compact JSON writers do.
std::string json_quote(std::string_view bytes);

// "<OS message> (os error N)", the way system errors are reported to the page.
std::string os_error_text(int errnum);

}  // namespace quor::text
