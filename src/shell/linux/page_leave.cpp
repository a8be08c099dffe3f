#include "shell/linux/page_leave.hpp"

#include <cstring>

#include "shell/linux/loop_wait.hpp"

namespace shell::linux_shell {
namespace {

constexpr char Empty[] = "about:blank";

struct Leaving {
    bool committed = false;  // the empty page replaced the old one: its handlers have run
    bool done = false;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* leaving = static_cast<Leaving*>(data);
    // A load of the old page that the new one cut short finishes too; only ours counts.
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED && uri && std::strcmp(uri, Empty) == 0) leaving->committed = true;
    if (event == WEBKIT_LOAD_FINISHED && leaving->committed) leaving->done = true;
}

// Nothing is left to run or to store.
void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    static_cast<Leaving*>(data)->done = true;
}

}  // namespace

bool leave_page(WebKitWebView* view, std::chrono::milliseconds limit)
{
    Leaving leaving;
    const gulong loads = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &leaving);
    const gulong ends = g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), &leaving);
    webkit_web_view_load_uri(view, Empty);
    const bool left = run_loop_until([&] { return leaving.done; }, limit);
    g_signal_handler_disconnect(view, loads);
    g_signal_handler_disconnect(view, ends);
    return left;
}

}  // namespace shell::linux_shell
