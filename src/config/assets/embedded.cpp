/*
 * Binds the serving and hash functions to the set linked into the program; the hash lists are
 * copied into owned strings, so callers hold no views.
 */
#include "config/assets/asset_serving.hpp"

namespace quor {

HttpResponse serve_app_request(std::string_view uri, std::string_view window_origin) {
  return serve_app_request(embedded_asset_set(), uri, window_origin);
}

std::vector<std::string> app_script_hashes() {
  const auto& hashes = embedded_asset_set().script_hashes;
  return {hashes.begin(), hashes.end()};
}

std::vector<std::string> app_csp_hashes(std::string_view page_path) {
  return embedded_asset_set().csp_hashes(page_path);
}

}  // namespace quor
