#pragma once
// The one window of the application.

#include <array>
#include <cstdint>
#include <string_view>

namespace quor::config {

struct WindowConfig {
  std::string_view label = "main";
  std::string_view url = "index.html";
  std::string_view title = "Quor";
  int width = 1440;
  int height = 960;
  int min_width = 820;
  int min_height = 560;
  bool drag_drop_enabled = false;  // the page handles dropped files itself
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool center = false;
  bool maximized = false;
  bool fullscreen = false;
};

inline constexpr WindowConfig kMainWindow{};

// Development builds load the page from this server instead of the embedded assets.
inline constexpr std::string_view kDevServerUrl = "http://127.0.0.1:5174";
inline constexpr std::string_view kFrontendDist = "../dist";
inline constexpr std::array<std::string_view, 5> kBundleIcons{
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

// The default window icon: 16 x 16 RGBA, rows top to bottom, no header.
inline constexpr int kIconSize = 16;
const std::array<std::uint8_t, 16 * 16 * 4>& default_window_icon();

}  // namespace quor::config
