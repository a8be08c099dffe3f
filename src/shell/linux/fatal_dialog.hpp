#pragma once
// A fatal start-up error shown in a dialog too: a program started from the menu or at login has
// no terminal, so the line on standard error alone would leave the user with nothing.
#include <string>
#include <string_view>

namespace shell::linux_shell {

// Makes GTK's thread the one that shows fatal errors in a dialog. Call once GTK is initialised,
// on GTK's thread; a fatal error on any other thread keeps to standard error.
void install_fatal_dialog() noexcept;

// The message as the dialog shows it: valid UTF-8 (GTK shows nothing of a text that is not) and
// without NUL characters (a C string would end there).
std::string fatal_dialog_text(std::string_view message);

}  // namespace shell::linux_shell
