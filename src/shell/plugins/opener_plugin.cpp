// Opens URLs and files with the system's handlers and shows files in their folder.
// open_url is reached by the page within its URL scope (checked by the grants)
// and by the shell's link-click handling. The page has no path scope: its
// open_path and reveal_item_in_dir calls are refused for every path; the
// core's own opening goes through desktop::desktop() directly.

#include "config/grants.hpp"
#include "platform/desktop/desktop.hpp"
#include "shell/plugin.hpp"

namespace quor::shell {
namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view id() const override { return "opener"; }
  std::string_view command_namespace() const override { return "opener"; }

  void invoke(std::string_view command, json::Json args, PluginReply reply) override {
    if (command == "open_url") {
      const auto url = args.find("url");
      if (url == args.end() || !url->is_string()) {
        reply(err("invalid args `url` for command `open_url`"));
        return;
      }
      // A mailto: link goes out without attachment parameters (a mail client may attach any local file they name).
      auto opened = desktop::desktop().open_url(config::openable_url(url->get<std::string>()));
      reply(opened.ok() ? Result<json::Json>(json::Json(nullptr)) : Result<json::Json>(err(opened.error())));
      return;
    }
    if (command == "open_path" || command == "reveal_item_in_dir") {
      const auto path = args.find("path");
      const std::string shown = path != args.end() && path->is_string() ? path->get<std::string>() : std::string();
      reply(err("Not allowed to open path " + shown));
      return;
    }
    Plugin::invoke(command, std::move(args), std::move(reply));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace quor::shell
