#include "commands/handlers.hpp"
#include "workspace/intents.hpp"

namespace quor::commands {

Result<Json> list_intents(const Json& /*args*/) {
  Json list = Json::array();
  for (const workspace::BuiltinIntent& intent : workspace::builtin_intents()) {
    list.push_back(Json{{"id", intent.id}, {"title", intent.title}, {"helper", intent.helper}, {"icon", intent.icon}});
  }
  return list;
}

}  // namespace quor::commands
