/*
 * Asks a yes-or-no question in a modal dialog without blocking, and passes the result to a
 * callback. The callback travels in a heap box owned by the signal connection, and on_response
 * takes it out, closes the dialog and calls it.
 */
#include "platform/update_key_dialog_gtk.hpp"

#include <string>

#include "core/app_config.hpp"

namespace corvane {
namespace {

using answer_fn = std::function<void(bool)>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* answer = static_cast<answer_fn*>(data);
  // Taken out before the dialog is destroyed, so the call below depends on neither the dialog nor
  // the box. The box is emptied explicitly because a moved-from std::function has no specified
  // state; a second response would then find nothing to call.
  answer_fn callback = std::move(*answer);
  *answer = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (callback) callback(response == GTK_RESPONSE_ACCEPT);
}

}  // namespace

void ask_update_key(GtkWindow* parent, const update_key_question& question, std::function<void(bool)> answer) {
  std::string product(app_config::product_name);
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                             "Install an update signed with another key?");
  std::string details =
      "The updater settings on this device name a signing key that is not the one built into " + product +
      ". Whatever that key signed would run as " + product + " with your permissions.\n\nBuilt-in key: " +
      (question.builtin_key_id.empty() ? std::string("none") : question.builtin_key_id) +
      "\nKey in this device's settings: " +
      (question.settings_key_id.empty() ? std::string("unreadable") : question.settings_key_id) +
      "\n\nInstall only if you know and trust that key.";
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", details.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Install", GTK_RESPONSE_ACCEPT, nullptr);
  // Pressing Enter right away picks Cancel, so installing takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(dialog), (product + ": update signing key").c_str());
  // The closure notify deletes the box once the connection is gone, even if no response ever came.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new answer_fn(std::move(answer)),
                        [](gpointer data, GClosure*) { delete static_cast<answer_fn*>(data); }, GConnectFlags(0));
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace corvane
