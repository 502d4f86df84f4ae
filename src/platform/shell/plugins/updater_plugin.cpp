// Checks for, downloads and installs updates (settings: config/updater_settings.hpp).
// Registered in its place in the start-up order; its commands answer
// "not available yet" until their behaviour is built.

#include "platform/shell/plugin.hpp"

namespace quor::shell {
namespace {

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view id() const override { return "updater"; }
  std::string_view command_namespace() const override { return "updater"; }
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace quor::shell
