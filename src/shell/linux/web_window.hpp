#pragma once
// A GtkWindow hosting a WebKitWebView, built from the main window's definition.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>

#include "context/context.hpp"
#include "shell/linux/playback_sink.hpp"
#include "shell/linux/web_environment.hpp"
#include "shell/linux/web_process_watch.hpp"
#include "shell/window.hpp"

namespace shell::linux_shell {

class WebWindow : public Window {
public:
    // Called from GTK's signal emission: it must not throw.
    using EventSink = std::function<void(WebWindow&, WindowEvent&)>;

    static Result<std::shared_ptr<WebWindow>> create(const context::Context& app_context, WebEnvironment& environment,
                                                     EventSink on_event, PlaybackSink on_playback);
    ~WebWindow() override;

    const std::string& label() const override { return label_; }
    Status unminimize() override;
    Status show() override;
    Status set_focus() override;
    Status hide() override;
    Result<bool> is_visible() override;
    Result<bool> is_focused() override;
    Status load_start_page() override;
    Status eval(std::string_view script) override;

    bool destroyed() const { return window_ == nullptr; }
    // The end of the ready step: a window neither shown nor hidden by then is shown as its
    // definition makes it. Until this, it has never been mapped.
    void show_as_defined();

    // At the end: an engine that ends from now on is not started again, and the page is left for
    // an empty one, its pagehide and unload handlers run, within `limit`. Whether it was in time.
    bool leave_page(std::chrono::milliseconds limit);

private:
    // Private, so outside code gets an instance only through create, which can report a failure in
    // its Result where a constructor could not.
    WebWindow() = default;
    Status usable() const;
    // These match GTK's C signal signatures; self is a bare pointer and by itself keeps no
    // WebWindow alive.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_focus(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static void on_drop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer self);
    void take_drops();
    void deliver(WindowEventKind kind);

    std::string label_;
    std::string start_address_;
    GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* view_ = nullptr;
    EventSink on_event_;
    std::unique_ptr<WebProcessWatch> process_watch_;  // ends before the view does
    int last_x_ = 0, last_y_ = 0, last_width_ = 0, last_height_ = 0;
    // Set by the first show, hide or show_as_defined: the start's visibility is decided.
    bool start_settled_ = false;
    bool show_at_start_ = false, focus_at_start_ = false;
};

}  // namespace shell::linux_shell
