/*
 * Turns the argument object of an invocation into checked values and the runtime input.
 * extract_args calls extract_arg for each spec in order; that finds the key, settles missing and
 * null values, and hands the rest to convert, which checks type and range. The converters return
 * bare reasons and extract_arg wraps them once with key and command, so a new check in convert
 * must not add that frame itself. The input is built in a second pass, after every argument has
 * been accepted.
 */
#include "commands/args.hpp"

#include <cstdint>
#include <limits>
#include <utility>

namespace quor::commands {
namespace {

bool is_whole_number(const Json& v) { return v.is_number_integer(); }  // signed or unsigned, never a fraction

// The value of a whole number checked against [0, max]; an error reason otherwise.
Result<Json> unsigned_in_range(const Json& v, std::uint64_t max, std::string_view word) {
  if (!is_whole_number(v)) return err(invalid_type_reason(v, word));
  // Json keeps signed and unsigned integers apart, so each is read with its own getter: fetching
  // an unsigned value above the int64 maximum as int64 would change it.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return err(invalid_value_reason(v, word));
    return Json(n);
  }
  const auto n = v.get<std::int64_t>();
  // The sign is tested before the cast: -1 would become 18446744073709551615 and pass when max is
  // the full 64-bit range.
  if (n < 0 || static_cast<std::uint64_t>(n) > max) return err(invalid_value_reason(v, word));
  return Json(static_cast<std::uint64_t>(n));
}

// Rejects unsigned values above 9223372036854775807 before narrowing, since 9223372036854775808
// would otherwise turn into the lowest negative number. A value already stored as signed fits as
// it is.
Result<Json> signed_64(const Json& v, std::string_view word) {
  if (!is_whole_number(v)) return err(invalid_type_reason(v, word));
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return err(invalid_value_reason(v, word));
    }
    return Json(static_cast<std::int64_t>(n));
  }
  return Json(v.get<std::int64_t>());
}

// Converts a present, non-null value (null too for the required kinds) to the
// type; the error is a bare reason.
Result<Json> convert(const Json& v, ArgType type) {
  const std::string_view word = expected_word(type);
  switch (type) {
    case ArgType::String:
    case ArgType::OptString:
      if (!v.is_string()) return err(invalid_type_reason(v, word));
      return v;
    case ArgType::Bool:
    case ArgType::OptBool:
      if (!v.is_boolean()) return err(invalid_type_reason(v, word));
      return v;
    case ArgType::Value:
    case ArgType::OptValue:
    case ArgType::ClipboardFiles:
      // No shape check happens here, so a ClipboardFiles value can reach the command as null or as
      // something other than an array.
      return v;
    case ArgType::StringList:
    case ArgType::OptStringList:
      if (!v.is_array()) return err(invalid_type_reason(v, word));
      for (const Json& element : v) {
        // The reason names the offending element, not the list: for ["a", 7] it reads "invalid
        // type: integer `7`, expected a string". An empty array passes.
        if (!element.is_string()) return err(invalid_type_reason(element, "a string"));
      }
      return v;
    case ArgType::U8:
      return unsigned_in_range(v, 255, word);
    case ArgType::U32:
    case ArgType::OptU32:
      return unsigned_in_range(v, 4294967295ULL, word);
    case ArgType::U64:
    case ArgType::OptU64:
      return unsigned_in_range(v, std::numeric_limits<std::uint64_t>::max(), word);
    case ArgType::OptI64:
      return signed_64(v, word);
  }
  return err(invalid_type_reason(v, word));
}

}  // namespace

// A new optional type must be listed here; the default treats it as required, so a missing key
// would be an error rather than no value.
bool is_optional(ArgType type) {
  switch (type) {
    case ArgType::OptString:
    case ArgType::OptBool:
    case ArgType::OptValue:
    case ArgType::OptStringList:
    case ArgType::OptU32:
    case ArgType::OptI64:
    case ArgType::OptU64:
      return true;
    default:
      return false;
  }
}

