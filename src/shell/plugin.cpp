/*
 * Supplies the fallback answer for plugin commands: an override passes on what it doesn't handle,
 * and the caller gets an error reply at once.
 */
#include "shell/plugin.hpp"

namespace quor::shell {

std::string not_available_yet(std::string_view ns, std::string_view command) {
  std::string text = "plugin:";
  text += ns;
  text += '|';
  text += command;
  text += " is not available yet";
  return text;
}

void Plugin::invoke(std::string_view command, json::Json /*args*/, PluginReply reply) {
  reply(err(not_available_yet(command_namespace(), command)));
}

}  // namespace quor::shell
