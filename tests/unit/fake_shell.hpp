#pragma once
// A small recording fake of the shell interface for unit tests of the host routines.
// Every call is appended to `calls` as text ("main.show", "tray.create", ...); failures are
// injected per operation name through `failing`.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/media_controls.hpp"

namespace fake {

// What shell::log_warning received, in order.
extern std::vector<std::string> warnings;

struct Log {
    std::vector<std::string> calls;
    std::set<std::string> failing;  // operation names that answer with an error

    shell::Status op(const std::string& name)
    {
        calls.push_back(name);
        if (failing.contains(name)) return shell::fail(name + " failed", 5);
        return {};
    }
    shell::Result<bool> query(const std::string& name, bool answer)
    {
        calls.push_back(name);
        if (failing.contains(name)) return shell::fail(name + " failed", 5);
        return answer;
    }
};

class Window : public shell::Window {
public:
    Window(Log& log, std::string label) : log_(log), label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    shell::Status unminimize() override
    {
        auto r = log_.op(label_ + ".unminimize");
        if (r) minimized = false;
        return r;
    }
    shell::Status show() override
    {
        auto r = log_.op(label_ + ".show");
        if (r) visible = true;
        return r;
    }
    shell::Status set_focus() override
    {
        auto r = log_.op(label_ + ".set_focus");
        if (r) focused = true;
        return r;
    }
    shell::Status hide() override
    {
        auto r = log_.op(label_ + ".hide");
        if (r) visible = focused = false;
        return r;
    }
    shell::Result<bool> is_visible() override { return log_.query(label_ + ".is_visible", visible); }
    shell::Result<bool> is_focused() override { return log_.query(label_ + ".is_focused", focused); }
    shell::Status load_start_page() override
    {
        if (on_load_start_page) on_load_start_page();
        return log_.op(label_ + ".load_start_page");
    }
    shell::Status eval(std::string_view script) override
    {
        scripts.emplace_back(script);
        return log_.op(label_ + ".eval");
    }

    bool visible = true;
    bool focused = true;
    bool minimized = false;
    std::vector<std::string> scripts;
    std::function<void()> on_load_start_page;

private:
    Log& log_;
    std::string label_;
};

struct MenuItem : shell::MenuItem {
    std::string kind, id, label;
    bool enabled = true;
};

struct CheckMenuItem : shell::CheckMenuItem {
    CheckMenuItem(Log& log) : log(log) {}
    shell::Status set_checked(bool value) override
    {
        auto r = log.op("autostart.set_checked(" + std::string(value ? "true" : "false") + ")");
        if (r) checked = value;
        return r;
    }
    Log& log;
    std::string id, label;
    bool enabled = true;
    bool checked = false;
};

struct Menu : shell::Menu {
    std::vector<std::shared_ptr<shell::MenuItem>> items;
};

struct TrayIcon : shell::TrayIcon {
    bool hosted() const override { return shown_by_host; }
    shell::TrayIconDefinition definition;
    bool shown_by_host = true;
};

// Start-at-login facility whose answers are set by the test.
class Autostart : public shell::Autostart {
public:
    explicit Autostart(Log& log) : log_(log) {}
    shell::Status setup(shell::App&) override { return {}; }
    shell::Result<bool> is_enabled() override { return log_.query("autostart.is_enabled", registered); }
    shell::Status enable() override
    {
        auto r = log_.op("autostart.enable");
        if (r) registered = true;
        return r;
    }
    shell::Status disable() override
    {
        auto r = log_.op("autostart.disable");
        if (r) registered = false;
        return r;
    }
    bool registered = false;

private:
    Log& log_;
};

// Media controls that report the playback state the test sets.
class MediaControls : public shell::MediaControls {
public:
    shell::Status setup(shell::App&) override { return {}; }
    shell::PlaybackState playback_state() const override { return state; }
    shell::PlaybackState state = shell::PlaybackState::Stopped;
};

// One-shot timers on a clock that only the test moves (App::advance).
class Clock {
public:
    using Duration = std::chrono::milliseconds;

    Duration now() const { return now_; }
    std::size_t pending() const { return due_.size(); }
    int add(Duration delay, std::function<void()> fire)
    {
        due_[++last_id_] = {now_ + delay, std::move(fire)};
        return last_id_;
    }
    void cancel(int id) { due_.erase(id); }
    // Fires every timer due up to now + `step`, in order, each at its own time; a timer started by
    // one that fires counts too.
    void advance(Duration step)
    {
        const Duration end = now_ + step;
        for (;;) {
            auto next = due_.end();
            for (auto it = due_.begin(); it != due_.end(); ++it)
                if (it->second.first <= end && (next == due_.end() || it->second.first < next->second.first)) next = it;
            if (next == due_.end()) break;
            now_ = next->second.first;
            auto fire = std::move(next->second.second);
            due_.erase(next);
            fire();
        }
        now_ = end;
    }

private:
    Duration now_{0};
    int last_id_ = 0;
    std::map<int, std::pair<Duration, std::function<void()>>> due_;
};

class Timer : public shell::Timer {
public:
    Timer(Clock& clock, int id) : clock_(clock), id_(id) {}
    ~Timer() override { clock_.cancel(id_); }

private:
    Clock& clock_;
    int id_;
};

class App : public shell::App {
public:
    App() : autostart(log) {}

