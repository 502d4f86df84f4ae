#pragma once
// Linux pieces of the desktop, exposed for tests.

#include <string_view>

#include "platform/desktop/desktop.hpp"
#include "platform/desktop/runnable.hpp"

typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace quor::desktop {

// org.freedesktop.FileManager1.ShowItems waits at most this long. The bus may
// have to start the file manager first, which can take seconds.
inline constexpr int kRevealTimeoutMs = 10000;

// The GTK dialogs, unshown (GTK thread), owned by the window set with
// set_dialog_parent. Save dialogs confirm overwriting.
GtkFileChooserNative* build_open_chooser(const OpenDialogOptions& options);
GtkFileChooserNative* build_save_chooser(const SaveDialogOptions& options);

std::shared_ptr<Desktop> make_linux_desktop();

}  // namespace quor::desktop
