#pragma once
// The application's local-data folder on Linux: $XDG_STATE_HOME/<identifier>
// (default ~/.local/state/<identifier>). It holds the log folder and the
// webview's persistent data, never anything inside the workspace base folder.

#include <filesystem>

namespace quor::shell {

std::filesystem::path local_data_folder();
std::filesystem::path log_folder();             // <local data>/logs
std::filesystem::path webview_data_folder();    // <local data>/webview/data
std::filesystem::path webview_cache_folder();   // <local data>/webview/cache

}  // namespace quor::shell
