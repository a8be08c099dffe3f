#include "shell/app_core.hpp"

#include <exception>

#include "shell/callback_guard.hpp"
#include "shell/fatal_error.hpp"
#include "shell/log.hpp"

namespace shell {

AppCore::AppCore(Assembly assembly, context::Context app_context, std::vector<std::string> arguments)
    : assembly_(std::move(assembly)), context_(std::move(app_context)), arguments_(std::move(arguments))
{
}

Status AppCore::set_up_facilities()
{
    for (auto& facility : assembly_.facilities) {
        if (auto ok = facility->setup(*this); !ok)
            return fail("facility " + std::string(facility->name()) + " failed to set up: " + ok.error().message,
                        ok.error().os_code);
    }
    return {};
}

Result<std::shared_ptr<TrayIcon>> AppCore::create_tray_icon(TrayIconDefinition definition)
{
    std::string id = definition.id;
    if (trays_.contains(id)) return fail("a tray icon with the id '" + id + "' exists already");
    auto tray = make_tray_icon(std::move(definition));
    if (tray) trays_.emplace(std::move(id), *tray);
    return tray;
}

std::shared_ptr<TrayIcon> AppCore::get_tray(std::string_view id)
{
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second;
}

Facility* AppCore::find_facility(std::string_view name)
{
    for (auto& facility : assembly_.facilities)
        if (facility->name() == name) return facility.get();
    return nullptr;
}

void AppCore::cleanup()
{
    if (cleaned_up_) return;
    cleaned_up_ = true;
    for (auto it = assembly_.facilities.rbegin(); it != assembly_.facilities.rend(); ++it) (*it)->cleanup();
}

void AppCore::stop_facility_requests()
{
    for (auto it = assembly_.facilities.rbegin(); it != assembly_.facilities.rend(); ++it) (*it)->stop_requests();
}

void AppCore::run_ready_step(const std::function<Status()>& create_main_window) noexcept
{
    try {
        if (context_.main_window->create_at_start) {
            if (auto created = create_main_window(); !created)
                fatal_error("Failed to setup app: " + describe_error(created.error()));
        }
        if (assembly_.setup) {
            if (auto ok = assembly_.setup(*this); !ok)
                fatal_error("Failed to setup app: error encountered during setup hook: " + describe_error(ok.error()));
        }
    } catch (const std::exception& e) {
        fatal_error(std::string("Failed to setup app: ") + e.what());
    } catch (...) {
        fatal_error("Failed to setup app: an exception of unknown type");
    }
}

void AppCore::dispatch_window_event(Window& window, WindowEvent& event)
{
    if (assembly_.on_window_event)
        guard_callback("answering a window event", [&] { assembly_.on_window_event(*this, window, event); });
}

void AppCore::dispatch_playback_event(const PlaybackEvent& event)
{
    if (assembly_.on_playback_event)
        guard_callback("answering a playback event", [&] { assembly_.on_playback_event(*this, event); });
}

}  // namespace shell
