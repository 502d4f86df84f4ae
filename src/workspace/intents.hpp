#pragma once
// The built-in intents: fixed starting points the user can pick from. The
// list is compiled in; it reads no file and depends on no binding or user.

#include <span>
#include <string_view>

namespace quor::workspace {

struct BuiltinIntent {
  std::string_view id;
  std::string_view title;
  std::string_view helper;
  std::string_view icon;  // a key of the front end's intent icon map
};

// The six intents, in display order.
std::span<const BuiltinIntent> builtin_intents();

}  // namespace quor::workspace
