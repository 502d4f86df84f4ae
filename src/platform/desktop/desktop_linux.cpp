/*
 * Implements the desktop interface with GTK, GIO and D-Bus. Opening, revealing and notifying run
 * on the calling thread and turn a failure into an error Status. Each dialog call makes a one-shot
 * channel, puts the sender in a heap context, posts a closure to the main thread and suspends; the
 * response handler there sends the answer, frees the context and disposes of the dialog. Shared
 * state is the current desktop, guarded by a mutex, and the parent window of the file dialogs.
 */
#include "platform/desktop/desktop_linux.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <mutex>

#include "platform/log/log_file.hpp"

namespace quor::desktop {
namespace {

// Consumes e: the message is copied before the error is freed, so callers must examine the error's
// code first and not touch it afterwards. A null e or message gives the fallback.
std::string take_error(GError* e, std::string_view fallback) {
  std::string text = e && e->message ? e->message : std::string(fallback);
  if (e) g_error_free(e);
  return text;
}

// Returns an empty string when GLib cannot form a URI, for instance from a relative path.
std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// The user reads a sentence by kind; what GIO said goes to the log with the
// link's scheme only, since a link may carry a one-time code.
Status launch_uri(const std::string& uri) {
  GError* e = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &e)) return ok();
  // Settled before take_error frees e below. A failure without error details also counts as having
  // no program.
  const bool no_program =
      !e || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
  const auto colon = uri.find(':');
  const std::string scheme = colon == std::string::npos || colon > 32 ? "unnamed" : uri.substr(0, colon);
  logging::log(logging::LogLevel::warn, "desktop",
               "failed to open a " + scheme + " link: " + take_error(e, "no application is registered for it"));
  return err(no_program ? kNoProgramForLink : kCannotOpenLink);
}

