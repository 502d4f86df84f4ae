#pragma once
// The application context: everything the shell is built from, fixed when the
// program is built. Assembled once at start-up by create_generated_context.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/assets/asset_set.hpp"
#include "config/identity.hpp"
#include "config/window_config.hpp"

namespace quor::config {

struct AppContext {
  std::string_view product_name;
  std::string_view version;
  SemanticVersion parsed_version;
  std::string_view identifier;
  WindowConfig main_window;
  std::string_view dev_server_url;
  std::string_view frontend_dist;
  std::span<const std::string_view> bundle_icons;
  std::string_view plugin_settings_json;  // {"updater":{...}}
  PackageInfo package;
  std::span<const std::string_view> granted_plugin_commands;
  const std::array<std::uint8_t, 16 * 16 * 4>* window_icon = nullptr;
  const assets::AssetSetView* assets = nullptr;  // the embedded front end
};

// Reads nothing from disk or the environment. The asset set must outlive the context.
AppContext create_generated_context(const assets::AssetSetView& assets);

}  // namespace quor::config
