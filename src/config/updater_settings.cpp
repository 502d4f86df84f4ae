/*
 * Joins the updater's build settings into JSON text on first use and keeps it in a static string,
 * so the returned view stays valid.
 */
#include "config/updater_settings.hpp"

#include <string>

namespace quor::config {

std::string_view plugin_settings_json() {
  static const std::string text = [] {
    std::string s = "{\"updater\":{\"endpoints\":[";
    bool first = true;
    for (std::string_view endpoint : kUpdaterEndpoints) {
      if (!first) s += ',';
      first = false;
      s += '"';
      // Copied without escaping, so an endpoint must hold no quote or backslash.
      s += endpoint;
      s += '"';
    }
    s += "],\"pubkey\":\"";
    s += kUpdaterPubkey;
    s += "\"}}";
    return s;
  }();
  return text;
}

}  // namespace quor::config
