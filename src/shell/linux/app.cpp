// The application on GTK 3: the event loop, the configuration's window, tray construction,
// facilities and exit.
#include <gtk/gtk.h>

#include <exception>
#include <map>
#include <utility>

#include "shell/builder.hpp"
#include "shell/end_process.hpp"
#include "shell/fatal_error.hpp"
#include "shell/linux/callback_guard.hpp"
#include "shell/linux/exported_menu.hpp"
#include "shell/linux/fatal_dialog.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/linux/tray_icon.hpp"
#include "shell/linux/web_environment.hpp"
#include "shell/linux/web_window.hpp"

namespace shell {
namespace linux_shell {
namespace {

class LinuxApp final : public RunnableApp {
public:
    LinuxApp(Assembly assembly, context::Context app_context, std::vector<std::string> args)
        : assembly_(std::move(assembly)), app_context_(std::move(app_context)), arguments_(std::move(args))
    {
    }

    Status set_up_facilities()
    {
        for (auto& facility : assembly_.facilities) {
            if (auto ok = facility->setup(*this); !ok)
                return fail("facility " + std::string(facility->name()) + " failed to set up: " + ok.error().message,
                            ok.error().os_code);
        }
        return {};
    }

    std::shared_ptr<Window> get_window(std::string_view label) override
    {
        auto it = windows_.find(label);
        if (it == windows_.end() || it->second->destroyed()) return nullptr;
        return it->second;
    }

    std::span<const std::string> arguments() const override { return arguments_; }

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
    Result<std::shared_ptr<TrayIcon>> create_tray_icon(TrayIconDefinition definition) override
    {
        std::string id = definition.id;
        if (trays_.contains(id)) return fail("a tray icon with the id '" + id + "' exists already");
        auto tray = linux_shell::create_tray_icon(*this, std::move(definition));
        if (tray) trays_.emplace(std::move(id), *tray);  // registered until the process ends
        return tray;
    }
    std::shared_ptr<TrayIcon> get_tray(std::string_view id) override
    {
        auto it = trays_.find(id);
        return it == trays_.end() ? nullptr : it->second;
    }

    const context::Context& context() const override { return app_context_; }
    std::optional<context::RgbaImage> default_window_icon() const override { return app_context_.default_window_icon; }

    Status post_exit(int code) override
    {
        if (!loop_) return fail("the event loop no longer exists");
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

    void cleanup() override
    {
        if (cleaned_up_) return;
        cleaned_up_ = true;
        for (auto it = assembly_.facilities.rbegin(); it != assembly_.facilities.rend(); ++it) (*it)->cleanup();
    }

    Facility* find_facility(std::string_view name) override
    {
        for (auto& facility : assembly_.facilities)
            if (facility->name() == name) return facility.get();
        return nullptr;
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
        loop_.reset();
        cleanup();
        // The end request_exit asked for, through post_exit.
        end_process(exit_code_);
    }

private:
    // Any failure here ends the process through fatal_error; nothing unwinds into the loop.
    void ready() noexcept
    {
        try {
            if (app_context_.main_window->create_at_start) {
                auto environment = create_web_environment(app_context_);
                if (!environment) shell::fatal_error("Failed to setup app: " + environment.error().message);
                environment_ = std::move(*environment);
                auto window = WebWindow::create(app_context_, environment_,
                                                [this](WebWindow& w, WindowEvent& e) { window_event(w, e); });
                if (!window) shell::fatal_error("Failed to setup app: " + window.error().message);
                windows_.emplace((*window)->label(), *window);
            }
            if (assembly_.setup) {
                if (auto ok = assembly_.setup(*this); !ok)
                    shell::fatal_error("Failed to setup app: error encountered during setup hook: " +
                                       ok.error().message);
            }
        } catch (const std::exception& e) {
            shell::fatal_error(std::string("Failed to setup app: ") + e.what());
        } catch (...) {
            shell::fatal_error("Failed to setup app: an exception of unknown type");
        }
    }

    // Called from GTK's signal emission: the host's handler is guarded, the rest cannot throw.
    void window_event(WebWindow& window, WindowEvent& event)
    {
        if (assembly_.on_window_event)
            guard_callback("answering a window event", [&] { assembly_.on_window_event(*this, window, event); });
        if (event.kind() == WindowEventKind::Destroyed) windows_.erase(window.label());
    }

    Assembly assembly_;
    context::Context app_context_;
    std::vector<std::string> arguments_;
    WebEnvironment environment_;
    std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
    std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> trays_;
    GMainLoopPtr loop_;
    int exit_code_ = 0;
    bool cleaned_up_ = false;
};

}  // namespace
}  // namespace linux_shell

Result<std::unique_ptr<RunnableApp>> build_app(Assembly assembly, context::Context app_context, int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    g_set_prgname(std::string(app_context.identity->identifier).c_str());
    g_set_application_name(std::string(app_context.identity->product_name).c_str());
    // Without the command line: GTK's own options (--display, --gtk-module, ...) must change nothing.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return fail(std::string("event loop: cannot open the display") +
                    (display ? std::string(" '") + display + "'" : std::string(" (DISPLAY is not set)")));
    }
    linux_shell::install_fatal_dialog();
    auto app =
        std::make_unique<linux_shell::LinuxApp>(std::move(assembly), std::move(app_context), std::move(arguments));
    if (auto ok = app->set_up_facilities(); !ok) return std::unexpected(ok.error());
    return app;
}

}  // namespace shell
