// The exit dialog: a non-modal information message dialog without an owner
// window, answered through its response signal.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <memory>

#include "shell/exit/exit_confirmation.hpp"

namespace quor::exit_confirmation {

namespace {

struct Answer {
  std::function<void(bool)> fn;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  // The answer is given once; later signals of a dying dialog find nothing.
  g_signal_handlers_disconnect_by_data(dialog, data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (answer->fn) answer->fn(gtk_response_is_exit(response));
}

// A dialog destroyed without an answer (closed from outside, torn down) counts
// as keep waiting: the exit flag must not stay set with nobody left to answer.
void on_destroy(GtkWidget* dialog, gpointer data) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  g_signal_handlers_disconnect_by_data(dialog, data);
  if (answer->fn) answer->fn(false);
}

gboolean on_exit_signal(gpointer) {
  begin_exit_from_signal();
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool gtk_response_is_exit(int response) { return response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES; }

void show_gtk_exit_dialog(std::function<void(bool exit_chosen)> answer) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, static_cast<GtkDialogFlags>(0), GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_NONE, "%s", kDialogMessage);
  gtk_window_set_title(GTK_WINDOW(dialog), kDialogTitle);
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kKeepWaitingLabel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kExitLabel, GTK_RESPONSE_OK);
  auto* data = new Answer{std::move(answer)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), data);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), data);
  gtk_widget_show(dialog);
}

bool install_exit_signal_handlers() {
  bool ok = true;
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
    if (g_unix_signal_add(signo, on_exit_signal, nullptr) == 0) ok = false;
  }
  return ok;
}

}  // namespace quor::exit_confirmation
