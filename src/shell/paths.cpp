/*
 * Computes the local-data paths from the environment at every call; nothing is cached and no
 * folder is created here.
 */
#include "shell/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "config/identity.hpp"

namespace quor::shell {
namespace fs = std::filesystem;

namespace {
// Falls back from an absolute HOME to the user's passwd entry, then to /tmp, so the caller always
// gets some base.
fs::path home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/tmp";
}
}  // namespace

fs::path local_data_folder() {
  // Relative values are invalid and ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  // With XDG_STATE_HOME unset or "state", and HOME "/home/u", the base is "/home/u/.local/state".
  fs::path base = (state != nullptr && state[0] == '/') ? fs::path(state) : home_folder() / ".local" / "state";
  return base / std::string(config::kIdentifier);
}

fs::path log_folder() { return local_data_folder() / "logs"; }
fs::path webview_data_folder() { return local_data_folder() / "webview" / "data"; }
fs::path webview_cache_folder() { return local_data_folder() / "webview" / "cache"; }

}  // namespace quor::shell
