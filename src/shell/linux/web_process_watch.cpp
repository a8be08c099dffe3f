/*
 * Loads the start page again after the engine reports the end of its web process. The signal
 * handler works out how long the page lived, gets a pause from the pacing and arms a timer; when
 * that fires, the page loads and the lifetime clock restarts. The pending timer doubles as the
 * flag for a restart under way, so further ends during the pause are ignored.
 */
#include "shell/linux/web_process_watch.hpp"

#include <chrono>
#include <string_view>
#include <utility>

#include "shell/callback_guard.hpp"
#include "shell/linux/loop_timer.hpp"
#include "shell/log.hpp"
#include "shell/timings.hpp"

namespace shell::linux_shell {
namespace {

std::string_view reason_text(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was ended";
    }
    return "for an unknown reason";
}

}  // namespace

WebProcessWatch::WebProcessWatch(WebKitWebView* view, std::string start_address, std::function<void()> on_gone)
    : view_(retain(view)),
      start_address_(std::move(start_address)),
      on_gone_(std::move(on_gone)),
      up_since_(g_get_monotonic_time())
{
    handler_ = g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

WebProcessWatch::~WebProcessWatch()
{
    g_signal_handler_disconnect(view_.get(), handler_);
}

void WebProcessWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* self = static_cast<WebProcessWatch*>(data);
    if (self->pending_load_) return;  // a new start is already on its way
    const std::chrono::microseconds lived(g_get_monotonic_time() - self->up_since_);
    const auto pause = self->pacing_.pause_after_end(lived);
    guard_callback("watching the web content process", [&] {
        log_warning("the web content process ended",
                    Error{std::string(reason_text(reason)) + "; loading the start page again in " +
                          std::to_string(pause.count()) + " s"});
    });
    // Never from inside the engine's own notification.
    self->pending_load_ = start_loop_timer(waited(pause), [self] { self->pause_over(); });
    if (self->on_gone_) self->on_gone_();
}

void WebProcessWatch::pause_over()
{
    // Cleared before the load, or the next end would be taken for one already handled and no new
    // load would follow.
    pending_load_.reset();
    // Life counts from the load, not from the previous end: after a 4 s pause and 3 s of running,
    // the pacing is given 3 s, not 7.
    up_since_ = g_get_monotonic_time();
    webkit_web_view_load_uri(view_.get(), start_address_.c_str());
}

}  // namespace shell::linux_shell
