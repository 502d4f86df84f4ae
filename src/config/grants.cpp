/*
 * Decides whether a page may call a plugin command and prepares URLs for the opener.
 * check_plugin_call looks the key up in a sorted table, then tests the caller, and only for
 * open_url the URL prefix. openable_url is a separate step that rewrites mailto: links; the check
 * does not call it, so the code that opens a URL has to.
 */
#include "config/grants.hpp"

#include <algorithm>
#include <array>

namespace quor::config {
namespace {

// Must stay in ascending byte order, because check_plugin_call uses a binary search. Keep the
// array size equal to the number of entries: a larger size would append empty views, which sort
// before the rest and break the order.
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

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A query parameter's name, percent-decoded and lower-cased.
std::string parameter_name(std::string_view part) {
  // Without "=" find gives npos and the whole part is the name.
  const std::string_view name = part.substr(0, part.find('='));
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Decodes only a complete escape: "%41ttach" gives 4 * 16 + 1 = 65, "A", and so "attach". A
    // "%" without two hex digits after it is copied as it stands.
    if (name[i] == '%' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 && hex_value(name[i + 2]) >= 0) {
      out.push_back(ascii_lower(static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]))));
      i += 2;
    } else {
      out.push_back(ascii_lower(name[i]));
    }
  }
  return out;
}

bool starts_with_mailto(std::string_view url) {
  constexpr std::string_view kScheme = "mailto:";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (ascii_lower(url[i]) != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

// For "mailto:x?subject=Hi&ATTACH=f#z" the parameters are "subject=Hi" and "ATTACH=f"; the second
// is dropped and the result is "mailto:x?subject=Hi#z".
std::string openable_url(std::string_view url) {
  if (!starts_with_mailto(url)) return std::string(url);
  const std::size_t query = url.find('?');
  if (query == std::string_view::npos) return std::string(url);
  const std::size_t fragment = url.find('#', query);
  const std::string_view params = url.substr(query + 1, fragment == std::string_view::npos ? std::string_view::npos : fragment - query - 1);
  std::string kept;
  std::size_t start = 0;
  // "<=" lets an empty last part be visited; end + 1 then passes the size and ends the loop.
  while (start <= params.size()) {
    std::size_t end = params.find('&', start);
    if (end == std::string_view::npos) end = params.size();
    const std::string_view part = params.substr(start, end - start);
    const std::string name = parameter_name(part);
    // The decoded name serves only the comparison. Kept parts are appended in their original
    // encoding, and empty parts vanish, so "a=1&&b=2" becomes "a=1&b=2".
    if (!part.empty() && name != "attach" && name != "attachment") {
      if (!kept.empty()) kept.push_back('&');
      kept.append(part);
    }
    start = end + 1;
  }
  std::string out(url.substr(0, query));
  // The "?" goes too when no parameter is left.
  if (!kept.empty()) out.append("?").append(kept);
  if (fragment != std::string_view::npos) out.append(url.substr(fragment));
  return out;
}

Status check_plugin_call(std::string_view key, const PluginCaller& caller, std::string_view url) {
  const bool granted = std::binary_search(kGranted.begin(), kGranted.end(), key);
  // The three refusals share one message, so the caller cannot tell which condition failed.
  if (!granted || caller.window_label != kGrantedWindow || !caller.local_page) {
    std::string text(key);
    text += " not allowed";
    return err(std::move(text));
  }
  // An empty URL matches no prefix, so a missing argument is refused here.
  if (key == "plugin:opener|open_url" && !open_url_in_scope(url)) {
    std::string text = "url not allowed on the configured scope: ";
    text += url;
    return err(std::move(text));
  }
  return ok();
}

}  // namespace quor::config
