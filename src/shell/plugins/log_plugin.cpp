// Log: one target, quor.log in the log folder; 5,000,000-byte limit, five
// moved-aside files kept, every level written, UTC time stamps. The page
// writes into the same file through plugin:log|log.

#include <memory>

#include "config/assets/asset_log.hpp"
#include "platform/log/log_file.hpp"
#include "shell/paths.hpp"
#include "shell/plugin.hpp"

namespace quor::shell {

using logging::install_process_log;
using logging::log;
using logging::LogFile;
using logging::LogLevel;

namespace {

// Owns the log file and connects three sources to it: the process log, the asset log and the
// page's `log` command. The last two go through the same log() call, so init has to succeed before
// their messages can reach this file.
class LogPlugin final : public Plugin {
 public:
  std::string_view id() const override { return "log"; }
  std::string_view command_namespace() const override { return "log"; }

  Status init(PluginHost& /*host*/) override {
    file_ = std::make_unique<LogFile>(LogFile::Options{.folder = log_folder()});
    // A failed open ends init here, before the process log or the asset sink is set up.
    QUOR_TRY_STATUS(file_->open());
    // Passes a raw pointer; ownership stays with file_.
    install_process_log(file_.get());
    set_asset_log_sink([](AssetLogLevel level, std::string_view message) {
      log(level == AssetLogLevel::Error ? LogLevel::error : LogLevel::debug, "quor::assets", message);
    });
    return ok();
  }

  void invoke(std::string_view command, json::Json args, PluginReply reply) override {
    if (command != "log") {
      Plugin::invoke(command, std::move(args), std::move(reply));
      return;
    }
    const auto level = args.find("level");
    const auto message = args.find("message");
    // The type test comes before get, and the range 1 to 5 guards the cast to LogLevel below: 0,
    // 6, "3" and 3.0 are all refused.
    if (level == args.end() || !level->is_number_integer() || level->get<long long>() < 1 ||
        level->get<long long>() > 5) {
      reply(err("invalid args `level` for command `log`"));
      return;
    }
    if (message == args.end() || !message->is_string()) {
      reply(err("invalid args `message` for command `log`"));
      return;
    }
    std::string target = "webview";
    const auto location = args.find("location");
    // A location is optional and marks the origin: "main.js" gives the target "webview:main.js",
    // while an empty or non-string one leaves plain "webview".
    if (location != args.end() && location->is_string() && !location->get_ref<const std::string&>().empty()) {
      target += ':';
      target += location->get_ref<const std::string&>();
    }
    log(static_cast<LogLevel>(level->get<long long>()), target, message->get_ref<const std::string&>());
    reply(json::Json(nullptr));
  }

 private:
  std::unique_ptr<LogFile> file_;
};

}  // namespace

std::unique_ptr<Plugin> make_log_plugin() { return std::make_unique<LogPlugin>(); }

}  // namespace quor::shell
