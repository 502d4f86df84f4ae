#pragma once
// A JSON string literal for small hand-written JSON answers.
#include <string>
#include <string_view>

namespace quor::tq19 {
// Quoted and escaped; invalid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);
}  // namespace quor::tq19
