#include "shell/linux/web_window.hpp"

#include <utility>

#include "context/local_origin.hpp"
#include "shell/linux/activation.hpp"
#include "shell/callback_guard.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/linux/handoff_watch.hpp"
#include "shell/linux/ipc_bridge.hpp"
#include "shell/linux/navigation_policy.hpp"
#include "shell/linux/page_leave.hpp"
#include "shell/linux/page_media_watch.hpp"
#include "shell/linux/permission_policy.hpp"
#include "shell/linux/pixbuf.hpp"
#include "shell/linux/x11_time.hpp"
#include "shell/log.hpp"

namespace shell::linux_shell {
namespace {

GdkRGBA rgba_of(const context::Color& c)
{
    return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
}

// Black behind everything, so nothing white flashes before the page paints.
void paint_background(GtkWidget* window, const GdkRGBA& colour)
{
    // GDK writes the colour the way CSS reads it, whatever the locale's decimal mark.
    GCharPtr text(gdk_rgba_to_string(&colour));
    const std::string css = std::string("window { background-color: ") + text.get() + "; }";
    auto provider = adopt(gtk_css_provider_new());
    GErrorPtr error;
    if (!gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, &error.reset()))
        log_warning("painting the window's background", Error{error_text(error.get())});
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The window manager's buttons and menu entries the definition takes away. With GDK_FUNC_ALL set,
// the other bits name what is left out.
guint removed_functions(const context::MainWindowDefinition& def)
{
    guint removed = 0;
    if (!def.maximizable) removed |= GDK_FUNC_MAXIMIZE;
    if (!def.minimizable) removed |= GDK_FUNC_MINIMIZE;
    // GTK sets the functions itself for a window that cannot be closed; ours replace its.
    if (removed != 0 && !def.closable) removed |= GDK_FUNC_CLOSE;
    return removed;
}

// Only a realised window has the Motif hints that X11 window managers read; other backends
// ignore the request.
void remove_functions(GtkWidget* window, gpointer removed)
{
    gdk_window_set_functions(gtk_widget_get_window(window), GdkWMFunction(GDK_FUNC_ALL | GPOINTER_TO_UINT(removed)));
}

// Called from the engine once a script of ours has run.
void log_script_failure(GObject* view, GAsyncResult* result, gpointer)
{
    constexpr std::string_view Operation = "running a script in the page";
    GErrorPtr error;
    GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error.reset()));
    if (!value) guard_callback(Operation, [&] { log_warning(Operation, Error{error_text(error.get())}); });
}

}  // namespace

Result<std::shared_ptr<WebWindow>> WebWindow::create(const context::Context& app_context, WebEnvironment& environment,
                                                     EventSink on_event, PlaybackSink on_playback)
{
    const auto& def = *app_context.main_window;
    std::shared_ptr<WebWindow> self(new WebWindow);
    self->label_ = std::string(def.label);
    self->on_event_ = std::move(on_event);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    self->window_ = GTK_WINDOW(window);
    gtk_window_set_title(self->window_, std::string(def.title).c_str());
    gtk_window_set_default_size(self->window_, def.width, def.height);
    if (def.centered) gtk_window_set_position(self->window_, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(self->window_, def.resizable);
    gtk_window_set_decorated(self->window_, def.decorations);
    gtk_window_set_deletable(self->window_, def.closable);
    gtk_window_set_skip_taskbar_hint(self->window_, def.skip_taskbar);
    gtk_window_set_keep_above(self->window_, def.always_on_top);
    gtk_window_set_accept_focus(self->window_, def.focusable);
    gtk_window_set_focus_on_map(self->window_, def.focus);
    // Asked for before the window is mapped, so it opens in these states.
    if (def.always_on_bottom) gtk_window_set_keep_below(self->window_, true);
    if (def.all_workspaces) gtk_window_stick(self->window_);
    if (def.maximized) gtk_window_maximize(self->window_);
    if (def.fullscreen) gtk_window_fullscreen(self->window_);
    if (const guint removed = removed_functions(def); removed != 0)
        g_signal_connect_after(window, "realize", G_CALLBACK(remove_functions), GUINT_TO_POINTER(removed));
    // The background's alpha shows through only on a visual with alpha, which a screen without a
    // compositor does not offer.
    if (def.transparent)
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
            gtk_widget_set_visual(window, visual);
    if (app_context.default_window_icon)
        gtk_window_set_icon(self->window_, pixbuf_from_rgba(*app_context.default_window_icon).get());
    const GdkRGBA background = rgba_of(def.background);
    paint_background(window, background);

    self->view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", environment.web_context.get(), "settings", environment.settings.get(),
        "website-policies", environment.policies.get(), "user-content-manager", environment.content.get(), nullptr));
    if (auto bridged = attach_ipc_bridge(self->view_, self->label_, *app_context.identity); !bridged)
        return std::unexpected(bridged.error());
    if (auto watched = attach_page_media_watch(self->view_, on_playback); !watched)
        log_warning("watching the player page's media", watched.error());
    if (auto watched = attach_handoff_watch(self->view_, on_playback); !watched)
        log_warning("following the start page's hand-off", watched.error());
    attach_navigation_policy(self->view_);
    attach_permission_policy(self->view_);
    webkit_web_view_set_background_color(self->view_, &background);
    // The minimum inner size; the window manager receives it as the minimum-size hint.
    gtk_widget_set_size_request(GTK_WIDGET(self->view_), def.min_width, def.min_height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view_));

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), self.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), self.get());
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), self.get());
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), self.get());
    if (def.drag_drop) self->take_drops();

    self->start_address_ = std::string(context::LocalOrigin) + "/" + std::string(def.content_path);
    self->process_watch_ =
        std::make_unique<WebProcessWatch>(self->view_, self->start_address_, [on_playback = std::move(on_playback)] {
            if (on_playback) on_playback(PlaybackEvent{PlaybackEventKind::EngineGone, {}});
        });
    gtk_widget_show(GTK_WIDGET(self->view_));
    // Never shown, the view would stay unallocated and the page would lay out at 0x0. Realizing it
    // maps nothing but gives the window its default size and lays the view out in it, as a first
    // show would: the page runs at the size it will be seen at.
    gtk_widget_realize(GTK_WIDGET(self->view_));
    self->show_at_start_ = def.visible;
    self->focus_at_start_ = def.focus;
    webkit_web_view_load_uri(self->view_, self->start_address_.c_str());
    return self;
}

