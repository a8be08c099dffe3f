#include "app/window_control.hpp"

#include <utility>

#include "app/ignored_failure.hpp"
#include "app/launch_flag.hpp"
#include "app/listener_intent.hpp"
#include "app/request_exit.hpp"
#include "app/tray.hpp"
#include "context/window_definition.hpp"

namespace host {
namespace {

// One application per process; only the assembled program's set-up step reads it.
bool launched_again_during_start_up = false;

}  // namespace

std::shared_ptr<shell::Window> find_main_window(shell::App& app)
{
    return app.get_window(context::MainWindowLabel);
}

void show_main(shell::App& app)
{
    auto window = find_main_window(app);
    if (!window) return;
    // Each step is attempted whatever the one before it answered.
    ignore_failure("un-minimising the main window", window->unminimize());
    ignore_failure("showing the main window", window->show());
    ignore_failure("focusing the main window", window->set_focus());
}

void hide_main(shell::App& app, shell::Window& window)
{
    const auto hidden = window.hide();
    ignore_failure("hiding the main window", hidden);
    if (auto* intent = listener_intent(app); intent && hidden) intent->window_hidden(app);
}

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event)
{
    if (event.kind() != shell::WindowEventKind::CloseRequested) return;
    if (window.label() != context::MainWindowLabel) return;
    // Veto first: the window survives even when hiding it fails.
    event.prevent_close();
    // A hidden window with no tray icon on screen could never be reached again.
    if (tray_hosted(app))
        hide_main(app, window);
    else
        request_exit(app, 0);
}

void hidden_start(shell::App& app)
{
    if (!has_hidden_flag(app.arguments())) return;
    if (auto window = find_main_window(app)) ignore_failure("hiding the main window", window->hide());
}

void handle_second_launch(shell::App& app, std::vector<std::string> arguments, std::string)
{
    // --quit is how an installer or a script ends the running instance; it shows nothing first.
    if (has_quit_flag(arguments)) {
        request_exit(app, 0);
        return;
    }
    // A launch during a slow start: the window does not exist yet, so it comes forward once set up.
    if (!find_main_window(app)) {
        launched_again_during_start_up = true;
        return;
    }
    // Whatever else the second launch carried, --hidden included, the window comes forward.
    show_main(app);
}

void show_main_for_early_launches(shell::App& app)
{
    if (std::exchange(launched_again_during_start_up, false)) show_main(app);
}

}  // namespace host
