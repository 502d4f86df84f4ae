// Ends or restarts the application.
// Registered in its place in the start-up order; its commands answer
// "not available yet" until their behaviour is built.

#include "platform/shell/plugin.hpp"

namespace quor::shell {
namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string_view id() const override { return "process"; }
  std::string_view command_namespace() const override { return "process"; }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace quor::shell
