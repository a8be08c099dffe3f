#pragma once
// The host's rules for its one window: find it by label, bring it forward, turn a close into
// a hide (or, with no tray icon on screen to bring it back, into the end), start hidden, and
// answer a second launch.
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace host {

std::shared_ptr<shell::Window> find_main_window(shell::App& app);
void show_main(shell::App& app);
// Hides the main window; a start page that has given up is retried from then on.
void hide_main(shell::App& app, shell::Window& window);
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);
void hidden_start(shell::App& app);
void handle_second_launch(shell::App& app, std::vector<std::string> arguments, std::string working_directory);
// The set-up step's last act: a second launch that came while the program was still starting, before
// its main window existed, brings the window forward now, whatever --hidden asked for.
void show_main_for_early_launches(shell::App& app);

}  // namespace host
