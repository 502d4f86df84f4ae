#include "config/grants.hpp"

#include <algorithm>
#include <array>

namespace quor::config {
namespace {

constexpr std::array<std::string_view, 33> kGranted{
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:log|log",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|request_permission",
    "plugin:notification|show",
    "plugin:opener|open_path",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:process|exit",
    "plugin:process|restart",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
};

constexpr std::string_view kGrantedWindow = "main";
constexpr std::array<std::string_view, 4> kOpenUrlScope{"mailto:", "tel:", "http://", "https://"};

}  // namespace

std::span<const std::string_view> granted_plugin_commands() { return kGranted; }

bool is_plugin_command(std::string_view key) { return key.starts_with("plugin:"); }

bool open_url_in_scope(std::string_view url) {
  return std::any_of(kOpenUrlScope.begin(), kOpenUrlScope.end(),
                     [&](std::string_view prefix) { return url.starts_with(prefix); });
}

Status check_plugin_call(std::string_view key, const PluginCaller& caller, std::string_view url) {
  const bool granted = std::binary_search(kGranted.begin(), kGranted.end(), key);
  if (!granted || caller.window_label != kGrantedWindow || !caller.local_page) {
    std::string text(key);
    text += " not allowed";
    return err(std::move(text));
  }
  if (key == "plugin:opener|open_url" && !open_url_in_scope(url)) {
    std::string text = "url not allowed on the configured scope: ";
    text += url;
    return err(std::move(text));
  }
  return ok();
}

}  // namespace quor::config
