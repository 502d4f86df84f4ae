#pragma once
// Argument extraction of the command interface: every argument is read from
// the page's argument object under its camelCase key and converted to its type
// word; the first failure rejects the whole invocation with
//   "invalid args `{key}` for command `{command}`: {reason}".
// The extracted values are then placed into the runtime input object by the
// argument's target key (snake_case as a rule) and its rule for a missing value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::commands {

using Json = json::Json;

// The type words of the command table.
enum class ArgType {
  String,         // a string; required
  OptString,      // a string; absent or null: no value
  Bool,           // true or false; required
  OptBool,        // absent or null: no value
  Value,          // any JSON value, null included; the key is required
  OptValue,       // absent or null: no value
  StringList,     // an array of strings; required
  OptStringList,  // absent or null: no value
  U8,             // whole number 0..255; required
  U32,            // whole number 0..4294967295; required
  OptU32,
  OptI64,         // whole number, signed 64-bit
  U64,            // whole number, unsigned 64-bit; required
  OptU64,
  ClipboardFiles,  // the list of pasted files of quor_stage_clipboard_source_files
};

// What an optional argument without a value puts into the input.
enum class Absent {
  Null,       // the key with null (the rule of the frame)
  Omit,       // the key is left out
  False,      // the key with false
  EmptyList,  // the key with []
  Text,       // the key with ArgSpec::default_text
};

// The input key meaning "this argument is the whole input".
inline constexpr std::string_view kWholeInput = "*";

struct ArgSpec {
  std::string_view key;     // camelCase key of the page
  ArgType type = ArgType::String;
  std::string_view target;  // key in the runtime input; kWholeInput; empty: not placed
  Absent absent = Absent::Null;
  std::string_view default_text = {};
};

bool is_optional(ArgType type);
// The word the reasons use for the expected type ("a string", "u8", ...).
std::string_view expected_word(ArgType type);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_reason(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_reason(std::string_view command, std::string_view key);
// "invalid type: {found}, expected {expected}"
std::string invalid_type_reason(const Json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value_reason(const Json& found, std::string_view expected);
// How the reasons describe a JSON value: null, boolean `true`, integer `7`,
// floating point `7.0`, string "x", sequence, map.
std::string describe_found(const Json& value);

// Reads one argument. nullopt: an optional argument without a value. An
// error is the full "invalid args ..." text.
Result<std::optional<Json>> extract_arg(std::string_view command, const Json& args, const ArgSpec& spec);

struct Extracted {
  std::vector<std::optional<Json>> values;  // one per ArgSpec, in order
  Json input = Json::object();              // the runtime input built from them
};

// Reads every argument in order (the first failure is the answer) and builds
// the input object from the targets and absent rules.
Result<Extracted> extract_args(std::string_view command, const Json& args, const std::vector<ArgSpec>& specs);

}  // namespace quor::commands
