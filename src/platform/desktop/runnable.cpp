#include "platform/desktop/runnable.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "platform/desktop/desktop.hpp"
#include "platform/log/log_file.hpp"
#include "platform/text/text.hpp"

namespace quor::desktop {
namespace {

constexpr std::array<std::string_view, 27> kRunnableExtensions = {
    // programs, libraries, launchers
    "exe", "so", "desktop",
    // scripts
    "sh", "bash", "py", "pl", "rb", "run", "bin", "command",
    // Java
    "jar", "jnlp",
    // packages and installers
    "deb", "rpm", "msi", "apk", "snap", "flatpak", "flatpakref", "flatpakrepo", "appimage",
    // Windows scripts
    "bat", "cmd", "com", "ps1", "vbs"};

// Refused as themselves and as any type that names them as a parent.
constexpr std::array<std::string_view, 30> kRefusedTypeFamilies = {
    "application/x-sharedlib",
    "application/x-desktop",
    "application/x-shellscript",
    "text/x-python",
    "text/x-python3",
    "application/x-perl",
    "application/x-ruby",
    "application/x-java-archive",
    "application/java-archive",
    "application/x-java-jnlp-file",
    "application/vnd.debian.binary-package",
    "application/x-deb",
    "application/x-rpm",
    "application/x-redhat-package-manager",
    "application/x-msi",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msdos-program",
    "application/vnd.microsoft.portable-executable",
    "application/vnd.android.package-archive",
    "application/vnd.snap",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-bat",
    "text/x-ms-batch",
    "application/x-powershell",
    "text/vbscript"};

// Refused only as themselves (see is_refused_content_type).
constexpr std::array<std::string_view, 3> kRefusedExactTypes = {
    "application/x-executable", "application/x-pie-executable", "application/x-elf"};

std::string lower_extension(std::string_view name) {
  const auto slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return text::ascii_lower(name.substr(dot + 1));
}

// The type of the file's first bytes alone, whatever its name says.
bool sniffed_type_refused(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return false;
  unsigned char head[4096];
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(nullptr, head, n, &uncertain);
  const bool refused = type && is_refused_content_type(type);
  g_free(type);
  return refused;
}

}  // namespace

bool has_runnable_extension(std::string_view file_name) {
  const std::string ext = lower_extension(file_name);
  return !ext.empty() && std::find(kRunnableExtensions.begin(), kRunnableExtensions.end(), ext) !=
                             kRunnableExtensions.end();
}

bool is_refused_content_type(std::string_view content_type) {
  for (auto r : kRefusedExactTypes) {
    if (content_type == r) return true;
  }
  const std::string type(content_type);
  for (auto r : kRefusedTypeFamilies) {
    if (content_type == r || g_content_type_is_a(type.c_str(), std::string(r).c_str())) return true;
  }
  return false;
}

bool is_runnable_file(const std::string& path) {
  GFile* f = g_file_new_for_path(path.c_str());
  GFileInfo* info = g_file_query_info(f, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  g_object_unref(f);
  if (!info) return false;
  const bool regular = g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR;
  const char* type = g_file_info_get_content_type(info);
  const bool typed_refused = regular && type && is_refused_content_type(type);
  g_object_unref(info);
  // Only a regular file is judged and read: opening a pipe would wait for a
  // writer forever.
  if (!regular) return false;
  if (typed_refused || has_runnable_extension(path)) return true;
  std::error_code ec;
  const auto target = std::filesystem::canonical(path, ec);
  if (!ec && has_runnable_extension(target.native())) return true;
  return sniffed_type_refused(path);
}

Status Desktop::open_path(const std::string& path) {
  if (is_runnable_file(path)) {
    logging::log(logging::LogLevel::warn, "desktop", "refused to hand a runnable file to its program: " + path);
    return err(std::string(kRefusedExecutable));
  }
  return open_checked_path(path);
}

}  // namespace quor::desktop
