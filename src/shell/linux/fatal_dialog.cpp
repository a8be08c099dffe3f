/*
 * Shows a fatal error in a GTK dialog and waits for the user to close it. Installation records the
 * calling thread and registers the presenter, which later compares its own thread with that
 * record.
 */
#include "shell/linux/fatal_dialog.hpp"

#include <gtk/gtk.h>

#include <thread>

#include "context/utf8.hpp"
#include "shell/fatal_error.hpp"

namespace shell::linux_shell {
namespace {

std::thread::id gtk_thread;

// Modal and run to completion: the process ends when the user has dismissed it.
void present(std::string_view message)
{
    // GTK may be used from its own thread only; elsewhere this returns without a dialog.
    if (std::this_thread::get_id() != gtk_thread) return;
    const std::string text = fatal_dialog_text(message);
    // The text goes in as an argument to "%s", so a '%' in it is not taken for a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Error");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), true);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), false);  // it has no window to belong to
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace

void install_fatal_dialog() noexcept
{
    // Set before the presenter is registered, so the presenter never compares against an unset id.
    gtk_thread = std::this_thread::get_id();
    set_fatal_error_presenter(present);
}

std::string fatal_dialog_text(std::string_view message)
{
    std::string text = context::utf8::replace_invalid(message);
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        // NUL is valid UTF-8, so it needs this pass of its own.
        if (c == '\0')
            context::utf8::append(shown, context::utf8::ReplacementCharacter);
        else
            shown += c;
    }
    return shown;
}

}  // namespace shell::linux_shell
