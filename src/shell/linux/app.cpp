// The application on GTK 3: the event loop, the configuration's window, tray construction,
// facilities and exit.
#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <map>
#include <utility>

#include <unistd.h>

#include "shell/builder.hpp"
#include "shell/fatal_error.hpp"
#include "shell/linux/main_window.hpp"
#include "shell/linux/tray_factory.hpp"
#include "shell/linux/web_environment.hpp"

namespace shell {
namespace linux_shell {
namespace {

class LinuxApp final : public RunnableApp {
public:
    LinuxApp(Assembly assembly, context::Context ctx, std::vector<std::string> args)
        : assembly_(std::move(assembly)), context_(std::move(ctx)), arguments_(std::move(args))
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
        auto tray = linux_shell::create_tray_icon(*this, std::move(definition));
        if (tray) trays_.push_back(*tray);  // registered until the process ends
        return tray;
    }

    const context::Context& context() const override { return context_; }
    std::optional<context::RgbaImage> default_window_icon() const override { return context_.default_window_icon; }

    Status post_exit(int code) override
    {
        if (!loop_) return fail("the event loop no longer exists");
        exit_code_ = code;
        // Always queued, also from the loop's own thread: the exit follows the current event.
        g_idle_add_full(G_PRIORITY_HIGH, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_, nullptr);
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
        loop_ = g_main_loop_new(nullptr, false);
        // The ready report: the first thing the loop dispatches.
        g_idle_add_full(G_PRIORITY_HIGH, [](gpointer self) -> gboolean {
            static_cast<LinuxApp*>(self)->ready();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
        g_main_loop_run(loop_);
        g_main_loop_unref(std::exchange(loop_, nullptr));
        cleanup();
        std::fflush(nullptr);
        // The engine's processes follow the UI process; nothing else needs tearing down.
        ::_exit(exit_code_);
    }

private:
    void ready()
    {
        try {
            if (context_.main_window->create_at_start) {
                auto env = create_web_environment(context_);
                if (!env) shell::fatal_error("Failed to setup app: " + env.error().message);
                environment_ = std::move(*env);
                auto window = WebWindow::create(context_, environment_,
                                                [this](WebWindow& w, WindowEvent& e) { window_event(w, e); });
                if (!window) shell::fatal_error("Failed to setup app: " + window.error().message);
                windows_.emplace((*window)->label(), *window);
            }
            if (assembly_.setup) {
                if (auto ok = assembly_.setup(*this); !ok)
                    shell::fatal_error("Failed to setup app: error encountered during setup hook: " + ok.error().message);
            }
        } catch (const std::exception& e) {
            shell::fatal_error(std::string("Failed to setup app: ") + e.what());
        }
    }

    void window_event(WebWindow& window, WindowEvent& event)
    {
        try {
            if (assembly_.on_window_event) assembly_.on_window_event(window, event);
        } catch (...) {
            // Handlers are called from GTK signal emission; nothing may unwind through it.
        }
        if (event.kind() == WindowEventKind::Destroyed) windows_.erase(window.label());
    }

    Assembly assembly_;
    context::Context context_;
    std::vector<std::string> arguments_;
    WebEnvironment environment_;
    std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
    std::vector<std::shared_ptr<TrayIcon>> trays_;
    GMainLoop* loop_ = nullptr;
    int exit_code_ = 0;
    bool cleaned_up_ = false;
};

}  // namespace
}  // namespace linux_shell

Result<std::unique_ptr<RunnableApp>> build_app(Assembly assembly, context::Context context, int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    g_set_prgname(std::string(context.identity->identifier).c_str());
    g_set_application_name(std::string(context.identity->product_name).c_str());
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = g_getenv("DISPLAY");
        return fail(std::string("event loop: cannot open the display") +
                    (display ? std::string(" '") + display + "'" : std::string(" (DISPLAY is not set)")));
    }
    auto app = std::make_unique<linux_shell::LinuxApp>(std::move(assembly), std::move(context), std::move(arguments));
    if (auto ok = app->set_up_facilities(); !ok) return std::unexpected(ok.error());
    return app;
}

}  // namespace shell
