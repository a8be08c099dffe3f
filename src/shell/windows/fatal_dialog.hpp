#pragma once
// A fatal start-up error shown to the user, who has no console to read it from.
namespace shell::windows {

// Installs the presenter of shell::fatal_error: a message box titled with the product name.
void install_fatal_dialog();

}  // namespace shell::windows
