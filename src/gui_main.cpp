// The GUI's entry point, loaded by the launcher once this launch is the first instance: assemble
// the application, build the embedded context on its own thread, build the application on the
// main thread and run its event loop.
#include <pthread.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "autostart_settings.hpp"
#include "context/context.hpp"
#include "fatal.hpp"
#include "shell/builder.hpp"
#include "shell/instance_claim.hpp"
#include "single_instance_settings.hpp"
#include "tray.hpp"
#include "window_control.hpp"

namespace {

constexpr std::size_t ContextThreadStack = 0x800000;  // 8 MiB
constexpr char ContextThreadName[] = "generated context creation";
constexpr std::size_t ThreadNameLimit = 15;  // the kernel's limit, without the terminating NUL

context::Context build_context()
{
    context::Context ctx;
    // A constant of the build: it always parses.
    context::parse_version(ctx.identity->version, ctx.version);
    ctx.default_window_icon = shell::load_default_window_icon();
    return ctx;
}

struct ContextJob {
    context::Context result;
    std::string failure;
};

void* context_thread(void* data)
{
    auto* job = static_cast<ContextJob*>(data);
    pthread_setname_np(pthread_self(), std::string(ContextThreadName, ThreadNameLimit).c_str());
    try {
        job->result = build_context();
    } catch (const std::exception& e) {
        job->failure = e.what();
    }
    return nullptr;
}

context::Context build_context_on_thread()
{
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, ContextThreadStack);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) host::fatal_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    if (!job.failure.empty())
        host::fatal_error("failed to create the generated application context: " + job.failure);
    return std::move(job.result);
}

shell::Status set_up(shell::App& app)
{
    if (auto built = host::build_tray(app); !built) return built;
    host::hidden_start(app);
    return {};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int radio_zelmora_gui_main(int argc, char** argv,
                                                                             int directory_fd, int lock_fd,
                                                                             const char* directory_path)
{
    static_assert(std::is_same_v<shell::GuiEntry, decltype(&radio_zelmora_gui_main)>);
    shell::adopt_single_instance_claim({directory_fd, lock_fd, directory_path});

    shell::Assembly assembly;
    assembly.plugin(host::make_single_instance_facility())
        .plugin(host::make_autostart_facility());
    assembly.setup = set_up;
    assembly.on_window_event = host::handle_window_event;

    context::Context ctx = build_context_on_thread();

    auto app = shell::build_app(std::move(assembly), std::move(ctx), argc, argv);
    if (!app) host::fatal_error("error while running Radio Zelmora: " + app.error().message);
    (*app)->run();
    std::unreachable();  // run() ends the process
}
