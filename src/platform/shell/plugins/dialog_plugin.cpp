// Message boxes and file dialogs.
// Registered in its place in the start-up order; its commands answer
// "not available yet" until their behaviour is built.

#include "platform/shell/plugin.hpp"

namespace quor::shell {
namespace {

class DialogPlugin final : public Plugin {
 public:
  std::string_view id() const override { return "dialog"; }
  std::string_view command_namespace() const override { return "dialog"; }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace quor::shell
