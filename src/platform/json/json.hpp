#pragma once
// Strict JSON reading and never-throwing writing on top of nlohmann-json.
//
// nlohmann's own parser accepts a byte-order mark, keeps the last of duplicate
// keys and has no depth limit; every reader of outside data goes through
// parse() here instead, which makes each of those a choice of the caller.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/result.hpp"

namespace quor::json {

using Json = nlohmann::json;                // objects sorted by key (bytes)
using OrderedJson = nlohmann::ordered_json; // objects in insertion order

struct ReadOptions {
  bool allow_bom = false;             // a leading UTF-8 BOM is skipped instead of refused
  bool allow_duplicate_keys = false;  // when allowed, the last value of a repeated key wins
  std::size_t max_depth = 128;        // nesting of arrays/objects; deeper is an error
  bool allow_trailing = false;        // anything but whitespace after the value
  // JSON lets a \u escape name half of a surrogate pair without the other
  // half (JavaScript writes that for a string cut inside an emoji). Refused
  // by default; when set, each unpaired half reads as U+FFFD. A truncated or
  // malformed escape is refused either way.
  bool unpaired_surrogate_as_replacement = false;
};

// Errors read "<message> at line L column C" (1-based; column counts bytes).
Result<Json> parse(std::string_view text, const ReadOptions& options = {});
Result<OrderedJson> parse_ordered(std::string_view text, const ReadOptions& options = {});

// Compact text. For Json the keys come out sorted, for OrderedJson in declared
// order. Never throws: invalid UTF-8 inside strings is replaced by U+FFFD.
std::string dump(const Json& value);
std::string dump(const OrderedJson& value);
// Indented with `indent` spaces, no trailing newline.
std::string dump_pretty(const Json& value, int indent = 2);
std::string dump_pretty(const OrderedJson& value, int indent = 2);

}  // namespace quor::json