// Borrows f; the caller still has to release it. A null file gives nullopt.
std::optional<ChosenLocation> location_of(GFile* f) {
  if (!f) return std::nullopt;
  ChosenLocation c;
  gchar* uri = g_file_get_uri(f);
  c.uri = uri ? uri : "";
  g_free(uri);
  if (gchar* path = g_file_get_path(f)) {
    // A remote file may still have a path, through a local mount point for example. Only native
    // files fill c.path; for others the caller sees the URI alone.
    if (g_file_is_native(f)) c.path = std::string(path);
    g_free(path);
  }
  return c;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Case-insensitive by listing both spellings of ASCII letters per character.
      std::string pattern = "*.";
      // "png" becomes "*.[pP][nN][gG]" and "7z" becomes "*.7[zZ]"; characters other than ASCII
      // letters are copied as they are.
      for (char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    // The chooser takes over the new filter's floating reference, so nothing is freed here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Carries the sender through GTK's untyped callback pointer. The dialog method allocates it, and
// exactly one place deletes it: have_display when there is no display, otherwise the response
// handler.
template <class T>
struct DialogContext {
  async::OneshotSender<T> sender;
};

// Without a display (the headless command tool) no dialog can be shown: the
// answer is "dismissed" (cancelled, or not the OK button).
template <class T>
bool have_display(DialogContext<T>* ctx) {
  // On false the context is already answered and deleted, so the caller must return without using
  // ctx. T{} is nullopt for the file dialogs and false for the message dialog.
  if (gdk_display_get_default() != nullptr) return true;
  ctx->sender.send(T{});
  delete ctx;
  return false;
}

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // The cast must name exactly the type open_dialog allocated, since nothing checks a gpointer.
  // The same holds in the two handlers below.
  auto* ctx = static_cast<DialogContext<std::optional<std::vector<ChosenLocation>>>*>(data);
  std::optional<std::vector<ChosenLocation>> answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Engages the optional, so an accepted dialog differs from a cancelled one even if the list is
    // empty.
    answer.emplace();
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it; it = it->next) {
      if (auto c = location_of(G_FILE(it->data))) answer->push_back(std::move(*c));
    }
    // The caller owns both the list and a reference to each file, so both are released.
    g_slist_free_full(files, g_object_unref);
  }
  ctx->sender.send(std::move(answer));
  delete ctx;
  // Drops the reference that gtk_file_chooser_native_new gave; a native dialog is not a widget and
  // GTK does not own it.
  g_object_unref(dialog);
}

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* ctx = static_cast<DialogContext<std::optional<ChosenLocation>>*>(data);
  std::optional<ChosenLocation> answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* f = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    answer = location_of(f);
    // location_of has copied what it needs, so the file reference can go.
    if (f) g_object_unref(f);
  }
  ctx->sender.send(std::move(answer));
  delete ctx;
  g_object_unref(dialog);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* ctx = static_cast<DialogContext<bool>*>(data);
  // Closing the window arrives as a different response and therefore counts as false, like Cancel.
  ctx->sender.send(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  delete ctx;
  // GTK owns top-level widgets, so this dialog is destroyed rather than unreferenced.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Gives the caller a reference to release, or null when there is no session bus. The error details
// are dropped.
GDBusConnection* session_bus() {
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (e) g_error_free(e);
  return bus;
}

class LinuxDesktop final : public Desktop {
 public:
  // The user reads a sentence by kind, without the local path; what GIO said
  // goes to the log.
  Status open_checked_path(const std::string& path) override {
    GError* e = nullptr;
    if (g_app_info_launch_default_for_uri(file_uri(path).c_str(), nullptr, &e)) return ok();
    // Must precede take_error, which frees e. Unlike for links, a "not found" error here is
    // reported as a file that cannot be opened, not as a missing program.
    const bool no_program = e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
    logging::log(logging::LogLevel::warn, "desktop",
                 "failed to open " + path + ": " + take_error(e, "no application is registered for it"));
    // Only a failure asks what the path names.
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return err(kCannotShowInFileManager);
    return err(no_program ? kNoProgramForFile : kCannotOpenFile);
  }

  Status open_url(const std::string& url) override { return launch_uri(url); }

  Status reveal(const std::string& path) override {
    GDBusConnection* bus = session_bus();
    if (!bus) return err("no session bus");
    GVariantBuilder items;
    // Both this builder and the call's parameters are consumed by the calls that receive them, so
    // neither is freed here.
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", file_uri(path).c_str());
    GError* e = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kRevealTimeoutMs,
        nullptr, &e);
    // Released before the reply is examined, so the success and failure paths both let go of the
    // bus.
    g_object_unref(bus);
    if (!reply) return err(take_error(e, "the file manager did not answer"));
    g_variant_unref(reply);
    return ok();
  }

  async::Task<std::optional<std::vector<ChosenLocation>>> open_dialog(OpenDialogOptions options) override {
    using Answer = std::optional<std::vector<ChosenLocation>>;
    auto [tx, rx] = async::oneshot<Answer>();
    // The context must outlive this function's locals because the GTK callback receives it as a
    // raw pointer; the closure and the handlers pass its ownership along.
    auto* ctx = new DialogContext<Answer>{std::move(tx)};
    // The options move into the closure because it runs later, on the main thread.
    auto show = [ctx, options = std::move(options)]() {
      if (!have_display(ctx)) return;
      GtkFileChooserNative* chooser = build_open_chooser(options);
      // Connected before the dialog is shown, so no response can arrive without a handler.
      g_signal_connect(chooser, "response", G_CALLBACK(on_open_response), ctx);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    };
    async::post_to_main(std::move(show));
    auto answer = co_await rx.recv();
    // Two levels of optional meet here: the outer is empty when no answer came through the
    // channel, the inner when the user cancelled. Both end as nullopt.
    co_return answer ? std::move(*answer) : Answer{};
  }

  async::Task<std::optional<ChosenLocation>> save_dialog(SaveDialogOptions options) override {
    using Answer = std::optional<ChosenLocation>;
    auto [tx, rx] = async::oneshot<Answer>();
    auto* ctx = new DialogContext<Answer>{std::move(tx)};
    auto show = [ctx, options = std::move(options)]() {
      if (!have_display(ctx)) return;
      GtkFileChooserNative* chooser = build_save_chooser(options);
      g_signal_connect(chooser, "response", G_CALLBACK(on_save_response), ctx);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    };
    // Widgets may be touched only on the GTK thread, so this task only posts the work and then
    // suspends.
    async::post_to_main(std::move(show));
    auto answer = co_await rx.recv();
    co_return answer ? std::move(*answer) : Answer{};
  }

  async::Task<bool> message_dialog(MessageDialogOptions options) override {
    auto [tx, rx] = async::oneshot<bool>();
    auto* ctx = new DialogContext<bool>{std::move(tx)};
    auto show = [ctx, options = std::move(options)]() {
      if (!have_display(ctx)) return;
      const GtkMessageType type = options.kind == MessageKind::error     ? GTK_MESSAGE_ERROR
                                  : options.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                                                                         : GTK_MESSAGE_INFO;
      // The text passes through "%s" so that a percent sign in it, as in "100% done", is not read
      // as a format directive. GTK_BUTTONS_NONE leaves the buttons to the calls below.
      GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_NONE,
                                                 "%s", options.message.c_str());
      if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
      if (options.cancel_label) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
      }
      gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.value_or("OK").c_str(), GTK_RESPONSE_OK);
      g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), ctx);
      gtk_widget_show_all(dialog);
    };
    async::post_to_main(std::move(show));
    auto answer = co_await rx.recv();
    // No answer through the channel counts as not confirmed.
    co_return answer.value_or(false);
  }

  Status notify(const std::string& title, const std::string& body) override {
    GDBusConnection* bus = session_bus();
    if (!bus) return err("no session bus");
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GError* e = nullptr;
    // The 0 asks for a new notification instead of replacing an earlier one, and the -1 leaves the
    // display time to the notification service. The call blocks for at most 5000 ms and fails if
    // the reply is not a single unsigned integer.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify",
        g_variant_new("(susssasa{sv}i)", "Quor", 0u, "", title.c_str(), body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
    g_object_unref(bus);
    if (!reply) return err("notification failed: " + take_error(e, "no notification service"));
    g_variant_unref(reply);
    return ok();
  }
};