std::string_view expected_word(ArgType type) {
  switch (type) {
    case ArgType::String:
    case ArgType::OptString:
      return "a string";
    case ArgType::Bool:
    case ArgType::OptBool:
      return "a boolean";
    case ArgType::Value:
    case ArgType::OptValue:
      return "any valid JSON value";
    case ArgType::StringList:
    case ArgType::OptStringList:
    case ArgType::ClipboardFiles:
      return "a sequence";
    case ArgType::U8:
      return "u8";
    case ArgType::U32:
    case ArgType::OptU32:
      return "u32";
    case ArgType::OptI64:
      return "i64";
    case ArgType::U64:
    case ArgType::OptU64:
      return "u64";
  }
  return "a value";
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " missing required key ";
  text += key;
  return text;
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " expected a value for key ";
  text += key;
  text += " but the IPC call used a bytes payload";
  return text;
}

// Scalars are shown with their value, arrays and objects only by kind, so an error text doesn't
// carry their contents.
std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + json::dump(value) + "`";
    case Json::value_t::number_float:
      return "floating point `" + json::dump(value) + "`";
    case Json::value_t::string:
      return "string " + json::dump(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::string invalid_type_reason(const Json& found, std::string_view expected) {
  std::string text = "invalid type: ";
  text += describe_found(found);
  text += ", expected ";
  text += expected;
  return text;
}

std::string invalid_value_reason(const Json& found, std::string_view expected) {
  std::string text = "invalid value: ";
  text += describe_found(found);
  text += ", expected ";
  text += expected;
  return text;
}

Result<std::optional<Json>> extract_arg(std::string_view command, const Json& args, const ArgSpec& spec) {
  if (args.is_binary()) return err(invalid_args_text(spec.key, command, bytes_payload_reason(command, spec.key)));
  const Json* found = nullptr;
  // Arguments that are not an object, such as null or an array, count as having no keys: optional
  // arguments get no value and required ones are reported missing.
  if (args.is_object()) {
    auto it = args.find(std::string(spec.key));
    if (it != args.end()) found = &*it;
  }
  const bool optional = is_optional(spec.type);
  // Null equals absent only for optional types. For a required one it goes on to convert, where
  // Value accepts it and String answers "invalid type: null, expected a string".
  if (found == nullptr || (optional && found->is_null())) {
    if (optional) return std::optional<Json>();
    return err(invalid_args_text(spec.key, command, missing_key_reason(command, spec.key)));
  }
  auto converted = convert(*found, spec.type);
  if (!converted) return err(invalid_args_text(spec.key, command, converted.error()));
  return std::optional<Json>(std::move(*converted));
}

Result<Extracted> extract_args(std::string_view command, const Json& args, const std::vector<ArgSpec>& specs) {
  Extracted out;
  out.values.reserve(specs.size());
  for (const ArgSpec& spec : specs) {
    auto value = extract_arg(command, args, spec);
    if (!value) return err(value.error());
    out.values.push_back(std::move(*value));
  }
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const ArgSpec& spec = specs[i];
    const std::optional<Json>& value = out.values[i];
    if (spec.target.empty()) continue;
    if (spec.target == kWholeInput) {
      // Replaces whatever earlier specs placed in the input; the absent rule is not consulted, and
      // a missing value gives null.
      out.input = value ? *value : Json(nullptr);
      continue;
    }
    const std::string target(spec.target);
    if (value) {
      out.input[target] = *value;
      continue;
    }
    // Only optional arguments get here, as a missing required one has already returned an error.
    // With Absent::EmptyList and target `ids`, the input gains "ids": [].
    switch (spec.absent) {
      case Absent::Null:
        out.input[target] = nullptr;
        break;
      case Absent::Omit:
        break;
      case Absent::False:
        out.input[target] = false;
        break;
      case Absent::EmptyList:
        out.input[target] = Json::array();
        break;
      case Absent::Text:
        out.input[target] = std::string(spec.default_text);
        break;
    }
  }
  return out;
}

}  // namespace quor::commands
