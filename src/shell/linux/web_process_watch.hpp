#pragma once
// Brings the page back when the engine's web content process dies (a crash, the OOM killer): the
// view would stay empty and the radio silent until a restart. The start page loads again, probes
// the station and hands off to the player. A process that keeps dying gets a pause before each new
// start that doubles every time, so a page that kills its process never spins the machine.
// The host is told once the new start is on its way: it brings the sound back itself.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/restart_pacing.hpp"

namespace shell::linux_shell {

class WebProcessWatch {
public:
    // on_gone: called after each end, once the new start is scheduled; it must not throw.
    WebProcessWatch(WebKitWebView* view, std::string start_address, std::function<void()> on_gone);
    ~WebProcessWatch();
    WebProcessWatch(const WebProcessWatch&) = delete;
    WebProcessWatch& operator=(const WebProcessWatch&) = delete;

private:
    static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    void pause_over();

    GObjectPtr<WebKitWebView> view_;  // held, so that disconnecting is safe whenever we go
    std::string start_address_;
    std::function<void()> on_gone_;
    gulong handler_ = 0;
    std::unique_ptr<Timer> pending_load_;
    gint64 up_since_;  // monotonic microseconds: when the page last started
    RestartPacing pacing_;
};

}  // namespace shell::linux_shell
