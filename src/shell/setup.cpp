/*
 * Picks the per-user data folder from the environment and prepares it at start-up. A failed folder
 * creation or binding ends the step with an error, while the fingerprint is best effort and its
 * failures are ignored. The base folder is recorded last, after the steps that can return an
 * error.
 */
#include "shell/setup.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "deployment_binding/deployment_binding.hpp"
#include "platform/text/text.hpp"
#include "shell/install_fingerprint.hpp"

namespace quor::shell {

namespace fs = std::filesystem;

std::optional<fs::path> app_data_folder(std::string_view identifier) {
  // An empty or relative value is passed over: XDG_DATA_HOME=data leads on to HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return fs::path(xdg) / std::string(identifier);
  const char* home = std::getenv("HOME");
  // HOME gets the same test; if it fails, the password database entry of the real user id is
  // asked.
  if (!home || home[0] != '/') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return std::nullopt;
  return fs::path(home) / ".local" / "share" / std::string(identifier);
}

Status run_setup_step(const SetupOptions& options) {
  if (options.publish_app_handle) options.publish_app_handle();
  if (!options.app_data_folder) return ok();
  const fs::path& folder = *options.app_data_folder;

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err(text::os_error_text(ec.value()));

  auto binding = binding::init_deployment_binding(folder, options.version);
  if (!binding.ok()) return err(binding.error());

  const fs::path quor = folder / "quor";
  fs::create_directories(quor, ec);
  if (!ec) {
    const std::string_view build = build_fingerprint();
    const auto executable = options.executable ? options.executable : running_executable();
    // A failed write only leaves the file as the write left it.
    (void)write_install_fingerprint(quor, install_fingerprint_text(build, executable), build,
                                    binding::now_unix_ms());
  }

  binding::record_workspace_base_root(folder);
  return ok();
}

}  // namespace quor::shell
