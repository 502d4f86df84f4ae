// Desktop notifications and their permission. Permission is always granted
// (the desktop shows or drops notifications itself); notifications go to the
// session's org.freedesktop.Notifications service.

#include "platform/async/async.hpp"
#include "platform/desktop/desktop.hpp"
#include "shell/plugin.hpp"

namespace quor::shell {
namespace {

class NotificationPlugin final : public Plugin {
 public:
  std::string_view id() const override { return "notification"; }
  std::string_view command_namespace() const override { return "notification"; }

  void invoke(std::string_view command, json::Json args, PluginReply reply) override {
    if (command == "is_permission_granted") {
      reply(json::Json(true));
      return;
    }
    if (command == "request_permission" || command == "permission_state") {
      reply(json::Json("granted"));
      return;
    }
    if (command == "check_permissions") {
      reply(json::Json{{"display", "granted"}});
      return;
    }
    if (command == "notify" || command == "show") {
      const auto opts_it = args.find("options");
      const json::Json& o = opts_it != args.end() && opts_it->is_object() ? *opts_it : args;
      const std::string title = o.contains("title") && o["title"].is_string() ? o["title"].get<std::string>() : "";
      const std::string body = o.contains("body") && o["body"].is_string() ? o["body"].get<std::string>() : "";
      // The D-Bus call waits for the service: off the GTK thread.
      auto job = [title, body, reply]() {
        auto sent = desktop::desktop().notify(title, body);
        reply(sent.ok() ? Result<json::Json>(json::Json(nullptr)) : Result<json::Json>(err(sent.error())));
      };
      async::spawn_blocking(std::move(job), "notification");
      return;
    }
    Plugin::invoke(command, std::move(args), std::move(reply));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace quor::shell
