#pragma once
// Linux pieces of the desktop, exposed for tests.

#include <string_view>

#include "platform/desktop/desktop.hpp"

typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace quor::desktop {

// Content types that "open with the default application" would run rather
// than show: desktop launchers, ELF executables and shared libraries.
bool is_refused_content_type(std::string_view content_type);

inline constexpr std::string_view kRefusedExecutable =
    "出于安全考虑，Quor 不会直接打开可执行程序、共享库或桌面启动器";

// org.freedesktop.FileManager1.ShowItems waits at most this long. The bus may
// have to start the file manager first, which can take seconds.
inline constexpr int kRevealTimeoutMs = 10000;

// The GTK dialogs, unshown (GTK thread), owned by the window set with
// set_dialog_parent. Save dialogs confirm overwriting.
GtkFileChooserNative* build_open_chooser(const OpenDialogOptions& options);
GtkFileChooserNative* build_save_chooser(const SaveDialogOptions& options);

std::shared_ptr<Desktop> make_linux_desktop();

}  // namespace quor::desktop
