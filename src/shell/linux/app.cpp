// The application on GTK 3: the event loop, the configuration's window, tray construction,
// facilities and exit: the one way out, also for SIGTERM, SIGINT and SIGHUP.
#include <gtk/gtk.h>

#include <map>
#include <utility>

#include "shell/app_core.hpp"
#include "shell/callback_guard.hpp"
#include "shell/end_process.hpp"
#include "shell/linux/activation.hpp"
#include "shell/linux/engine_processes.hpp"
#include "shell/linux/exit_signals.hpp"
#include "shell/linux/exported_menu.hpp"
#include "shell/linux/fatal_dialog.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/linux/loop_timer.hpp"
#include "shell/linux/network_watch.hpp"
#include "shell/linux/sandbox_probe.hpp"
#include "shell/linux/sleep_watch.hpp"
#include "shell/linux/tray_icon.hpp"
#include "shell/linux/web_environment.hpp"
#include "shell/linux/web_window.hpp"
#include "shell/log.hpp"
#include "shell/timings.hpp"

namespace shell {
namespace linux_shell {
namespace {

class LinuxApp final : public AppCore {
public:
    LinuxApp(Assembly assembly, context::Context app_context, std::vector<std::string> args, SandboxProbe sandbox)
        : AppCore(std::move(assembly), std::move(app_context), std::move(args)),
          sandbox_(std::move(sandbox)),
          exit_signals_([this](std::string_view signal) { exit_signal(signal); })
    {
    }

    std::shared_ptr<Window> get_window(std::string_view label) override
    {
        auto it = windows_.find(label);
        if (it == windows_.end() || it->second->destroyed()) return nullptr;
        return it->second;
    }

    Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id, std::string label, bool enabled) override
    {
        return linux_shell::create_menu_item(std::move(id), std::move(label), enabled);
    }
    Result<std::shared_ptr<CheckMenuItem>> create_check_item(std::string id, std::string label, bool enabled,
                                                             bool checked) override
    {
        return linux_shell::create_check_item(std::move(id), std::move(label), enabled, checked);
    }
    Result<std::shared_ptr<MenuItem>> create_separator() override { return linux_shell::create_separator(); }
    Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items) override
    {
        return linux_shell::create_menu(std::move(items));
    }

    Result<std::unique_ptr<Timer>> start_timer(std::chrono::milliseconds delay, TimerCallback callback) override
    {
        return start_loop_timer(delay, [this, callback = std::move(callback)] {
            if (!ending_) callback(*this);
        });
    }

    Status post_exit(int code) override
    {
        // The first request decides; one made while the end is under way (Quit, --quit, a signal)
        // changes nothing, since the end is bounded anyway.
        if (ending_) return {};
        if (!loop_) return fail("the event loop no longer exists");
        ending_ = true;
        exit_code_ = code;
        // Always queued, also from the loop's own thread: the exit follows the current event.
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            g_main_loop_ref(loop_.get()), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
        return {};
    }

    [[noreturn]] void run() override
    {
        loop_.reset(g_main_loop_new(nullptr, false));
        // The ready report: the first thing the loop dispatches.
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer self) -> gboolean {
                static_cast<LinuxApp*>(self)->ready();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_main_loop_run(loop_.get());
        close_for_exit();
        loop_.reset();
        cleanup();
        // The end request_exit asked for, through post_exit.
        end_process(exit_code_);
    }

private:
    Result<std::shared_ptr<TrayIcon>> make_tray_icon(TrayIconDefinition definition) override
    {
        return linux_shell::create_tray_icon(*this, std::move(definition));
    }

    void ready() noexcept
    {
        run_ready_step([this]() -> Status {
            auto environment = create_web_environment(context(), sandbox_.sandbox_usable(timings::SandboxProbeLimit));
            if (!environment) return std::unexpected(environment.error());
            environment_ = std::move(*environment);
            auto window = WebWindow::create(
                context(), environment_, [this](WebWindow& w, WindowEvent& e) { window_event(w, e); },
                [this](const PlaybackEvent& e) { playback_event(e); });
            if (!window) return std::unexpected(window.error());
            windows_.emplace((*window)->label(), *window);
            return {};
        });
        // Only now, so that a hidden start, which hides the window in the set-up step, never maps it.
        for (auto& [label, window] : windows_) window->show_as_defined();
        guard_callback("following the network and the machine's sleep", [this] {
            network_watch_ = std::make_unique<NetworkWatch>(g_network_monitor_get_default(), [this] {
                playback_event({PlaybackEventKind::NetworkChanged, {}});
            });
            sleep_watch_ = std::make_unique<SleepWatch>([this] { playback_event({PlaybackEventKind::Resumed, {}}); });
        });
        finish_launch_feedback();
    }

