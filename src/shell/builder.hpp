#pragma once
// Application assembly: facilities in registration order, the set-up step and the
// window-event handler; then building the application and running its loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "shell/app.hpp"
#include "shell/facilities.hpp"
#include "shell/playback_events.hpp"

namespace shell {

using SetupStep = std::function<Status(App&)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;

struct Assembly {
    std::vector<std::unique_ptr<Facility>> facilities;
    SetupStep setup;
    WindowEventHandler on_window_event;
    PlaybackEventHandler on_playback_event;

    Assembly& add_facility(std::unique_ptr<Facility> facility)
    {
        facilities.push_back(std::move(facility));
        return *this;
    }
};

class RunnableApp : public App {
public:
    // Runs the event loop; ends the process with the loop's exit code.
    [[noreturn]] virtual void run() = 0;
};

// Creates the event loop on the calling (main) thread and sets up the facilities.
// `arguments` are the process's own (process_arguments).
Result<std::unique_ptr<RunnableApp>> build_app(Assembly assembly, context::Context context,
                                               std::vector<std::string> arguments);

// Decodes the embedded icon images at the large-icon size; empty when they cannot be decoded.
std::optional<context::RgbaImage> load_default_window_icon();

}  // namespace shell