// Guards the pointer below, not the calls made on the desktop it points to.
std::mutex g_desktop_mutex;
std::shared_ptr<Desktop> g_desktop;

// Read and written on the GTK thread only; cleared by GTK when the window goes.
GtkWindow* g_dialog_parent = nullptr;

}  // namespace

namespace {

// A starting path names a folder to start in, or a file: then the dialog
// starts in its folder with the file chosen (open) or its name filled in
// (save, unless a name is given).
void apply_default_path(GtkFileChooser* fc, const std::string& path, bool save, bool name_given) {
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(fc, path.c_str());
    return;
  }
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* name = g_path_get_basename(path.c_str());
  // For a bare "report.pdf" the directory part is ".", which is not absolute, so the dialog keeps
  // its own starting folder.
  if (g_path_is_absolute(folder)) gtk_file_chooser_set_current_folder(fc, folder);
  // Saving to "/data/out.txt" starts in "/data" with "out.txt" filled in; opening it selects the
  // file. The "." and "/" checks below skip what GLib returns for an empty path or a bare root, as
  // neither is a file name.
  if (!save && g_path_is_absolute(path.c_str())) {
    gtk_file_chooser_set_filename(fc, path.c_str());
  } else if (save && !name_given && name[0] != '\0' && g_strcmp0(name, ".") != 0 && g_strcmp0(name, "/") != 0) {
    gtk_file_chooser_set_current_name(fc, name);
  }
  g_free(folder);
  g_free(name);
}

}  // namespace

void set_dialog_parent(GtkWindow* window) {
  // Unregister the old window first. Otherwise its later destruction would still write null into
  // g_dialog_parent and wipe out the newer window.
  if (g_dialog_parent != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(g_dialog_parent), reinterpret_cast<gpointer*>(&g_dialog_parent));
  }
  g_dialog_parent = window;
  if (window != nullptr) g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&g_dialog_parent));
}

// Returns a chooser whose reference passes to the response handler. It reads g_dialog_parent, so
// it must run on the GTK thread.
GtkFileChooserNative* build_open_chooser(const OpenDialogOptions& options) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title ? options.title->c_str() : nullptr, g_dialog_parent,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, options.multiple);
  // Allows remote places to be picked; they come back as a location with no local path.
  gtk_file_chooser_set_local_only(fc, FALSE);
  if (options.default_path) apply_default_path(fc, *options.default_path, false, false);
  add_filters(fc, options.filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  return chooser;
}

GtkFileChooserNative* build_save_chooser(const SaveDialogOptions& options) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title ? options.title->c_str() : nullptr, g_dialog_parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // Makes GTK ask before an existing file is chosen.
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  gtk_file_chooser_set_local_only(fc, FALSE);
  if (options.default_path) apply_default_path(fc, *options.default_path, true, options.file_name.has_value());
  // An explicit name wins: apply_default_path was told about it and left the name field alone.
  if (options.file_name) gtk_file_chooser_set_current_name(fc, options.file_name->c_str());
  add_filters(fc, options.filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  return chooser;
}

std::shared_ptr<Desktop> make_linux_desktop() { return std::make_shared<LinuxDesktop>(); }

// Builds the Linux desktop on first use, under the lock, so concurrent first callers share one
// instance. The returned reference outlasts the lock but holds no ownership, so replacing the
// desktop may end its life.
Desktop& desktop() {
  std::lock_guard g(g_desktop_mutex);
  if (!g_desktop) g_desktop = make_linux_desktop();
  return *g_desktop;
}

void set_desktop(std::shared_ptr<Desktop> d) {
  std::lock_guard g(g_desktop_mutex);
  // Null empties the pointer, and the next desktop() call creates a fresh Linux one.
  g_desktop = std::move(d);
}

}  // namespace quor::desktop
