#pragma once
// Files that "open with the default program" would run rather than show:
// programs and shared libraries, desktop launchers, scripts, Java archives
// and launch files, packages and installers, Windows programs and scripts.
// Plain data (JSON, CSV, text, office documents, PDF, images, audio, video)
// is never among them.

#include <string>
#include <string_view>

namespace quor::desktop {

inline constexpr std::string_view kRefusedExecutable =
    "出于安全考虑，Quor 不会直接打开可执行程序、脚本、安装包或桌面启动器";

// By the name's last extension, case-insensitively ("setup.JAR").
bool has_runnable_extension(std::string_view file_name);

// By a GIO content type, itself or one of its parents. The generic
// application/x-executable counts only as itself: the type database makes
// JSON and JavaScript kinds of it.
bool is_refused_content_type(std::string_view content_type);

// A regular file (links followed) that must not reach the default program:
// by its name, the name it links to, the type GIO gives it (name and
// content) and the type of its first bytes alone. Folders, pipes and missing
// files are not: only a regular file is read.
bool is_runnable_file(const std::string& path);

}  // namespace quor::desktop
