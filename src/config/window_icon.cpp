#include "config/window_config.hpp"

namespace quor::config {
namespace {

// A rounded slate square with a ring and a tail: the application mark at 16 px.
std::array<std::uint8_t, 16 * 16 * 4> draw_icon() {
  std::array<std::uint8_t, 16 * 16 * 4> px{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      std::uint8_t* p = &px[static_cast<std::size_t>((y * kIconSize + x) * 4)];
      const int dx = x * 2 - 15;  // doubled coordinates around the centre
      const int dy = y * 2 - 15;
      const bool corner = (x == 0 || x == 15) && (y == 0 || y == 15);
      if (corner) continue;  // transparent
      const int r2 = dx * dx + dy * dy;
      const bool ring = r2 >= 60 && r2 <= 130;
      const bool tail = x >= 9 && x <= 12 && y >= 10 && y <= 13 && (x - y) >= -2 && (x - y) <= 0;
      if (ring || tail) {
        p[0] = 0xf8; p[1] = 0xfa; p[2] = 0xfc;
      } else {
        p[0] = 0x0f; p[1] = 0x17; p[2] = 0x2a;
      }
      p[3] = 0xff;
    }
  }
  return px;
}

}  // namespace

const std::array<std::uint8_t, 16 * 16 * 4>& default_window_icon() {
  static const auto icon = draw_icon();
  return icon;
}

}  // namespace quor::config
