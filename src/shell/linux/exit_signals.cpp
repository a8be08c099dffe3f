#include "shell/linux/exit_signals.hpp"

#include <glib-unix.h>

#include <csignal>
#include <utility>

#include "shell/callback_guard.hpp"

namespace shell::linux_shell {

ExitSignals::ExitSignals(Handler handler)
    : handler_(std::move(handler)),
      watches_{{{this, SIGTERM, "SIGTERM"}, {this, SIGINT, "SIGINT"}, {this, SIGHUP, "SIGHUP"}}}
{
    for (auto& watch : watches_) watch.source = g_unix_signal_add(watch.number, on_signal, &watch);
}

ExitSignals::~ExitSignals()
{
    for (auto& watch : watches_)
        if (watch.source) g_source_remove(watch.source);
}

gboolean ExitSignals::on_signal(gpointer data)
{
    auto* watch = static_cast<Watch*>(data);
    guard_callback("answering a signal to end", [&] {
        if (watch->owner->handler_) watch->owner->handler_(watch->name);
    });
    return G_SOURCE_CONTINUE;  // a second one is answered too
}

}  // namespace shell::linux_shell