void WebWindow::show_as_defined()
{
    if (std::exchange(start_settled_, true)) return;
    if (!show_at_start_ || !window_) return;
    gtk_widget_show(GTK_WIDGET(window_));
    if (focus_at_start_) gtk_window_present(window_);
}

WebWindow::~WebWindow()
{
    process_watch_.reset();
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

Status WebWindow::usable() const
{
    if (!window_) return fail("the window " + label_ + " no longer exists");
    return {};
}

Status WebWindow::unminimize()
{
    if (auto ok = usable(); !ok) return ok;
    gtk_window_deiconify(window_);
    return {};
}

Status WebWindow::show()
{
    if (auto ok = usable(); !ok) return ok;
    start_settled_ = true;
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
}

Status WebWindow::set_focus()
{
    if (auto ok = usable(); !ok) return ok;
    // A launcher's activation token lets the window manager accept the request from a second launch.
    if (auto token = take_pending_activation_token(); !token.empty()) gtk_window_set_startup_id(window_, token.c_str());
    gtk_window_present_with_time(window_, user_time_for(GTK_WIDGET(window_)));
    return {};
}

Status WebWindow::hide()
{
    if (auto ok = usable(); !ok) return ok;
    // Before its first show, the window stays unmapped: a hidden start never flashes it.
    start_settled_ = true;
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
}

Result<bool> WebWindow::is_visible()
{
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    return bool(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

Result<bool> WebWindow::is_focused()
{
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    return bool(gtk_window_is_active(window_));
}

Status WebWindow::load_start_page()
{
    if (auto ok = usable(); !ok) return ok;
    webkit_web_view_load_uri(view_, start_address_.c_str());
    return {};
}

Status WebWindow::eval(std::string_view script)
{
    if (auto ok = usable(); !ok) return ok;
    // Nobody waits for the result; a script that fails is only logged.
    webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        log_script_failure, nullptr);
    return {};
}

// Without this, the view's own drop handling loads a dropped file or link in place of the player.
// The view stops being a drop site, so GTK offers drops to the window around it, which keeps them.
void WebWindow::take_drops()
{
    gtk_drag_dest_unset(GTK_WIDGET(view_));
    // Never a move: the source would delete what it gave us.
    gtk_drag_dest_set(GTK_WIDGET(window_), GtkDestDefaults(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_DROP), nullptr, 0,
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
    gtk_drag_dest_add_uri_targets(GTK_WIDGET(window_));
    gtk_drag_dest_add_text_targets(GTK_WIDGET(window_));
    g_signal_connect(window_, "drag-data-received", G_CALLBACK(on_drop), this);
}

void WebWindow::deliver(WindowEventKind kind)
{
    WindowEvent event(kind);
    if (on_event_) on_event_(*this, event);
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    WindowEvent event(WindowEventKind::CloseRequested);
    if (self->on_event_) self->on_event_(*self, event);
    return event.close_prevented();  // true keeps the window
}

void WebWindow::on_destroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    self->process_watch_.reset();
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->deliver(WindowEventKind::Destroyed);
}

gboolean WebWindow::on_focus(GtkWidget*, GdkEventFocus* event, gpointer data)
{
    static_cast<WebWindow*>(data)->deliver(event->in ? WindowEventKind::Focused : WindowEventKind::Unfocused);
    return false;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data)
{
    auto* self = static_cast<WebWindow*>(data);
    if (event->width != self->last_width_ || event->height != self->last_height_) {
        self->last_width_ = event->width, self->last_height_ = event->height;
        self->deliver(WindowEventKind::Resized);
    }
    if (event->x != self->last_x_ || event->y != self->last_y_) {
        self->last_x_ = event->x, self->last_y_ = event->y;
        self->deliver(WindowEventKind::Moved);
    }
    return false;
}

bool WebWindow::leave_page(std::chrono::milliseconds limit)
{
    process_watch_.reset();
    return !view_ || linux_shell::leave_page(view_, limit);
}

// GTK finishes the drop itself (GTK_DEST_DEFAULT_DROP); the host is only told.
void WebWindow::on_drop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer data)
{
    static_cast<WebWindow*>(data)->deliver(WindowEventKind::DragDrop);
}

}  // namespace shell::linux_shell
