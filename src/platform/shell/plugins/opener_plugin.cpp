// Opens URLs and files with the system's handlers and shows files in their folder.
// Registered in its place in the start-up order; its commands answer
// "not available yet" until their behaviour is built.

#include "platform/shell/plugin.hpp"

namespace quor::shell {
namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view id() const override { return "opener"; }
  std::string_view command_namespace() const override { return "opener"; }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace quor::shell
