// Start-up: assemble the application, build the embedded context on its own thread, build the
// application on the main thread and run its event loop.
#include "app/gui_entry.hpp"

#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "app/autostart_settings.hpp"
#include "app/listener_intent.hpp"
#include "app/media_controls_settings.hpp"
#include "app/single_instance_settings.hpp"
#include "app/tray.hpp"
#include "app/window_control.hpp"
#include "context/context.hpp"
#include "shell/builder.hpp"
#include "shell/fatal_error.hpp"
#include "shell/log.hpp"
#include "shell/process_arguments.hpp"
#include "shell/thread.hpp"

namespace {

// The context is built on a thread of its own so that its construction gets an 8 MiB stack
// whatever the main thread's reservation (2 MiB on Windows). The main thread has nothing else to
// do meanwhile, so it waits for it.
constexpr std::size_t ContextThreadStack = 0x800000;
constexpr char ContextThreadName[] = "generated context creation";

context::Context build_context_on_thread()
{
    context::Context ctx;
    std::string failure;
    auto ran = shell::run_on_own_thread(ContextThreadName, ContextThreadStack, [&] {
        try {
            ctx.default_window_icon = shell::load_default_window_icon();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!ran) shell::fatal_error("unable to create thread with 8MiB stack: " + shell::describe_error(ran.error()));
    if (!failure.empty()) shell::fatal_error("failed to create the generated application context: " + failure);
    return ctx;
}

shell::Status set_up(shell::App& app)
{
    if (auto built = host::build_tray(app); !built) return built;
    host::hidden_start(app);
    host::show_main_for_early_launches(app);
    return {};
}

}  // namespace

extern "C" ZELMORA_GUI_ENTRY_EXPORT void radio_zelmora_gui_main(int argc, char** argv,
                                                                              shell::InstanceClaim* claim)
{
    static_assert(std::is_same_v<host::GuiEntry, decltype(&radio_zelmora_gui_main)>);
    shell::adopt_single_instance_claim(shell::InstanceClaimPtr(claim));

    shell::Assembly assembly;
    assembly.add_facility(host::make_single_instance_facility())
        .add_facility(host::make_autostart_facility())
        .add_facility(host::make_media_controls_facility())
        .add_facility(std::make_unique<host::ListenerIntent>());
    assembly.setup = set_up;
    assembly.on_window_event = host::handle_window_event;
    assembly.on_playback_event = host::handle_playback_event;

    context::Context ctx = build_context_on_thread();

    auto app = shell::build_app(std::move(assembly), std::move(ctx), shell::process_arguments(argc, argv));
    if (!app) shell::fatal_error("error while running Radio Zelmora: " + shell::describe_error(app.error()));
    (*app)->run();
    std::unreachable();  // run() ends the process
}
