#pragma once
// The plugin commands the page in window `main` may call. Application
// commands need no grant; a plugin command ("plugin:<name>|<command>") runs
// only when it is granted here, to a local page of window `main`.

#include <span>
#include <string>
#include <string_view>

#include "platform/core/result.hpp"

namespace quor::config {

// The granted plugin command keys, sorted.
std::span<const std::string_view> granted_plugin_commands();

bool is_plugin_command(std::string_view key);

// True when `url` matches the opener's URL scope: mailto:*, tel:*, http://*, https://*.
bool open_url_in_scope(std::string_view url);

// The URL the opener hands to the system: a mailto: link loses its attachment
// parameters ("attach", "attachment", in any letter case, also when
// percent-encoded), which some mail clients honour as local files to attach;
// every other URL comes back unchanged.
std::string openable_url(std::string_view url);

struct PluginCaller {
  std::string_view window_label;  // the calling window
  bool local_page = false;        // the page is served from the embedded front end
};

// Checks a plugin call before it is dispatched. For plugin:opener|open_url the
// URL is checked against the opener scope too (`url` is the call's argument;
// pass an empty view when the argument is missing or not a string).
Status check_plugin_call(std::string_view key, const PluginCaller& caller, std::string_view url = {});

}  // namespace quor::config
