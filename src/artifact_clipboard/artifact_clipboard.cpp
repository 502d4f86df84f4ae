/*
 * Resolves a workspace reference to a path, turns it into a file URI and claims the desktop
 * clipboard for it. No data is handed over at that moment: GTK calls on_get when another program
 * asks for one of the two formats, and the payload is built then from the URI kept in
 * served_uri(). A later copy replaces that URI. Failures come back as error text.
 */
#include "artifact_clipboard/artifact_clipboard.hpp"

#include <gtk/gtk.h>

#include "platform/text/text.hpp"
#include "workspace/artifact_paths.hpp"
#include "workspace/root.hpp"

namespace quor::artifact_clipboard {
namespace fs = std::filesystem;

namespace {

enum Target : guint { kUriList = 1, kGnomeCopied = 2 };

// What the clipboard serves while we own it (GTK thread only).
std::string& served_uri() {
  static std::string uri;
  return uri;
}

GObject* owner() {
  // Created on first use and never released, because the same pointer is both passed as owner and
  // compared afterwards to confirm the claim.
  static GObject* o = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  return o;
}

void on_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
  const std::string payload =
      info == kGnomeCopied ? gnome_copied_files_payload(served_uri()) : uri_list_payload(served_uri());
  // The 8 is the number of bits per unit. GTK copies the bytes, so the local payload may end with
  // this call.
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar*>(payload.data()), static_cast<gint>(payload.size()));
}

void on_clear(GtkClipboard*, gpointer) {}

}  // namespace

std::string file_uri(const fs::path& path) {
  // Returns null for a relative path, which becomes the empty string here; g_free accepts null.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

std::string uri_list_payload(std::string_view uri) { return std::string(uri) + "\r\n"; }
std::string gnome_copied_files_payload(std::string_view uri) { return "copy\n" + std::string(uri); }

Status copy_file_to_clipboard(const fs::path& root, std::string_view reference) {
  auto path = workspace::resolve_artifact_path(root, reference);
  if (!path.ok()) return std::move(path).take_error();
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return err("Clipboard owner window is missing");
  const std::string uri = file_uri(*path);
  if (uri.empty()) return err("Failed to copy artifact file to clipboard: the path is not a valid file name");

  static const GtkTargetEntry kTargets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, kUriList},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeCopied},
  };
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  // Stored before the claim, since on_get reads it once we are the owner.
  served_uri() = uri;
  if (!gtk_clipboard_set_with_owner(clipboard, kTargets, G_N_ELEMENTS(kTargets), on_get, on_clear, owner())) {
    return err("Failed to copy artifact file to clipboard: the clipboard refused the file list");
  }
  // Lets a clipboard manager take over the content when the application exits.
  gtk_clipboard_set_can_store(clipboard, kTargets, G_N_ELEMENTS(kTargets));
  if (gtk_clipboard_get_owner(clipboard) != owner()) return err("Clipboard did not retain the artifact file");
  return ok();
}

Result<json::Json> copy_artifact_file(std::string_view reference) {
  auto done = copy_file_to_clipboard(workspace::resolve_workspace_root(), reference);
  if (!done.ok()) return std::move(done).take_error();
  return json::Json(nullptr);
}

}  // namespace quor::artifact_clipboard
