// Desktop notifications and their permission.
// Registered in its place in the start-up order; its commands answer
// "not available yet" until their behaviour is built.

#include "platform/shell/plugin.hpp"

namespace quor::shell {
namespace {

class NotificationPlugin final : public Plugin {
 public:
  std::string_view id() const override { return "notification"; }
  std::string_view command_namespace() const override { return "notification"; }
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace quor::shell