    // Every end that is not a crash: nothing of the host runs any more; the tray icon and the
    // media player leave the desktop at once; the page runs its pagehide and unload handlers; the
    // engine's processes write what it stored and end. Then the facilities let go, the
    // single-instance claim last, so that a new start finds everything on disk. Each wait is
    // bounded; past it the end goes on.
    void close_for_exit() noexcept
    {
        guard_callback("closing the program", [this] {
            stop_facility_requests();
            network_watch_.reset();
            sleep_watch_.reset();
            release_tray_icons();
            for (auto& [label, window] : windows_) (void)window->hide();
            for (auto& [label, window] : windows_)
                if (!window->leave_page(timings::PageLeaveLimit))
                    log_warning("closing the page", Error{"its unload handlers were not done within " +
                                                          std::to_string(timings::PageLeaveLimit.count()) + " s"});
            // Taken once the page is left: the empty page may have been given a process of its own.
            auto engine = EngineProcesses::running();
            windows_.clear();
            environment_ = {};
            if (const auto left = engine.wait_for_end(timings::EngineEndLimit); left > 0)
                log_warning("ending the browser engine",
                            Error{std::to_string(left) + " of its processes still ran after " +
                                  std::to_string(timings::EngineEndLimit.count()) + " s"});
        });
    }

    void exit_signal(std::string_view signal)
    {
        const std::string name(signal);
        if (ending_) {
            g_log_structured("RadioZelmora", G_LOG_LEVEL_MESSAGE, "MESSAGE", "%s while ending: the end goes on",
                             name.c_str());
            return;
        }
        g_log_structured("RadioZelmora", G_LOG_LEVEL_MESSAGE, "MESSAGE", "%s: ending as Quit does", name.c_str());
        if (auto posted = post_exit(0); !posted) log_warning("ending on " + name, posted.error());
    }

    void playback_event(const PlaybackEvent& event)
    {
        if (!ending_) dispatch_playback_event(event);
    }

    // Called from GTK's signal emission: the host's handler is guarded, the rest cannot throw.
    void window_event(WebWindow& window, WindowEvent& event)
    {
        if (ending_) {
            // The window goes with the end, not before it.
            if (event.kind() == WindowEventKind::CloseRequested) event.prevent_close();
            return;
        }
        dispatch_window_event(window, event);
        if (event.kind() == WindowEventKind::Destroyed) windows_.erase(window.label());
    }

    SandboxProbe sandbox_;
    WebEnvironment environment_;
    std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
    std::unique_ptr<NetworkWatch> network_watch_;
    std::unique_ptr<SleepWatch> sleep_watch_;
    GMainLoopPtr loop_;
    int exit_code_ = 0;
    bool ending_ = false;  // an exit was asked for: from then on the host hears of nothing
    ExitSignals exit_signals_;
};

}  // namespace
}  // namespace linux_shell

Result<std::unique_ptr<RunnableApp>> build_app(Assembly assembly, context::Context app_context,
                                               std::vector<std::string> arguments)
{
    g_set_prgname(std::string(app_context.identity->identifier).c_str());
    g_set_application_name(std::string(app_context.identity->product_name).c_str());
    // Runs while GTK opens the display; read when the web context is made.
    auto sandbox = linux_shell::SandboxProbe::start();
    // Before GTK opens the display, which would take only one of the two variables.
    linux_shell::adopt_launch_activation_token();
    // Without the command line: GTK's own options (--display, --gtk-module, ...) must change nothing.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return fail(std::string("event loop: cannot open the display") +
                    (display ? std::string(" '") + display + "'" : std::string(" (DISPLAY is not set)")));
    }
    linux_shell::hand_launch_activation_token_to_display();
    linux_shell::install_fatal_dialog();
    auto app = std::make_unique<linux_shell::LinuxApp>(std::move(assembly), std::move(app_context),
                                                       std::move(arguments), std::move(sandbox));
    if (auto ok = app->set_up_facilities(); !ok) return std::unexpected(ok.error());
    return app;
}

}  // namespace shell