    std::shared_ptr<Window> add_window(const std::string& label)
    {
        auto w = std::make_shared<Window>(log, label);
        windows[label] = w;
        return w;
    }

    std::shared_ptr<shell::Window> get_window(std::string_view label) override
    {
        auto it = windows.find(std::string(label));
        return it == windows.end() ? nullptr : it->second;
    }
    std::span<const std::string> arguments() const override { return args; }

    shell::Result<std::shared_ptr<shell::MenuItem>> create_menu_item(std::string id, std::string label,
                                                                     bool enabled) override
    {
        if (auto r = log.op("menu_item(" + id + ")"); !r) return std::unexpected(r.error());
        auto item = std::make_shared<MenuItem>();
        item->kind = "item", item->id = id, item->label = label, item->enabled = enabled;
        return item;
    }
    shell::Result<std::shared_ptr<shell::CheckMenuItem>> create_check_item(std::string id, std::string label,
                                                                           bool enabled, bool checked) override
    {
        if (auto r = log.op("check_item(" + id + ")"); !r) return std::unexpected(r.error());
        auto item = std::make_shared<CheckMenuItem>(log);
        item->id = id, item->label = label, item->enabled = enabled, item->checked = checked;
        return item;
    }
    shell::Result<std::shared_ptr<shell::MenuItem>> create_separator() override
    {
        if (auto r = log.op("separator"); !r) return std::unexpected(r.error());
        auto item = std::make_shared<MenuItem>();
        item->kind = "separator";
        return item;
    }
    shell::Result<std::shared_ptr<shell::Menu>> create_menu(
        std::vector<std::shared_ptr<shell::MenuItem>> items) override
    {
        if (auto r = log.op("menu"); !r) return std::unexpected(r.error());
        auto menu = std::make_shared<Menu>();
        menu->items = std::move(items);
        return menu;
    }
    shell::Result<std::shared_ptr<shell::TrayIcon>> create_tray_icon(shell::TrayIconDefinition definition) override
    {
        if (auto r = log.op("tray(" + definition.id + ")"); !r) return std::unexpected(r.error());
        auto tray = std::make_shared<TrayIcon>();
        tray->definition = std::move(definition);
        trays.push_back(tray);
        return tray;
    }
    std::shared_ptr<shell::TrayIcon> get_tray(std::string_view id) override
    {
        for (auto& tray : trays)
            if (tray->definition.id == id) return tray;
        return nullptr;
    }
    // A tray icon as build_tray leaves it, without the calls that build it.
    std::shared_ptr<TrayIcon> add_tray(bool shown_by_host)
    {
        auto tray = std::make_shared<TrayIcon>();
        tray->definition.id = "main";
        tray->shown_by_host = shown_by_host;
        trays.push_back(tray);
        return tray;
    }

    const context::Context& context() const override { return ctx; }
    std::optional<context::RgbaImage> default_window_icon() const override { return icon; }

    shell::Result<std::unique_ptr<shell::Timer>> start_timer(std::chrono::milliseconds delay,
                                                             shell::TimerCallback callback) override
    {
        if (auto r = log.op("start_timer"); !r) return std::unexpected(r.error());
        const int id = clock.add(delay, [this, callback = std::move(callback)] { callback(*this); });
        return std::make_unique<Timer>(clock, id);
    }

    shell::Status post_exit(int code) override
    {
        exit_codes.push_back(code);
        return log.op("post_exit");
    }
    void cleanup() override { log.calls.push_back("cleanup"); }

    shell::Facility* find_facility(std::string_view name) override
    {
        if (name == "autostart") return &autostart;
        if (name == shell::MediaControlsName && has_media_controls) return &media_controls;
        if (auto it = facilities.find(name); it != facilities.end()) return it->second;
        return nullptr;
    }

    Log log;
    Autostart autostart;
    MediaControls media_controls;
    bool has_media_controls = true;
    std::map<std::string, shell::Facility*, std::less<>> facilities;  // further ones, owned by the test
    Clock clock;
    std::map<std::string, std::shared_ptr<Window>> windows;
    std::vector<std::string> args{"/usr/bin/RadioZelmora"};
    std::vector<std::shared_ptr<TrayIcon>> trays;
    std::vector<int> exit_codes;
    context::Context ctx;
    std::optional<context::RgbaImage> icon = context::RgbaImage{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 255)};
};

}  // namespace fake
