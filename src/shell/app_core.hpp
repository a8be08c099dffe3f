#pragma once
// What every backend's application object keeps the same way: the assembly (facilities, set-up
// step, window-event handler), the process's arguments, the embedded context and the tray icons by
// id. A backend adds its event loop, its windows and its tray and menu constructors.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/builder.hpp"

namespace shell {

class AppCore : public RunnableApp {
public:
    std::span<const std::string> arguments() const override { return arguments_; }
    const context::Context& context() const override { return context_; }
    std::optional<context::RgbaImage> default_window_icon() const override { return context_.default_window_icon; }
    Result<std::shared_ptr<TrayIcon>> create_tray_icon(TrayIconDefinition definition) final;
    std::shared_ptr<TrayIcon> get_tray(std::string_view id) override;
    Facility* find_facility(std::string_view name) override;
    // Runs once: the facilities' clean-up, last registered first.
    void cleanup() override;

    // In registration order; the first failure names its facility.
    Status set_up_facilities();

protected:
    AppCore(Assembly assembly, context::Context app_context, std::vector<std::string> arguments);

    // The backend's tray icon; registered under its id by create_tray_icon until the process ends.
    virtual Result<std::shared_ptr<TrayIcon>> make_tray_icon(TrayIconDefinition definition) = 0;

    // The ready step: the configuration's window through `create_main_window`, then the set-up
    // step. Any failure ends the process through fatal_error with the start-up's messages.
    void run_ready_step(const std::function<Status()>& create_main_window) noexcept;

    // Hands a window event to the host's handler; an exception ends there, logged.
    void dispatch_window_event(Window& window, WindowEvent& event);
    // Hands a playback event to the host's handler, the same way.
    void dispatch_playback_event(const PlaybackEvent& event);

    // At a clean exit: the tray icons go, and with their last reference their place on the panel.
    void release_tray_icons() { trays_.clear(); }
    // At a clean exit, before the windows close: the facilities take no more requests.
    void stop_facility_requests();

private:
    Assembly assembly_;
    context::Context context_;
    std::vector<std::string> arguments_;
    std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> trays_;
    bool cleaned_up_ = false;
};

}  // namespace shell
