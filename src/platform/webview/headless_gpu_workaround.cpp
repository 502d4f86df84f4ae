/*
 * Looks for a DRM render node that opens and, from that one result, sets WebKit's environment
 * variable first and adjusts a view's settings later; the caller carries the result between the
 * two steps as `active`.
 */
#include "platform/webview/headless_gpu_workaround.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quor::webview {

bool gpu_usable() {
  std::error_code ec;
  // With `ec` given, a missing /dev/dri yields an empty range instead of throwing, and the answer
  // is false.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("renderD")) continue;
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

bool apply_headless_gpu_workaround_env() {
  if (gpu_usable()) return false;
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
  return true;
}

void apply_headless_gpu_workaround(WebKitSettings* settings, bool active) {
  if (!active || settings == nullptr) return;
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace quor::webview
