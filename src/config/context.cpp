/*
 * Fills an AppContext from build-time constants and two pointers; its text members are views, so
 * the context owns no strings or pixels.
 */
#include "config/context.hpp"

#include "config/grants.hpp"
#include "config/updater_settings.hpp"

namespace quor::config {

AppContext create_generated_context(const assets::AssetSetView& assets) {
  AppContext context;
  context.product_name = kProductName;
  context.version = kVersion;
  context.parsed_version = kParsedVersion;
  context.identifier = kIdentifier;
  context.main_window = kMainWindow;
  context.dev_server_url = kDevServerUrl;
  context.frontend_dist = kFrontendDist;
  context.bundle_icons = kBundleIcons;
  context.plugin_settings_json = plugin_settings_json();
  context.package = PackageInfo{};
  context.granted_plugin_commands = granted_plugin_commands();
  // The icon is a function-local static, so its address stays valid for the whole run.
  context.window_icon = &default_window_icon();
  context.assets = &assets;
  return context;
}

}  // namespace quor::config
